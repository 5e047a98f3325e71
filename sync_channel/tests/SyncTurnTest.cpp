// The turn of a channel on its own: who counts as its holder while the channel knows no peer.
#include "SyncTurn.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "PeerProgram.h"

namespace {

// While no peer is known (before the first render process is admitted, or after one left), an owner of the turn
// is stale unless its process lives under the very key it recorded: an owner naming a live process of the user
// with another creation time was written by a process that ended and whose id was used again (or by a liar). It
// is taken over at once, not waited for until the request's bound.
TEST(SyncTurnTest, OwnerNamingALiveProcessWithAnotherCreationTimeIsTakenOverWhileNoPeerIsKnown) {
    // A live process of the user that has nothing to do with the turn: a channel peer of a browser id nobody uses.
    HANDLE unrelated = StartPeerProgram(TestProgramFolder(), L"sync_channel_test_peer.exe", 987654, "serve");
    ASSERT_NE(unrelated, nullptr);
    const DWORD unrelatedId = GetProcessId(unrelated);
    const LONG64 unrelatedKey = SyncTurn::ProcessKey(unrelatedId, unrelated);
    ASSERT_NE(unrelatedKey, 0);
    // Its id with the stamp of another creation time.
    const LONG64 forged = unrelatedKey ^ (static_cast<LONG64>(0x5A5A) << 32);
    struct Case {
        const char* when;
        bool peerKnownBefore;  // a peer was known, then left
    } cases[] = {{"before the first peer", false}, {"after a peer left", true}};
    const DWORD boundMs = 5000;
    for (const Case& c : cases) {
        HANDLE offer = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SyncTurn turn(CreateEventW(nullptr, FALSE, FALSE, nullptr), offer, end, [] {});
        if (c.peerKnownBefore) {
            turn.SetPeerKey(unrelatedKey ^ (static_cast<LONG64>(0x1234) << 32));
            turn.SetPeerKey(0);
        }
        SyncSharedState state{};
        state.turnOwner = forged;
        const ULONGLONG start = GetTickCount64();
        const bool taken = turn.Take(&state, 0, SyncDeadline::After(boundMs));
        const ULONGLONG tookMs = GetTickCount64() - start;
        EXPECT_TRUE(taken) << c.when;
        EXPECT_LT(tookMs, boundMs / 5) << c.when << ": the forged owner was waited for";
        if (taken) turn.GiveBack(&state);
        EXPECT_EQ(state.turnOwner, 0) << c.when;
        CloseHandle(offer);
        CloseHandle(end);
    }
    TerminateProcess(unrelated, 0);
    WaitForSingleObject(unrelated, 20000);
    CloseHandle(unrelated);
}

}  // namespace
