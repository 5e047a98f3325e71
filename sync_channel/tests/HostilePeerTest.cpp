// The browser side of a channel against a render process that lies: sync_channel_hostile_peer knows only
// this process's id and the browser id and plays one attack per case with raw objects and a raw endpoint.
// Every case counts access violations and times every bounded call: each returns within its bound and
// kSlackMs. A case that hangs is ended by destroying its channel and reported.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "PeerProgram.h"
#include "SyncChannel.h"
#include "SyncChannelKey.h"
#include "SyncRequest.h"
#include "SyncServing.h"
#include "SyncSharedState.h"
#include "TestOwnerWindow.h"

namespace {

const DWORD kSlackMs = 1000;  // a bounded call returns within its bound and this
const DWORD kStepMs = 10000;  // longest wait for one step of the peer
const DWORD kCaseMs = 40000;  // a case that runs longer hangs
const DWORD kQueryMs = 5000;  // the bound of the browser control's page queries

volatile LONG g_accessViolations = 0;

LONG CALLBACK CountAccessViolation(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) InterlockedIncrement(&g_accessViolations);
    return EXCEPTION_CONTINUE_SEARCH;
}

int NextBrowserId() {
    static int id = 30000;
    return ++id;
}

// Serves the peer's requests on the IPC thread like the client handler: a require of "big:<n>" is answered
// with n bytes, any other with "m:" and its text. Sets served once each call has returned.
class ServingListener : public ISyncProcessMessageListener {
public:
    HANDLE served = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    ~ServingListener() { CloseHandle(served); }

    void OnSyncProcessMessage(int, SyncChannel* channel, HANDLE replyEvent) override {
        ServeSyncRequest(channel, replyEvent, [this](SyncMessage& request, SyncMessageBuffer* answer) {
            if (request.type != SYNC_MSG_REQUIRE) return false;
            std::string text;
            request.payload.ReadString(text);
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_texts.push_back(text);
            }
            if (text.compare(0, 4, "big:") == 0)
                answer->WriteString(std::string(static_cast<size_t>(atoi(text.c_str() + 4)), 'x'));
            else
                answer->WriteString("m:" + text);
            return true;
        });
        SetEvent(served);
    }

    bool Served(const std::string& text) {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const std::string& seen : m_texts)
            if (seen == text) return true;
        return false;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

// Where a case holds the requesting thread so that the peer acts right there; kHoldBeforeAnswerCopy holds the
// IPC thread, about to copy its answer to the peer's request, until the case's play lets it go on (resume).
enum Hold { kNoHold, kHoldBeforeFrameCopy, kHoldBeforeNotice, kHoldAfterTurnTaken, kHoldBeforeAnswerCopy };

// One case's world: a browser id of its own, its channel with the hooks, the peer program and the events
// it is coordinated by ("hostile_go_", "hostile_done_", "hostile_quit_").
class Arena {
public:
    struct Timing {
        std::string what;
        DWORD boundMs;
        DWORD tookMs;
    };

    Arena(const char* attack, Hold hold) : browserId(NextBrowserId()), m_hold(hold) {
        const std::wstring suffix = std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(browserId);
        go = CreateEventW(nullptr, TRUE, FALSE, (L"hostile_go_" + suffix).c_str());
        done = CreateEventW(nullptr, TRUE, FALSE, (L"hostile_done_" + suffix).c_str());
        quit = CreateEventW(nullptr, TRUE, FALSE, (L"hostile_quit_" + suffix).c_str());
        written = CreateEventW(nullptr, FALSE, FALSE, (L"hostile_written_" + suffix).c_str());
        offered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        resume = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        waitsForCopy = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SyncChannelTestHooks hooks;
        hooks.beforeFrameCopy = [this] {
            HoldHere(kHoldBeforeFrameCopy, done);
            HoldHere(kHoldBeforeAnswerCopy, resume);
        };
        hooks.beforeNotice = [this] {
            SetEvent(written);  // a peer that does not read its pipe answers from here
            HoldHere(kHoldBeforeNotice, done);
        };
        hooks.afterTurnTaken = [this] { HoldHere(kHoldAfterTurnTaken, offered); };
        hooks.requestOffered = [this] { SetEvent(offered); };
        hooks.requestWaitsForAnswerCopy = [this] { SetEvent(waitsForCopy); };
        channel = new SyncChannel(browserId, static_cast<int>(GetCurrentProcessId()), &listener, std::string(), hooks);
        SyncChannelRegistry::Add(browserId, channel);
        // The browser side's objects exist before the peer looks for them.
        channel->OpenState();
        channel->OpenSharedMemory();
        peer = StartPeerProgram(TestProgramFolder(), L"sync_channel_hostile_peer.exe", browserId, attack);
    }

