// The browser side of a keyed channel against processes that are not its render process: objects made
// before the channel under its names, a block made by the peer while the browser side grows it, and a
// foreign process that joins the pipe and asks `require`. Each is refused.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "PeerProgram.h"
#include "SyncChannel.h"
#include "SyncChannelKey.h"
#include "SyncRequest.h"
#include "SyncServing.h"

namespace {

const DWORD kPeerWaitMs = 60000;

int NextBrowserId() {
    static int id = 7000;
    return ++id;
}

class CountingListener : public ISyncProcessMessageListener {
public:
    std::atomic<int> calls{0};
    void OnSyncProcessMessage(int, SyncChannel* channel, HANDLE replyEvent) override {
        ++calls;
        ServeSyncRequest(channel, replyEvent, [](SyncMessage& request, SyncMessageBuffer* answer) {
            if (request.type != SYNC_MSG_REQUIRE) return false;
            answer->WriteString("secret:1;");
            return true;
        });
    }
};

std::wstring Suffix(int browserId, const std::string& key) {
    const std::string text = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(browserId) + "_" + key;
    return std::wstring(text.begin(), text.end());
}

HANDLE StartPeer(int browserId, const std::string& key, const char* mode) {
    return StartPeerProgram(TestProgramFolder(), L"sync_channel_squat_peer.exe", browserId, key + " " + mode);
}

TEST(ChannelSquat, KeysAreRandomAndWellFormed) {
    const std::string& key = BrowserProcessChannelKey();
    EXPECT_TRUE(IsWellFormedChannelKey(key));
    EXPECT_EQ(&key, &BrowserProcessChannelKey());
    for (const char* bad : {"", "0123456789abcdef0123456789abcde", "0123456789ABCDEF0123456789abcdef",
                            "0123456789abcdef0123456789abcdeg", "../../0123456789abcdef0123456789"})
        EXPECT_FALSE(IsWellFormedChannelKey(bad)) << bad;
}

// Whatever object of the channel another process made first under its name, the browser side does not use
// it: the channel is refused and a request on it ends at once.
TEST(ChannelSquat, ObjectMadeBeforeTheBrowserSideRefusesTheChannel) {
    const std::string key = BrowserProcessChannelKey();
    struct Case {
        const wchar_t* prefix;
        bool section;
    } cases[] = {
        {L"share_memory_name_", true}, {L"sync_state_name_", true},  {L"event_name_browser_", false},
        {L"event_name_", false},       {L"sync_turn_event_", false},
    };
    for (const Case& c : cases) {
        const int browserId = NextBrowserId();
        const std::wstring name = c.prefix + Suffix(browserId, key);
        HANDLE squatted = c.section
                              ? CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str())
                              : CreateEventW(nullptr, FALSE, FALSE, name.c_str());
        ASSERT_NE(squatted, nullptr);
        CountingListener listener;
        SyncChannel* channel = CreateSyncChannel(browserId, static_cast<int>(GetCurrentProcessId()), &listener, key);
        ASSERT_NE(channel, nullptr);
        // Refused: the request fails at once, where a channel of its own would wait its bound for a peer.
        const DWORD start = GetTickCount();
        SyncMessage answer;
        EXPECT_FALSE(SendSyncRequest(browserId, SYNC_MSG_HAVE_SELECTION, SyncMessageBuffer(), &answer, 5000));
        EXPECT_LT(GetTickCount() - start, 1000u)
            << "a refused channel makes no request: " << std::string(name.begin(), name.end());
        DestroySyncChannel(browserId);
        CloseHandle(squatted);
    }
}