    ~Arena() {
        SetEvent(quit);
        if (peer) {
            if (WaitForSingleObject(peer, kStepMs) != WAIT_OBJECT_0) TerminateProcess(peer, 99);
            CloseHandle(peer);
        }
        DestroySyncChannel(browserId);
        for (HANDLE event : {go, done, quit, written, offered, resume, waitsForCopy}) CloseHandle(event);
    }

    // One bounded request of the browser, timed.
    SyncRequestResult Ask(const char* what, int type, const std::string& argument, DWORD boundMs,
                          std::string* text = nullptr) {
        m_asking = GetCurrentThreadId();
        SyncMessageBuffer payload;
        payload.WriteString(argument);
        SyncMessage answer;
        const ULONGLONG start = GetTickCount64();
        const SyncRequestResult result = RunSyncRequest(browserId, type, payload, &answer, boundMs);
        Record(what, boundMs, start);
        if (text && result == SyncRequestResult::Answered) answer.payload.ReadString(*text);
        return result;
    }

    void Record(const std::string& what, DWORD boundMs, ULONGLONG start) {
        std::lock_guard<std::mutex> hold(m_lock);
        timings.push_back({what, boundMs, static_cast<DWORD>(GetTickCount64() - start)});
    }

    bool PeerReady() { return WaitForSingleObject(done, kStepMs) == WAIT_OBJECT_0; }

    int browserId;
    SyncChannel* channel = nullptr;
    ServingListener listener;
    HANDLE go = nullptr, done = nullptr, quit = nullptr, written = nullptr, offered = nullptr, resume = nullptr,
           waitsForCopy = nullptr, peer = nullptr;
    std::vector<Timing> timings;

private:
    // The asking thread, the first time it reaches the case's hold point: lets the peer act, then goes on.
    void HoldHere(Hold point, HANDLE until) {
        const bool holdsThisThread = point == kHoldBeforeAnswerCopy || GetCurrentThreadId() == m_asking;
        if (point != m_hold || !holdsThisThread || m_held.exchange(true)) return;
        SetEvent(go);
        WaitForSingleObject(until, kStepMs);
    }

    Hold m_hold;
    std::atomic<DWORD> m_asking{0};
    std::atomic<bool> m_held{false};
    std::mutex m_lock;
};

struct Attack {
    const char* name;  // the peer's attack, also the case's name
    Hold hold;
    std::function<void(Arena&)> play;
};

// Once the peer has played its attack: one page query (have selection, unless given), which ends as expected.
std::function<void(Arena&)> QueryOnceThePeerActed(SyncRequestResult expected, int type = SYNC_MSG_HAVE_SELECTION,
                                                  const std::string& argument = std::string()) {
    return [=](Arena& a) {
        ASSERT_TRUE(a.PeerReady());
        const std::string what = type == SYNC_MSG_HAVE_SELECTION
                                     ? std::string("have selection")
                                     : "request of " + std::to_string(argument.size()) + " bytes";
        EXPECT_EQ(a.Ask(what.c_str(), type, argument, kQueryMs), expected);
    };
}

const Attack kAttacks[] = {
    // The IPC thread has grown the block for its 12000-byte answer to the peer's require and is about to copy it.
    // There a resize to 17 bytes comes (from another thread of the pipe library: this side serves and holds no
    // turn, so it is taken) and the shared size word no longer tells the real size: the view is re-opened at
    // 17 bytes, and the answer must not be copied into it.
    {"shrink-while-answering", kHoldBeforeAnswerCopy,
     [](Arena& a) {
         ASSERT_EQ(WaitForSingleObject(a.go, kStepMs), WAIT_OBJECT_0);
         SyncMessageBuffer resize;
         resize.WriteInt32(a.browserId);
         resize.WriteString(kResizeNoticeName);
         resize.WriteInt32(17);
         a.channel->OnIPCMessage(reinterpret_cast<const char*>(resize.GetData()), static_cast<int>(resize.GetLength()));
         const std::wstring state =
             L"sync_state_name_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(a.browserId);
         HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, state.c_str());
         auto* words = mapping ? static_cast<SyncSharedState*>(
                                     MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SyncSharedState)))
                               : nullptr;
         ASSERT_NE(words, nullptr);
         InterlockedExchange(&words->blockSize, 0);
         UnmapViewOfFile(words);
         CloseHandle(mapping);
         const ULONGLONG start = GetTickCount64();
         SetEvent(a.resume);
         EXPECT_EQ(WaitForSingleObject(a.listener.served, SyncChannel::kReplyWaitMs + kSlackMs), WAIT_OBJECT_0);
         a.Record("answer of 12000 bytes after the shrink", SyncChannel::kReplyWaitMs, start);
         EXPECT_TRUE(a.listener.Served("big:12000"));
     }},
    // A resize and a request notice while the browser is about to copy its frame leave it a 17-byte view.
    {"shrink-while-writing", kHoldBeforeFrameCopy,
     [](Arena& a) {
         a.Ask("request of 12000 bytes", SYNC_MSG_GET_ELEMENT_INNER_HTML, std::string(12000, 'e'), kQueryMs);
     }},
    // A turn owner forged to the browser's own process, with and without its creation stamp: stale, since
    // no thread of the browser holds the turn.
    {"owner-is-the-browser-pid", kNoHold, QueryOnceThePeerActed(SyncRequestResult::NoAnswer)},
    {"owner-is-the-browser-key", kNoHold, QueryOnceThePeerActed(SyncRequestResult::NoAnswer)},
    // An owner recorded before its process ended, whose id now names another, live process.
    {"owner-id-names-another-process", kNoHold, QueryOnceThePeerActed(SyncRequestResult::NoAnswer)},
    // The peer marks that it is copying an answer into the block and never clears the mark: the query waits for
    // the copy to end, and ends as soon as the peer does.
    {"answering-mark-left", kNoHold,
     [](Arena& a) {
         ASSERT_TRUE(a.PeerReady());
         std::atomic<ULONGLONG> ended{0};
         std::thread query([&] {
             a.Ask("have selection while the peer's mark stays", SYNC_MSG_HAVE_SELECTION, "", kQueryMs);
             ended = GetTickCount64();
         });
         EXPECT_EQ(WaitForSingleObject(a.waitsForCopy, kStepMs), WAIT_OBJECT_0) << "the query never met the mark";
         const ULONGLONG killed = GetTickCount64();
         TerminateProcess(a.peer, 0);
         query.join();
         EXPECT_LT(ended - killed, static_cast<ULONGLONG>(kSlackMs)) << "the query outlived the peer";
     }},
    // A live peer that keeps the turn.
    {"live-holder", kNoHold, QueryOnceThePeerActed(SyncRequestResult::NotSent)},
    // The peer never acknowledges the growth of the block.
    {"growth-never-acknowledged", kNoHold,
     QueryOnceThePeerActed(SyncRequestResult::NotSent, SYNC_MSG_GET_ELEMENT_INNER_HTML, std::string(5000, 'e'))},
    // The peer never connects its endpoint.
    {"silent", kNoHold, QueryOnceThePeerActed(SyncRequestResult::NotSent)},
    // The peer answers every query through the block and its event but never reads its pipe. Once the pipe is
    // full of notices, a query ends at its bound as not sent, and so does the next one; ending the channel (as
    // when its browser closes) returns at once, and so does a query held in its write meanwhile.
    {"never-reads", kNoHold,
     [](Arena& a) {
         ASSERT_TRUE(a.PeerReady());
         const int kMostQueries = 20000;  // far more notices than any pipe holds
         int answered = 0;
         SyncMessageBuffer payload;
         SyncMessage answer;
         SyncRequestResult result = SyncRequestResult::Answered;
         ULONGLONG start = 0;
         while (result == SyncRequestResult::Answered && answered < kMostQueries) {
             start = GetTickCount64();
             result = RunSyncRequest(a.browserId, SYNC_MSG_HAVE_SELECTION, payload, &answer, kQueryMs);
             if (result == SyncRequestResult::Answered) ++answered;
         }
         a.Record("query once the pipe is full", kQueryMs, start);
         printf("[hostile peer] never-reads: %d queries answered before the pipe was full\n", answered);
         EXPECT_EQ(result, SyncRequestResult::NotSent);
         EXPECT_GT(answered, 0);
         EXPECT_EQ(WaitForSingleObject(a.peer, 0), WAIT_TIMEOUT) << "the peer ended meanwhile";
         EXPECT_EQ(a.Ask("next query", SYNC_MSG_HAVE_SELECTION, "", kQueryMs), SyncRequestResult::NotSent);
         // A query with a long bound is held in its notice's write; ending the channel ends it and returns at once.
         HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
         std::atomic<int> held{-1};
         std::thread holder([&] {
             held = static_cast<int>(RunSyncRequest(a.browserId, SYNC_MSG_HAVE_SELECTION, payload, &answer, kCaseMs));
             SetEvent(ended);
         });
         EXPECT_EQ(WaitForSingleObject(ended, kSlackMs), static_cast<DWORD>(WAIT_TIMEOUT)) << "not held";
         start = GetTickCount64();
         DestroySyncChannel(a.browserId);
         a.Record("closing the channel", 0, start);
         WaitForSingleObject(ended, kStepMs);
         a.Record("held query, from the channel's end", 0, start);
         holder.join();
         EXPECT_EQ(held.load(), static_cast<int>(SyncRequestResult::NotSent));
         CloseHandle(ended);
     }},
    // The peer ends while the IPC thread waits for it to acknowledge the growth for its answer: its end,
    // which the pipe would report on that very thread, ends the wait.
    {"exit-while-answer-grows", kNoHold,
     [](Arena& a) {
         ASSERT_EQ(WaitForSingleObject(a.peer, kStepMs), WAIT_OBJECT_0);
         const ULONGLONG exited = GetTickCount64();
         EXPECT_EQ(WaitForSingleObject(a.listener.served, kSlackMs), WAIT_OBJECT_0) << "the answer waits on";
         a.Record("answer after the peer's end", 0, exited);
         EXPECT_EQ(a.Ask("have selection", SYNC_MSG_HAVE_SELECTION, "", kQueryMs), SyncRequestResult::NotSent);
     }},
    // The browser gave its first query up (the peer never answers it); then the peer's require needs a larger block
    // for its answer, and the growth is acknowledged in the name of that require's exchange.
    {"late-answer-then-large-answer", kNoHold,
     [](Arena& a) {
         EXPECT_EQ(a.Ask("first query", SYNC_MSG_GET_SELECTION_TEXT, "Q1", 1000), SyncRequestResult::NotSent);
         const ULONGLONG start = GetTickCount64();
         SetEvent(a.go);
         EXPECT_EQ(WaitForSingleObject(a.listener.served, SyncChannel::kReplyWaitMs + kSlackMs), WAIT_OBJECT_0);
         a.Record("large answer after a query given up", SyncChannel::kReplyWaitMs, start);
         a.Ask("second query", SYNC_MSG_GET_ELEMENT_INNER_HTML, "Q2", 3000);
     }},
    // A message served while a query waits for its answer, after an earlier one was given up, starts a query of
    // its own: refused at once, it never runs on the outer query's turn nor takes an answer meant for another.
    // The outer query gets its own answer.
    {"answer-all-but-the-first", kNoHold,
     [](Arena& a) {
         HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
         HANDLE asking = CreateEventW(nullptr, TRUE, FALSE, nullptr);
         std::atomic<HWND> window{nullptr};
         std::atomic<int> nested{-1}, second{-1};
         std::string secondText;
         std::thread owner([&] {
             OwnerWindow own(a.browserId, [&] {
                 nested = static_cast<int>(
                     a.Ask("query from a message served inside a query", SYNC_MSG_GET_ELEMENT_INNER_TEXT, "Q3", 3000));
             });
             window = own.Handle();
             SetEvent(ready);
             a.Ask("first query", SYNC_MSG_GET_SELECTION_TEXT, "Q1", 1000);
             SetEvent(asking);
             second = static_cast<int>(a.Ask("second query", SYNC_MSG_GET_ELEMENT_INNER_HTML, "Q2", 3000, &secondText));
         });
         DWORD_PTR result = 0;
         const bool sent = WaitForSingleObject(ready, kStepMs) == WAIT_OBJECT_0 &&
                           WaitForSingleObject(asking, kStepMs) == WAIT_OBJECT_0 &&
                           SendMessageTimeoutW(window, WM_APP, 0, 0, SMTO_BLOCK, kStepMs, &result);
         SetEvent(a.go);  // the peer answers the second query only now
         owner.join();
         EXPECT_TRUE(sent);
         EXPECT_EQ(nested.load(), static_cast<int>(SyncRequestResult::NotSent));
         EXPECT_EQ(second.load(), static_cast<int>(SyncRequestResult::Answered));
         EXPECT_EQ(secondText, "answer:Q2");
         for (const Arena::Timing& t : a.timings) {
             if (t.what == "query from a message served inside a query") {
                 EXPECT_LT(t.tookMs, kSlackMs) << "not refused at once";
             }
         }
         CloseHandle(ready);
         CloseHandle(asking);
     }},
    // The peer rewrites the type of the browser's request in the block to a log line's before it answers.
    {"flip-request-type", kHoldBeforeNotice,
     [](Arena& a) {
         std::string text;
         EXPECT_EQ(a.Ask("selection text", SYNC_MSG_GET_SELECTION_TEXT, "sel", kQueryMs, &text),
                   SyncRequestResult::Answered);
         EXPECT_EQ(text, "answer");
     }},
    // The peer's request is offered to the requester that has just taken the turn: it serves it before it
    // writes its own frame.
    {"request-as-turn-is-taken", kHoldAfterTurnTaken,
     [](Arena& a) {
         a.Ask("inner html", SYNC_MSG_GET_ELEMENT_INNER_HTML, "el", kQueryMs);
         const ULONGLONG start = GetTickCount64();
         while (!a.listener.Served("offered") && GetTickCount64() - start < kSlackMs)
             WaitForSingleObject(a.listener.served, 100);
         EXPECT_TRUE(a.listener.Served("offered")) << "the offered request was never served";
     }},
};