// A process that joins the pipe without being the render process the runtime named is dropped: its
// `require` is never served. The same program, once named, is answered.
TEST(ChannelSquat, ForeignProcessOnThePipeIsNotServed) {
    const std::string key = BrowserProcessChannelKey();
    struct Case {
        const char* what;
        bool named;
        DWORD exitCode;  // the peer's: 0 not answered, 1 answered
    } cases[] = {{"foreign process", false, 0}, {"the named render process", true, 1}};
    for (const Case& c : cases) {
        const int browserId = NextBrowserId();
        CountingListener listener;
        SyncChannel* channel = CreateSyncChannel(browserId, static_cast<int>(GetCurrentProcessId()), &listener, key);
        ASSERT_NE(channel, nullptr);
        HANDLE peer = StartPeer(browserId, key, "require");
        ASSERT_NE(peer, nullptr);
        // The runtime names the peer, or a render process that is not the peer. Named once the peer runs: process
        // ids are used again, so an id picked before it started could turn out to be its own.
        const int peerId = static_cast<int>(GetProcessId(peer));
        channel->SetPeerProcess(c.named ? peerId : peerId + 4);
        DWORD code = 99;
        if (WaitForSingleObject(peer, kPeerWaitMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(peer, &code);
        else
            TerminateProcess(peer, 98);
        CloseHandle(peer);
        EXPECT_EQ(code, c.exitCode) << c.what;
        EXPECT_EQ(listener.calls.load() > 0, c.named) << c.what;
        DestroySyncChannel(browserId);
    }
}

// Another process is on the browser's pipe, or tries it, before the render process the runtime names: the render
// process named before it whose connection is not gone yet (the render end of the channel), an earlier render
// process of the browser that was never named, or any other process with an endpoint under the channel's name,
// which the library pairs again each time it is dropped. The render process named once that one got connected (or
// tried for a while) is served within its bound, and the other one is never paired with the browser side again.
// (With one pipe for whoever came, the connection of the render process named before stayed; and a process dropped
// was paired again at once by the library, mostly as the pipe's first end, so the named render process was served
// only when it won a race.)
TEST(ChannelSquat, RenderProcessIsServedWhateverWasOnThePipeBefore) {
    const std::string key = BrowserProcessChannelKey();
    struct Case {
        const char* mode;
        bool namedBefore;        // the runtime named the other process before the render process
        DWORD otherConnections;  // what its end got in all
    } cases[] = {{"linger", true, 1}, {"linger", false, 0}, {"raw", false, 0}};
    for (const Case& c : cases) {
        const std::string what = std::string(c.mode) + (c.namedBefore ? ", named before" : "");
        const int browserId = NextBrowserId();
        CountingListener listener;
        SyncChannel* channel = CreateSyncChannel(browserId, static_cast<int>(GetCurrentProcessId()), &listener, key);
        ASSERT_NE(channel, nullptr);
        const std::wstring ids = std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(browserId);
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (L"squat_ready_" + ids).c_str());
        HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, (L"squat_quit_" + ids).c_str());
        HANDLE other = StartPeer(browserId, key, c.mode);
        ASSERT_NE(other, nullptr);
        if (c.namedBefore) channel->SetPeerProcess(static_cast<int>(GetProcessId(other)));
        EXPECT_EQ(WaitForSingleObject(ready, kPeerWaitMs), WAIT_OBJECT_0) << what;
        HANDLE peer = StartPeer(browserId, key, "require");
        ASSERT_NE(peer, nullptr);
        channel->SetPeerProcess(static_cast<int>(GetProcessId(peer)));
        DWORD code = 99;
        if (WaitForSingleObject(peer, kPeerWaitMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(peer, &code);
        else
            TerminateProcess(peer, 98);
        EXPECT_EQ(code, 1u) << what << ": the named render process was not answered";
        SetEvent(quit);
        DWORD connections = 99;
        if (WaitForSingleObject(other, kPeerWaitMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(other, &connections);
        else
            TerminateProcess(other, 98);
        EXPECT_EQ(connections, c.otherConnections) << what << ": connections of the other process";
        for (HANDLE handle : {peer, other, ready, quit}) CloseHandle(handle);
        DestroySyncChannel(browserId);
    }
}

// The browser side grows its block: the peer drops the old one and acknowledges. A block that somebody made
// under the name in between is not the browser's: the channel is refused instead of writing into it.
TEST(ChannelSquat, BlockMadeByAnotherDuringAGrowthRefusesTheChannel) {
    const std::string key = BrowserProcessChannelKey();
    const int browserId = NextBrowserId();
    CountingListener listener;
    SyncChannel* channel = CreateSyncChannel(browserId, static_cast<int>(GetCurrentProcessId()), &listener, key);
    ASSERT_NE(channel, nullptr);
    HANDLE peer = StartPeer(browserId, key, "grow");
    ASSERT_NE(peer, nullptr);
    channel->SetPeerProcess(static_cast<int>(GetProcessId(peer)));
    SyncMessageBuffer payload;
    payload.WriteString(std::string(5000, 'x'));  // larger than the block: the browser side grows it
    const bool written = WriteSyncMessage(channel, SYNC_MSG_GET_ELEMENT_INNER_TEXT, payload, 20000);
    if (written) channel->EndRequest();
    TerminateProcess(peer, 0);
    WaitForSingleObject(peer, kPeerWaitMs);
    CloseHandle(peer);
    EXPECT_FALSE(written);
    // Refused from now on: the next request fails at once instead of waiting its bound.
    const DWORD start = GetTickCount();
    SyncMessage answer;
    EXPECT_FALSE(SendSyncRequest(browserId, SYNC_MSG_HAVE_SELECTION, SyncMessageBuffer(), &answer, 5000));
    EXPECT_LT(GetTickCount() - start, 1000u) << "the channel was not refused";
    DestroySyncChannel(browserId);
}

}  // namespace