void PrintTo(const Attack& attack, std::ostream* out) { *out << attack.name; }

class HostilePeerTest : public ::testing::TestWithParam<Attack> {
protected:
    static void SetUpTestSuite() { s_handler = AddVectoredExceptionHandler(1, &CountAccessViolation); }
    static void TearDownTestSuite() { RemoveVectoredExceptionHandler(s_handler); }
    static void* s_handler;
};

void* HostilePeerTest::s_handler = nullptr;

TEST_P(HostilePeerTest, NoCrashAndEveryBoundedCallKeepsItsBound) {
    const Attack& attack = GetParam();
    const LONG violationsBefore = g_accessViolations;
    Arena arena(attack.name, attack.hold);
    ASSERT_NE(arena.peer, nullptr);
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread player([&] {
        attack.play(arena);
        SetEvent(finished);
    });
    const bool hung = WaitForSingleObject(finished, kCaseMs) != WAIT_OBJECT_0;
    if (hung) {
        DestroySyncChannel(arena.browserId);  // ends every wait of the channel, so that the case can report
        SetEvent(arena.quit);
    }
    player.join();
    CloseHandle(finished);
    EXPECT_FALSE(hung) << attack.name << " hung";
    EXPECT_EQ(g_accessViolations - violationsBefore, 0);
    for (const Arena::Timing& t : arena.timings) {
        printf("[hostile peer] %s: %s took %lu ms (bound %lu ms)\n", attack.name, t.what.c_str(),
               static_cast<unsigned long>(t.tookMs), static_cast<unsigned long>(t.boundMs));
        EXPECT_LE(t.tookMs, t.boundMs + kSlackMs) << attack.name << ": " << t.what;
    }
    DWORD code = 0;
    if (GetExitCodeProcess(arena.peer, &code) && code != STILL_ACTIVE) {
        EXPECT_LT(code, 100u) << "the peer could not set up its attack";
    }
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostilePeerTest, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// A keyed channel's render process stops reading its pipe and a notice of the browser is held in its write; then
// the runtime names another render process, which reads and answers. Its queries are answered within their bound
// while the first one still lives: the write held on the first one's endpoint holds up no write of the next one's.
TEST(HostilePeerRenderProcessChange, NextRenderProcessIsAnsweredWhileTheLastOneHoldsAWrite) {
    const std::string key = BrowserProcessChannelKey();
    ASSERT_FALSE(key.empty());
    const int browserId = NextBrowserId();
    const std::wstring suffix = std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(browserId);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, (L"hostile_go_" + suffix).c_str());
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, (L"hostile_done_" + suffix).c_str());
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, (L"hostile_quit_" + suffix).c_str());
    HANDLE written = CreateEventW(nullptr, FALSE, FALSE, (L"hostile_written_" + suffix).c_str());
    HANDLE admitted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> tellWritten{true};  // the first render process answers each request the browser wrote
    SyncChannelTestHooks hooks;
    hooks.beforeNotice = [&] {
        if (tellWritten) SetEvent(written);
    };
    hooks.peerAdmitted = [&] { SetEvent(admitted); };
    ServingListener listener;
    SyncChannel* channel = new SyncChannel(browserId, static_cast<int>(GetCurrentProcessId()), &listener, key, hooks);
    SyncChannelRegistry::Add(browserId, channel);
    channel->OpenState();
    channel->OpenSharedMemory();
    HANDLE peers[2] = {nullptr, nullptr};  // the render process that stops reading, the next one

    // Played in a function of its own so that a failed step still ends the channel (its hooks use this frame).
    [&] {
        const std::wstring program = L"sync_channel_hostile_peer.exe";
        peers[0] = StartPeerProgram(TestProgramFolder(), program.c_str(), browserId, "never-reads " + key);
        ASSERT_NE(peers[0], nullptr);
        channel->SetPeerProcess(static_cast<int>(GetProcessId(peers[0])));
        ASSERT_EQ(WaitForSingleObject(admitted, kStepMs), WAIT_OBJECT_0) << "the first render process not admitted";
        SyncMessageBuffer payload;
        SyncMessage answer;
        int answered = 0;
        SyncRequestResult result = SyncRequestResult::Answered;
        while (result == SyncRequestResult::Answered && answered < 20000) {
            result = RunSyncRequest(browserId, SYNC_MSG_HAVE_SELECTION, payload, &answer, kQueryMs);
            if (result == SyncRequestResult::Answered) ++answered;
        }
        tellWritten = false;
        printf("[hostile peer] render process change: %d queries answered before the pipe was full\n", answered);
        ASSERT_EQ(result, SyncRequestResult::NotSent) << "no query was held in its write";

        peers[1] = StartPeerProgram(TestProgramFolder(), program.c_str(), browserId, "answers " + key);
        ASSERT_NE(peers[1], nullptr);
        channel->SetPeerProcess(static_cast<int>(GetProcessId(peers[1])));
        ASSERT_EQ(WaitForSingleObject(admitted, kStepMs), WAIT_OBJECT_0) << "the next render process not admitted";
        for (int query = 0; query < 3; ++query) {
            const ULONGLONG start = GetTickCount64();
            std::string text;
            const SyncRequestResult asked =
                RunSyncRequest(browserId, SYNC_MSG_HAVE_SELECTION, payload, &answer, kQueryMs);
            if (asked == SyncRequestResult::Answered) answer.payload.ReadString(text);
            const ULONGLONG took = GetTickCount64() - start;
            printf("[hostile peer] render process change: query %d to the next render process took %llu ms\n", query,
                   static_cast<unsigned long long>(took));
            EXPECT_EQ(asked, SyncRequestResult::Answered) << "query " << query << " to the next render process";
            EXPECT_EQ(text, "answer");
        }
        EXPECT_EQ(WaitForSingleObject(peers[0], 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the first one ended";
    }();

    const ULONGLONG closing = GetTickCount64();
    DestroySyncChannel(browserId);
    EXPECT_LE(GetTickCount64() - closing, kSlackMs) << "ending the channel waited";
    SetEvent(quit);
    for (HANDLE peer : peers) {
        if (!peer) continue;
        if (WaitForSingleObject(peer, kStepMs) != WAIT_OBJECT_0) TerminateProcess(peer, 99);
        DWORD code = 0;
        if (GetExitCodeProcess(peer, &code)) {
            EXPECT_LT(code, 100u) << "a render process could not play its part";
        }
        CloseHandle(peer);
    }
    for (HANDLE event : {go, done, quit, written, admitted}) CloseHandle(event);
}

}  // namespace
