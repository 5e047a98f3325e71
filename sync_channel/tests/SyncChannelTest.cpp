// The channel between two real processes: this test is the browser side (its own process id names
// the channel), sync_channel_test_peer is the render side with an emulated renderer thread.
#include "SyncChannel.h"

#include "AsyncIPC.h"
#include "SyncRequest.h"
#include "SyncServing.h"
#include "SyncTurn.h"
#include "PeerProgram.h"
#include "TestOwnerWindow.h"

#include "Pipwyn.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const DWORD kPeerWaitMs = 120000;
// A wait that should end in milliseconds and ends a test in a reported failure when it does not.
const DWORD kHangMs = 20000;

// Starts the peer program (from folder, default beside the test); the caller closes the handle.
HANDLE StartPeer(int browserId, const std::string& mode, const std::wstring& folder = TestProgramFolder()) {
    return StartPeerProgram(folder, L"sync_channel_test_peer.exe", browserId, mode);
}

DWORD FinishPeer(HANDLE peer) {
    DWORD code = 0xFFFF;
    if (WaitForSingleObject(peer, kPeerWaitMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(peer, &code);
    else
        TerminateProcess(peer, 99);
    CloseHandle(peer);
    return code;
}

int NextBrowserId() {
    static int id = 0;
    return ++id;
}

// Browser-side listener: serves types 1 to 3 on the IPC thread like the client handler does.
class BrowserListener : public ISyncProcessMessageListener {
public:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> logLines;
    // Runs inside the listener call, before a require request is answered (set before the peer starts).
    std::function<void(SyncChannel*, const std::string&)> onRequire;
    // Runs first in each call; true: it took the request over to serve it on another thread.
    std::function<bool(HANDLE replyEvent)> takeOver;

    void OnSyncProcessMessage(int, SyncChannel* channel, HANDLE replyEvent) override {
        if (takeOver && takeOver(replyEvent)) return;
        ServeSyncRequest(channel, replyEvent, [this, channel](SyncMessage& request, SyncMessageBuffer* answer) {
            std::string first, second, third;
            request.payload.ReadString(first);
            if (request.type == SYNC_MSG_REQUIRE && onRequire) onRequire(channel, first);
            if (request.type == SYNC_MSG_REQUIRE && first != "missing") {
                answer->WriteString("m:" + first);
                return true;
            }
            if (request.type == SYNC_MSG_INVOKE_METHOD) {
                request.payload.ReadString(second);
                request.payload.ReadString(third);
                std::string text = first + "." + second + "#" + std::to_string(third.size());
                if (third.size() <= 16) text += "#" + third;
                answer->WriteString(text);
                return true;
            }
            if (request.type == SYNC_MSG_PRINT_LOG) {
                std::lock_guard<std::mutex> hold(lock);
                logLines.push_back(first);
                changed.notify_all();
            }
            return false;
        });
    }

    bool WaitForLog(const std::string& line) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(kPeerWaitMs), [&] {
            for (const std::string& seen : logLines)
                if (seen == line) return true;
            return false;
        });
    }
};

// A browser request of the given type with one string; true when answered, *text gets its string.
bool Query(int browserId, int type, const std::string& argument, std::string* text) {
    SyncMessageBuffer payload;
    payload.WriteString(argument);
    SyncMessage answer;
    if (!SendSyncRequest(browserId, type, payload, &answer)) return false;
    if (text) answer.payload.ReadString(*text);
    return true;
}

std::wstring TestObjectName(const wchar_t* prefix, int browserId) {
    return prefix + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(browserId);
}

class SyncChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        browserId = NextBrowserId();
        channel = CreateSyncChannel(browserId, static_cast<int>(GetCurrentProcessId()), &listener);
        ASSERT_NE(channel, nullptr);
    }
    void TearDown() override { DestroySyncChannel(browserId); }

    BrowserListener listener;
    int browserId = 0;
    SyncChannel* channel = nullptr;
};

// The browser side makes the channel's objects under the names of the browser process and browser ids; a render
// side alone makes none of them. Both name the pipe endpoint the same way.
TEST(SyncChannelNames, FollowProcessAndBrowserIds) {
    struct Case {
        int browserPid;
        bool browserSide;
    };
    const int self = static_cast<int>(GetCurrentProcessId());
    const int other = self == 4660 ? 4661 : 4660;
    const Case cases[] = {{other, false}, {self, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.browserSide ? "browser side" : "render side");
        SyncChannel* channel = new SyncChannel(3, c.browserPid, nullptr);
        const std::wstring ids = std::to_wstring(c.browserPid) + L"_3";
        HANDLE block = OpenFileMappingW(FILE_MAP_READ, FALSE, (L"share_memory_name_" + ids).c_str());
        EXPECT_EQ(block != nullptr, c.browserSide);
        if (block) CloseHandle(block);
        for (const wchar_t* prefix : {L"event_name_browser_", L"event_name_"}) {
            HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, (prefix + ids).c_str());
            EXPECT_EQ(event != nullptr, c.browserSide) << std::string(prefix, prefix + wcslen(prefix));
            if (event) CloseHandle(event);
        }
        char endpoint[100];
        channel->GetEndpointName(endpoint, 100);
        EXPECT_EQ(std::string(endpoint), "channel_name_" + std::to_string(c.browserPid) + "_3");
        EXPECT_EQ(channel->GetSize(), 1000u);
        channel->Destroy();
    }
}

TEST(SyncChannelRegistryTest, FirstChannelOfAnIdStays) {
    BrowserListener first, second;
    const int id = 9000 + NextBrowserId();
    SyncChannel* created = CreateSyncChannel(id, 77, &first);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(CreateSyncChannel(id, 78, &second), created);
    EXPECT_EQ(SyncChannelRegistry::Find(id), created);
    char endpoint[100];
    created->GetEndpointName(endpoint, 100);  // still the first one's, for browser process 77
    EXPECT_EQ(std::string(endpoint), "channel_name_77_" + std::to_string(id));
    EXPECT_TRUE(DestroySyncChannel(id));
    EXPECT_EQ(SyncChannelRegistry::Find(id), nullptr);
    EXPECT_FALSE(DestroySyncChannel(id));
    SyncMessage message;
    EXPECT_FALSE(WriteSyncMessage(nullptr, SYNC_MSG_REQUIRE, SyncMessageBuffer()));
    EXPECT_FALSE(ReadSyncMessage(nullptr, &message));
    EXPECT_FALSE(SendSyncRequest(id, SYNC_MSG_REQUIRE, SyncMessageBuffer(), &message));
}

// The endpoint connects from AsyncIPC's constructor, so the library's first callback, with its own
// reference taken and dropped around it, can come before the constructor has returned: that bracket must
// not free the listener its creator is about to use.
TEST(AsyncIPCTest, ACallbackBeforeTheCreatorIsDoneLeavesItAlive) {
    AsyncIPC* ipc = new AsyncIPC(9500 + NextBrowserId(), 77, nullptr, "channel_name_77_9500");
    IPC::IListener* asLibrarySeesIt = ipc;
    asLibrarySeesIt->AddRef();  // what the library does around OnConnected
    asLibrarySeesIt->OnConnected(77);
    asLibrarySeesIt->Release();
    IPC::IListener* volatile creatorsView = ipc;  // a call through the table, as the channel's would be
    creatorsView->OnDisconnected();
    ipc->Shutdown();
    ipc->Release();  // the creator's reference: frees it
}

// The peer's notices, crafted by hand: a raw Pipwyn endpoint and the peer's event stand in for the
// browser side of a render-side channel.
class NoticeTest : public ::testing::Test, public IPC::IListener {
protected:
    void SetUp() override {
        browserPid = static_cast<int>(GetCurrentProcessId()) + 100000;  // not this process: render side
        browserId = NextBrowserId();
        const std::wstring suffix = std::to_wstring(browserPid) + L"_" + std::to_wstring(browserId);
        peerEvent = CreateEventW(nullptr, FALSE, FALSE, (L"event_name_browser_" + suffix).c_str());
        ASSERT_NE(peerEvent, nullptr);
        // The rest of what the browser side makes and the render side only opens.
        for (const wchar_t* prefix : {L"event_name_", L"sync_turn_event_"})
            browserObjects.push_back(CreateEventW(nullptr, FALSE, FALSE, (prefix + suffix).c_str()));
        browserObjects.push_back(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                    sizeof(SyncSharedState), (L"sync_state_name_" + suffix).c_str()));
        for (HANDLE object : browserObjects) ASSERT_NE(object, nullptr);
        channel = CreateSyncChannel(browserId, browserPid, &listener);
        ASSERT_NE(channel, nullptr);
        HMODULE pipwyn = GetModuleHandleW(L"Pipwyn.dll");
        ASSERT_NE(pipwyn, nullptr);  // loaded by the channel
        auto factory =
            reinterpret_cast<GetIPCEndPointFn>(reinterpret_cast<void*>(GetProcAddress(pipwyn, "GetIPCEndPoint")));
        const std::string name = "channel_name_" + std::to_string(browserPid) + "_" + std::to_string(browserId);
        ASSERT_TRUE(factory(&endpoint, name.c_str(), this));
        endpoint->Connect();
        ASSERT_EQ(WaitForSingleObject(connected, 10000), WAIT_OBJECT_0);
    }
    void TearDown() override {
        if (endpoint) endpoint->Close();
        DestroySyncChannel(browserId);
        if (peerEvent) CloseHandle(peerEvent);
        for (HANDLE object : browserObjects)
            if (object) CloseHandle(object);
        CloseHandle(connected);
    }
    void AddRef() override {}
    void Release() override {}
    void OnMessage(const char*, int) override {}
    void OnConnected(int) override { SetEvent(connected); }
    void OnDisconnected() override {}

    void Send(const SyncMessageBuffer& notice) {
        ASSERT_EQ(endpoint->Send(reinterpret_cast<const char*>(notice.GetData()), static_cast<int>(notice.GetLength())),
                  0);
    }
    static SyncMessageBuffer Resize(int id, int32_t newSize) {
        SyncMessageBuffer notice;
        notice.WriteInt32(id);
        notice.WriteString("cef.JsBridgeResizeBufMessageName");
        notice.WriteInt32(newSize);
        return notice;
    }
    static SyncMessageBuffer Notice(int id, const char* name) {
        SyncMessageBuffer notice;
        notice.WriteInt32(id);
        notice.WriteString(name);
        return notice;
    }

    BrowserListener listener;
    HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE peerEvent = nullptr;
    std::vector<HANDLE> browserObjects;
    IPC::IPCEndPoint* endpoint = nullptr;
    SyncChannel* channel = nullptr;
    int browserPid = 0;
    int browserId = 0;
};

TEST_F(NoticeTest, NoticesAreAcknowledgedOrIgnoredAndResizesChecked) {
    struct Case {
        const char* what;
        SyncMessageBuffer notice;
        bool acknowledged;
        uint32_t sizeAfter;
    };
    SyncMessageBuffer shortNotice;
    shortNotice.WriteBytes("\x01\x00\x00", 3);
    SyncMessageBuffer missingSize = Notice(browserId, "cef.JsBridgeResizeBufMessageName");
    const Case cases[] = {
        {"resize to 0", Resize(browserId, 0), true, 1000},
        {"resize to -5", Resize(browserId, -5), true, 1000},
        {"resize below the header", Resize(browserId, 12), true, 1000},
        {"resize above the cap", Resize(browserId, static_cast<int32_t>(SyncChannel::kMaxSize) + 1), true, 1000},
        {"resize without a size", missingSize, true, 1000},
        {"resize for another browser", Resize(browserId + 1, 4000), true, 1000},
        {"request notice for another browser", Notice(browserId + 1, "cef.JsBridgeSyncMessageName"), true, 1000},
        {"unknown name", Notice(browserId, "cef.JsBridgeSyncMessageNameX"), false, 1000},
        {"name prefix", Notice(browserId, "cef.JsBridgeSync"), false, 1000},
        {"shorter than the id", shortNotice, false, 1000},
        {"resize to 2000", Resize(browserId, 2000), true, 2000},
    };
    for (const Case& c : cases) {
        Send(c.notice);
        if (c.acknowledged) {
            ASSERT_EQ(WaitForSingleObject(peerEvent, 10000), WAIT_OBJECT_0) << c.what;
        } else {
            EXPECT_EQ(WaitForSingleObject(peerEvent, 300), static_cast<DWORD>(WAIT_TIMEOUT)) << c.what;
        }
        // The pipe keeps the order: once a following resize to 0 is acknowledged, the case was handled.
        Send(Resize(browserId, 0));
        ASSERT_EQ(WaitForSingleObject(peerEvent, 10000), WAIT_OBJECT_0) << c.what;
        EXPECT_EQ(channel->GetSize(), c.sizeAfter) << c.what;
    }
    // No request notice reached the listener: the one for another browser was answered by the channel.
    EXPECT_TRUE(listener.logLines.empty());
}

// Each request ends exactly once, whether it is served inside the listener call (the call's own flag, no
// signal) or handed on and served from another thread (the reply event): the peer is told once, after the
// answer is in the block, and a request served in its call leaves nothing behind that would end the next one
// early.
TEST_F(NoticeTest, EachRequestIsAcknowledgedOnceWhereverItIsServed) {
    const std::wstring suffix = std::to_wstring(browserPid) + L"_" + std::to_wstring(browserId);
    HANDLE block = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, SyncChannel::kInitialSize,
                                      (L"share_memory_name_" + suffix).c_str());
    ASSERT_NE(block, nullptr);
    auto* view = static_cast<uint8_t*>(MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, SyncChannel::kInitialSize));
    ASSERT_NE(view, nullptr);
    auto* state = static_cast<SyncSharedState*>(
        MapViewOfFile(browserObjects[2], FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SyncSharedState)));
    ASSERT_NE(state, nullptr);
    // The peer's side of one request: its frame into the block under the next exchange's number, its notice
    // through the pipe.
    auto request = [&](const std::string& text) {
        const SyncMessageHeader header{static_cast<uint32_t>(text.size() + 1), SYNC_MSG_REQUIRE, browserId,
                                       static_cast<int32_t>(InterlockedIncrement(&state->exchange))};
        memcpy(view, &header, sizeof(header));
        memcpy(view + sizeof(header), text.c_str(), text.size() + 1);
        Send(Notice(browserId, "cef.JsBridgeSyncMessageName"));
    };
    auto reply = [&] {
        SyncMessageHeader header;
        memcpy(&header, view, sizeof(header));
        if (header.type != SYNC_MSG_REPLY || header.payloadLength == 0) return std::string("no reply");
        return std::string(reinterpret_cast<const char*>(view + sizeof(header)), header.payloadLength - 1);
    };
    HANDLE handedOn = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<HANDLE> heldEvent{nullptr};
    std::atomic<bool> handOn{false}, throwInCall{false};
    std::atomic<int> thrownResult{-1};
    listener.takeOver = [&](HANDLE replyEvent) {
        if (throwInCall) {
            thrownResult = static_cast<int>(ServeSyncRequest(
                channel, replyEvent, [](SyncMessage&, SyncMessageBuffer*) -> bool { throw std::runtime_error("x"); }));
            return true;
        }
        if (!handOn) return false;
        heldEvent = replyEvent;
        SetEvent(handedOn);
        return true;
    };

    request("in the call");
    ASSERT_EQ(WaitForSingleObject(peerEvent, kHangMs), WAIT_OBJECT_0) << "served in its call: never acknowledged";
    EXPECT_EQ(reply(), "m:in the call");

    handOn = true;
    request("handed on");
    ASSERT_EQ(WaitForSingleObject(handedOn, kHangMs), WAIT_OBJECT_0);
    // Nothing is served yet: an acknowledgement now would come from a signal left by the request before.
    EXPECT_EQ(WaitForSingleObject(peerEvent, 500), static_cast<DWORD>(WAIT_TIMEOUT)) << "acknowledged unserved";
    handOn = false;
    EXPECT_EQ(ServeSyncRequest(channel, heldEvent.load(),
                               [](SyncMessage& served, SyncMessageBuffer* answer) {
                                   std::string text;
                                   served.payload.ReadString(text);
                                   answer->WriteString("other thread:" + text);
                                   return true;
                               }),
              SyncServeResult::Answered);
    ASSERT_EQ(WaitForSingleObject(peerEvent, kHangMs), WAIT_OBJECT_0) << "served elsewhere: never acknowledged";
    EXPECT_EQ(reply(), "other thread:handed on");

    // An answer that throws is no answer, and the request still ends once.
    throwInCall = true;
    request("throws");
    ASSERT_EQ(WaitForSingleObject(peerEvent, kHangMs), WAIT_OBJECT_0) << "answer threw: never acknowledged";
    EXPECT_EQ(thrownResult.load(), static_cast<int>(SyncServeResult::NoAnswer));
    EXPECT_EQ(reply(), "no reply");
    throwInCall = false;

    request("after");
    ASSERT_EQ(WaitForSingleObject(peerEvent, kHangMs), WAIT_OBJECT_0);
    EXPECT_EQ(reply(), "m:after");
    EXPECT_EQ(WaitForSingleObject(peerEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "acknowledged twice";
    CloseHandle(handedOn);
    UnmapViewOfFile(state);
    UnmapViewOfFile(view);
    CloseHandle(block);
}

// Every request type in both directions, growth of the block from either side, a request left
// unanswered, and the exact names of the objects both processes share.
TEST_F(SyncChannelTest, TwoProcessesExchangeEveryRequestType) {
    HANDLE peer = StartPeer(browserId, "request");
    ASSERT_NE(peer, nullptr);
    // The peer's own checks cover types 1 to 3, its 983/984-byte requests and a log line ("hello") with nothing
    // to read back; "nothing read back" comes after them. Requests from this side wait for it: the peer's read
    // after its log line would take a request of ours that it is serving at that moment.
    ASSERT_TRUE(listener.WaitForLog("hello"));
    ASSERT_TRUE(listener.WaitForLog("nothing read back"));
    EXPECT_EQ(channel->GetSize(), 1001u);  // the peer's growth was announced to this side

    const std::wstring pid = std::to_wstring(GetCurrentProcessId()), id = std::to_wstring(browserId);
    HANDLE block = OpenFileMappingW(FILE_MAP_READ, FALSE, (L"share_memory_name_" + pid + L"_" + id).c_str());
    HANDLE renderEvent = OpenEventW(SYNCHRONIZE, FALSE, (L"event_name_" + pid + L"_" + id).c_str());
    EXPECT_NE(block, nullptr);
    EXPECT_NE(renderEvent, nullptr);
    if (block) CloseHandle(block);
    if (renderEvent) CloseHandle(renderEvent);

    SyncMessageBuffer empty;
    SyncMessage selection;
    ASSERT_TRUE(SendSyncRequest(browserId, SYNC_MSG_HAVE_SELECTION, empty, &selection));
    uint8_t flag = 0;
    EXPECT_TRUE(selection.payload.ReadByte(flag));
    EXPECT_EQ(flag, 1);

    struct Case {
        int type;
        std::string argument;
        bool answered;
        std::string answer;
    };
    const Case cases[] = {
        {SYNC_MSG_GET_ELEMENT_INNER_HTML, "el", true, "5:el"},
        {SYNC_MSG_GET_ELEMENT_INNER_TEXT, "", true, "6:"},
        {SYNC_MSG_GET_SELECTION_HTML, "sel", true, "7:sel"},
        {SYNC_MSG_GET_SELECTION_TEXT, "sel", true, "8:sel"},
        {SYNC_MSG_GET_ELEMENT_INNER_HTML, "silent", false, ""},   // served without an answer frame
        {SYNC_MSG_REQUIRE, "wrong way", false, ""},               // a type the render side does not serve
        {SYNC_MSG_GET_ELEMENT_INNER_TEXT, "size", true, "1001"},  // both sides agree on the size
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(Query(browserId, c.type, c.argument, &text), c.answered) << c.type << " " << c.argument;
        EXPECT_EQ(text, c.answer) << c.type << " " << c.argument;
    }
    // Served without an answer frame: the requester reads its own request back.
    SyncMessageBuffer silent;
    silent.WriteString("silent");
    SyncMessage own;
    ASSERT_TRUE(WriteSyncMessage(channel, SYNC_MSG_GET_ELEMENT_INNER_TEXT, silent));
    ASSERT_TRUE(channel->NotifyAndWait());
    ASSERT_TRUE(ReadSyncMessage(channel, &own));
    EXPECT_EQ(own.type, SYNC_MSG_GET_ELEMENT_INNER_TEXT);
    EXPECT_EQ(own.browserId, browserId);
    EXPECT_FALSE(ReadSyncMessage(channel, &own));  // read once

    // The render side grows the block for a 5000-byte answer payload (4999 characters and the NUL);
    // later small frames use the grown block.
    std::string big;
    ASSERT_TRUE(Query(browserId, SYNC_MSG_GET_SELECTION_TEXT, "big:4999", &big));
    EXPECT_EQ(big, std::string(4999, 'x'));
    EXPECT_EQ(channel->GetSize(), 5017u);
    std::string size;
    ASSERT_TRUE(Query(browserId, SYNC_MSG_GET_SELECTION_TEXT, "size", &size));
    EXPECT_EQ(size, "5017");
    EXPECT_EQ(channel->GetSize(), 5017u);

    std::string bye;
    EXPECT_TRUE(Query(browserId, SYNC_MSG_GET_SELECTION_TEXT, "quit", &bye));
    EXPECT_EQ(bye, "bye");
    EXPECT_EQ(FinishPeer(peer), 0u);
}

// The request helper tells a request nobody took from one taken without a reply and from an answered one;
// a notice reads nothing back, and the reply it leaves unread never reaches a later request.
TEST_F(SyncChannelTest, RequestHelperTellsNotSentFromUnansweredFromAnswered) {
    HANDLE peer = StartPeer(browserId, "serve");
    ASSERT_NE(peer, nullptr);
    const int unknownBrowserId = -browserId;
    struct Case {
        int browserId;
        const char* argument;
        bool readsAnswer;
        SyncRequestResult expected;
        const char* answer;
    };
    const Case cases[] = {
        {unknownBrowserId, "el", true, SyncRequestResult::NotSent, ""},  // no channel
        {browserId, "el", true, SyncRequestResult::Answered, "5:el"},
        {browserId, "silent", true, SyncRequestResult::NoAnswer, ""},   // served without an answer frame
        {browserId, "unread", false, SyncRequestResult::NoAnswer, ""},  // answered, but not read back
        {browserId, "after", true, SyncRequestResult::Answered, "5:after"},
    };
    for (const Case& c : cases) {
        SyncMessageBuffer payload;
        payload.WriteString(c.argument);
        SyncMessage answer;
        EXPECT_EQ(
            RunSyncRequest(c.browserId, SYNC_MSG_GET_ELEMENT_INNER_HTML, payload, c.readsAnswer ? &answer : nullptr),
            c.expected)
            << c.argument;
        std::string text;
        answer.payload.ReadString(text);
        EXPECT_EQ(text, c.answer) << c.argument;
    }
    EXPECT_TRUE(Query(browserId, SYNC_MSG_GET_SELECTION_TEXT, "quit", nullptr));
    EXPECT_EQ(FinishPeer(peer), 0u);
}

TEST_F(SyncChannelTest, RequestToExitedPeerEndsAtOnceWithoutAnswer) {
    HANDLE peer = StartPeer(browserId, "exit");
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(listener.WaitForLog("ready"));
    EXPECT_EQ(FinishPeer(peer), 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Query(browserId, SYNC_MSG_GET_SELECTION_TEXT, "anyone?", nullptr));
    EXPECT_FALSE(Query(browserId, SYNC_MSG_HAVE_SELECTION, "", nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(SyncChannelTest, WithoutPipwynRequestsEndAtOnce) {
    // A copy of the peer in a folder without Pipwyn.dll: the channel exists, requests get no answer.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder =
        std::wstring(temp) + L"sync_channel_nopipwyn_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW((TestProgramFolder() + L"sync_channel_test_peer.exe").c_str(),
                          (folder + L"sync_channel_test_peer.exe").c_str(), FALSE));
    HANDLE peer = StartPeer(browserId, "nopipwyn", folder);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(FinishPeer(peer), 0u);
    DeleteFileW((folder + L"sync_channel_test_peer.exe").c_str());
    RemoveDirectoryW(folder.c_str());
}

// Both sides request at the same time: two browser threads and the renderer thread, which serves the
// browser's requests on the same thread it requests from. No answer may belong to another request,
// and nobody may hang.
TEST_F(SyncChannelTest, ConcurrentRequestsFromBothSidesNeverMixOrDeadlock) {
    const int peerRequests = 300;
    HANDLE peer = StartPeer(browserId, "stress " + std::to_string(peerRequests));
    ASSERT_NE(peer, nullptr);
    std::atomic<int> wrong{0}, unanswered{0}, sent{0};
    std::atomic<bool> peerDone{false};
    // The browser threads keep requesting for as long as the peer makes its own requests.
    auto worker = [&](int thread) {
        for (int i = 0; !peerDone || i < 50; ++i) {
            std::string argument = "b" + std::to_string(thread) + "_" + std::to_string(i);
            std::string text;
            if (!Query(browserId, SYNC_MSG_GET_ELEMENT_INNER_HTML, argument, &text))
                ++unanswered;
            else if (text != "5:" + argument)
                ++wrong;
            ++sent;
            if (i % 4 == thread) Sleep(1);  // vary the interleaving
        }
    };
    std::thread first(worker, 1), second(worker, 2);
    const bool finished = listener.WaitForLog("stress done");
    peerDone = true;
    if (!finished) {
        TerminateProcess(peer, 98);  // release the workers so that the test can report
        ADD_FAILURE() << "requests hung";
    }
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(unanswered.load(), 0);
    EXPECT_GE(sent.load(), 100);
    std::string bye;
    EXPECT_TRUE(Query(browserId, SYNC_MSG_GET_SELECTION_TEXT, "quit", &bye));
    EXPECT_EQ(FinishPeer(peer), 0u);  // the peer checked its own answers
}

// A host method on the IPC thread sends a message to a window whose thread waits for the channel's turn,
// which the peer holds until that host method returns. The waiting thread serves the message (a request
// made from it is refused at once: its thread is inside a request already; were it not, it would wait for
// the turn up to its bound) and then makes its own request.
TEST_F(SyncChannelTest, WaitingForTheTurnServesMessagesSentToTheThreadsWindows) {
    HANDLE windowReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE sending = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ownerDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> window{nullptr};
    std::atomic<LRESULT> sent{0};
    const DWORD nestedBoundMs = 3000;
    std::atomic<int> nestedResult{-1};
    std::atomic<ULONGLONG> nestedTookMs{0};
    listener.onRequire = [&](SyncChannel*, const std::string& text) {
        if (text != "send") return;
        SetEvent(sending);
        sent = SendMessageW(window, WM_APP, 0, 0);
    };
    bool answered = false;
    std::string text;
    std::thread owner([&] {
        {
            OwnerWindow own(browserId, [&] {
                SyncMessageBuffer payload;
                payload.WriteString("nested");
                SyncMessage answer;
                const ULONGLONG start = GetTickCount64();
                nestedResult = static_cast<int>(
                    RunSyncRequest(browserId, SYNC_MSG_GET_ELEMENT_INNER_HTML, payload, &answer, nestedBoundMs));
                nestedTookMs = GetTickCount64() - start;
            });
            window = own.Handle();
            SetEvent(windowReady);
            WaitForSingleObject(sending, kPeerWaitMs);
            answered = Query(browserId, SYNC_MSG_GET_ELEMENT_INNER_HTML, "el", &text);
        }
        SetEvent(ownerDone);
    });
    ASSERT_EQ(WaitForSingleObject(windowReady, kPeerWaitMs), WAIT_OBJECT_0);
    ASSERT_NE(window.load(), nullptr);
    HANDLE peer = StartPeer(browserId, "require send");
    ASSERT_NE(peer, nullptr);
    const bool hung = WaitForSingleObject(ownerDone, kHangMs) != WAIT_OBJECT_0;
    if (hung) TerminateProcess(peer, 98);  // frees the turn, so that the test can report
    owner.join();
    EXPECT_FALSE(hung) << "the host method, the peer and the waiting thread hung";
    EXPECT_TRUE(answered);
    EXPECT_EQ(text, "5:el");
    EXPECT_EQ(sent.load(), 7);
    EXPECT_EQ(nestedResult.load(), static_cast<int>(SyncRequestResult::NotSent));
    EXPECT_LT(nestedTookMs.load(), nestedBoundMs / 3) << "the nested request waited instead of being refused";
    if (!hung) {
        EXPECT_TRUE(Query(browserId, SYNC_MSG_GET_SELECTION_TEXT, "quit", nullptr));
        EXPECT_EQ(FinishPeer(peer), 0u);
    } else {
        CloseHandle(peer);
    }
    for (HANDLE event : {windowReady, sending, ownerDone}) CloseHandle(event);
}

// A listener call cannot make a request of its own: the peer waits for the answer of the request being
// served and could never serve another. It is refused at once, and the request served still gets its answer.
TEST_F(SyncChannelTest, RequestFromInsideAListenerCallIsRefused) {
    std::atomic<int> written{-1}, sent{-1};
    listener.onRequire = [&](SyncChannel* served, const std::string& text) {
        if (text != "nested") return;
        SyncMessageBuffer payload;
        payload.WriteString("inner");
        written = WriteSyncMessage(served, SYNC_MSG_GET_ELEMENT_INNER_TEXT, payload) ? 1 : 0;
        sent = Query(browserId, SYNC_MSG_GET_ELEMENT_INNER_TEXT, "inner", nullptr) ? 1 : 0;
    };
    HANDLE peer = StartPeer(browserId, "require nested");
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(Query(browserId, SYNC_MSG_GET_SELECTION_TEXT, "quit", nullptr));
    EXPECT_EQ(FinishPeer(peer), 0u);  // its require was answered
    EXPECT_EQ(written.load(), 0);
    EXPECT_EQ(sent.load(), 0);
}

// The render process ends while it holds the turn and a thread here waits for it: the waiter takes the
// turn over and its request ends without an answer, as do later ones.
TEST_F(SyncChannelTest, PeerDyingWhileItHoldsTheTurnReleasesTheWaiter) {
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, TestObjectName(L"sync_test_holding_", browserId).c_str());
    HANDLE ownerDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE windowReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool first = true, second = true;
    std::thread owner([&] {
        {
            // The peer's message reaches the window only while its thread waits for the turn.
            OwnerWindow own(browserId, [] {});
            SetEvent(windowReady);
            WaitForSingleObject(holding, kPeerWaitMs);
            first = Query(browserId, SYNC_MSG_GET_SELECTION_TEXT, "first", nullptr);
            second = Query(browserId, SYNC_MSG_HAVE_SELECTION, "", nullptr);
        }
        SetEvent(ownerDone);
    });
    ASSERT_EQ(WaitForSingleObject(windowReady, kPeerWaitMs), WAIT_OBJECT_0);
    HANDLE peer = StartPeer(browserId, "die");
    ASSERT_NE(peer, nullptr);
    const bool hung = WaitForSingleObject(ownerDone, kPeerWaitMs / 2) != WAIT_OBJECT_0;
    if (hung) TerminateProcess(peer, 98);
    owner.join();
    EXPECT_FALSE(hung);
    EXPECT_EQ(FinishPeer(peer), 0u);  // it took the turn and its message was served
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    for (HANDLE event : {holding, ownerDone, windowReady}) CloseHandle(event);
}

// The render process is killed while it holds the turn (after an exchange, so the state both sides share
// outlives it) and nobody waits for it yet: the next requester
// takes the turn over from the ended process (its request ends without an answer) instead of waiting for good.
TEST_F(SyncChannelTest, ProcessKilledWhileHoldingTheTurnDoesNotBlockTheNextRequester) {
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, TestObjectName(L"sync_test_holding_", browserId).c_str());
    HANDLE requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE peer = StartPeer(browserId, "hold");
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(WaitForSingleObject(holding, kPeerWaitMs), WAIT_OBJECT_0);
    TerminateProcess(peer, 97);
    ASSERT_EQ(WaitForSingleObject(peer, kPeerWaitMs), WAIT_OBJECT_0);
    CloseHandle(peer);
    std::atomic<int> first{-1}, second{-1};
    std::thread requester([&] {
        first = Query(browserId, SYNC_MSG_GET_SELECTION_TEXT, "first", nullptr) ? 1 : 0;
        second = Query(browserId, SYNC_MSG_HAVE_SELECTION, "", nullptr) ? 1 : 0;
        SetEvent(requested);
    });
    const bool hung = WaitForSingleObject(requested, kPeerWaitMs / 2) != WAIT_OBJECT_0;
    if (hung) DestroySyncChannel(browserId);  // wakes the requester, so that the test can report
    requester.join();
    EXPECT_FALSE(hung) << "the turn of the killed process was never freed";
    EXPECT_EQ(first.load(), 0);
    EXPECT_EQ(second.load(), 0);
    for (HANDLE event : {holding, requested}) CloseHandle(event);
}

// A page whose script runs on: the request gives up after its bound. Its answer still comes later; it never goes
// over the next request in the block, and the next request never takes it for its own.
TEST_F(SyncChannelTest, AnswerGivenUpOnIsNeverTakenForALaterOne) {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, TestObjectName(L"sync_test_release_", browserId).c_str());
    HANDLE peer = StartPeer(browserId, "serve");
    ASSERT_NE(peer, nullptr);
    // Connected first: the wait for the connection counts against a request's bound too.
    std::string text;
    ASSERT_TRUE(Query(browserId, SYNC_MSG_GET_ELEMENT_INNER_HTML, "first", &text));
    SyncMessageBuffer stall;
    stall.WriteString("stall");
    ASSERT_TRUE(WriteSyncMessage(channel, SYNC_MSG_GET_SELECTION_TEXT, stall, 300));
    EXPECT_FALSE(channel->NotifyAndWait(300));
    SyncMessage nothing;
    EXPECT_FALSE(ReadSyncMessage(channel, &nothing));
    // Still stalled: the next bounded request is not served in time and gives up too.
    SyncMessageBuffer other;
    other.WriteString("other");
    EXPECT_FALSE(SendSyncRequest(browserId, SYNC_MSG_GET_ELEMENT_INNER_HTML, other, &nothing, 300));
    SetEvent(release);
    EXPECT_TRUE(Query(browserId, SYNC_MSG_GET_ELEMENT_INNER_HTML, "el", &text));
    EXPECT_EQ(text, "5:el");
    EXPECT_TRUE(Query(browserId, SYNC_MSG_GET_ELEMENT_INNER_TEXT, "again", &text));
    EXPECT_EQ(text, "6:again");
    EXPECT_TRUE(Query(browserId, SYNC_MSG_GET_SELECTION_TEXT, "quit", nullptr));
    EXPECT_EQ(FinishPeer(peer), 0u);
    CloseHandle(release);
}

// One render process after another on the same browser's channel (a render process ends, the runtime starts
// the next one). The test knows when the IPC thread admits a render process and can hold it right there.
class PeerReplacedTest : public ::testing::Test {
protected:
    void SetUp() override {
        browserId = NextBrowserId();
        SyncChannelTestHooks hooks;
        hooks.peerAdmitted = [this] {
            SetEvent(admitted);
            if (holdAdmission) WaitForSingleObject(release, kHangMs);
        };
        hooks.requestWaitsForAnswerCopy = [this] { SetEvent(waitsForCopy); };
        channel = new SyncChannel(browserId, static_cast<int>(GetCurrentProcessId()), &listener, std::string(), hooks);
        ASSERT_EQ(SyncChannelRegistry::Add(browserId, channel), channel);
    }
    void TearDown() override {
        SetEvent(release);
        DestroySyncChannel(browserId);
        for (HANDLE peer : peers) {
            TerminateProcess(peer, 0);
            CloseHandle(peer);
        }
        for (HANDLE event : {admitted, release, waitsForCopy}) CloseHandle(event);
    }

    // A render process (by default one that serves this side's requests), once the channel admitted it.
    HANDLE StartAdmittedPeer(const std::string& mode = "serve") {
        HANDLE peer = StartPeer(browserId, mode);
        if (!peer) return nullptr;
        peers.push_back(peer);
        return WaitForSingleObject(admitted, kHangMs) == WAIT_OBJECT_0 ? peer : nullptr;
    }
    static void Kill(HANDLE peer) {
        TerminateProcess(peer, 0);
        WaitForSingleObject(peer, kHangMs);
    }
    static bool Ask(int browserId, const std::string& argument, DWORD boundMs, std::string* text) {
        SyncMessageBuffer payload;
        payload.WriteString(argument);
        SyncMessage answer;
        if (!SendSyncRequest(browserId, SYNC_MSG_GET_ELEMENT_INNER_HTML, payload, &answer, boundMs)) return false;
        answer.payload.ReadString(*text);
        return true;
    }

    BrowserListener listener;
    int browserId = 0;
    SyncChannel* channel = nullptr;
    HANDLE admitted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE waitsForCopy = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // a request waits for the peer's copy
    std::atomic<bool> holdAdmission{false};
    std::vector<HANDLE> peers;
};

// A request sent the moment the next render process is admitted goes to that process and is answered: the
// channel knows of the new process by then, and the end of the one before no longer ends the wait.
TEST_F(PeerReplacedTest, RequestSentAsTheNextProcessIsAdmittedIsAnswered) {
    HANDLE first = StartAdmittedPeer();
    ASSERT_NE(first, nullptr);
    std::string text;
    ASSERT_TRUE(Ask(browserId, "first", kHangMs, &text));
    Kill(first);
    holdAdmission = true;
    ASSERT_NE(StartAdmittedPeer(), nullptr);  // the IPC thread is held right after the admission
    const ULONGLONG start = GetTickCount64();
    const bool answered = Ask(browserId, "el", 5000, &text);
    const ULONGLONG tookMs = GetTickCount64() - start;
    SetEvent(release);
    EXPECT_TRUE(answered) << "ended after " << tookMs << " ms";
    EXPECT_EQ(text, "5:el");
    EXPECT_TRUE(Ask(browserId, "after", kHangMs, &text));
    EXPECT_EQ(text, "5:after");
}

// A page whose script runs on makes a request give up at its bound; that render process ends and the next one
// is admitted before any other request. Only the ended process owed the late answer: the next requests go to the
// new one and are answered, each with its own answer.
TEST_F(PeerReplacedTest, LateAnswerOwedByAnEndedProcessIsNotAwaitedFromTheNextOne) {
    HANDLE stalled = CreateEventW(nullptr, TRUE, FALSE, TestObjectName(L"sync_test_release_", browserId).c_str());
    HANDLE first = StartAdmittedPeer();
    ASSERT_NE(first, nullptr);
    std::string text;
    ASSERT_TRUE(Ask(browserId, "first", kHangMs, &text));
    SyncMessageBuffer stall;
    stall.WriteString("stall");  // answered once stalled is set: never
    SyncMessage nothing;
    EXPECT_FALSE(SendSyncRequest(browserId, SYNC_MSG_GET_SELECTION_TEXT, stall, &nothing, 300));
    EXPECT_TRUE(channel->LastRequestTimedOut());
    Kill(first);
    ASSERT_NE(StartAdmittedPeer(), nullptr);
    const ULONGLONG start = GetTickCount64();
    const bool answered = Ask(browserId, "el", 3000, &text);
    EXPECT_TRUE(answered) << "ended after " << GetTickCount64() - start << " ms";
    EXPECT_EQ(text, "5:el");
    EXPECT_TRUE(Ask(browserId, "again", 3000, &text));
    EXPECT_EQ(text, "5:again");
    CloseHandle(stalled);
}

// A page call is still being answered when its render process ends: the answer and its signal come once that
// process is gone, on objects the next render process uses. Every request of the next one gets its own answer.
TEST_F(PeerReplacedTest, AnswerToAnEndedProcessIsNotTakenByTheNextOne) {
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE answerNow = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    listener.onRequire = [&](SyncChannel*, const std::string& argument) {
        if (argument != "late") return;
        SetEvent(holding);
        WaitForSingleObject(answerNow, kHangMs);
    };
    HANDLE first = StartAdmittedPeer("require late");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(WaitForSingleObject(holding, kHangMs), static_cast<DWORD>(WAIT_OBJECT_0));
    Kill(first);
    SetEvent(answerNow);
    HANDLE second = StartAdmittedPeer("stress 20");  // each request checks that its answer is its own
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(listener.WaitForLog("stress done"));
    std::string text;
    EXPECT_TRUE(Ask(browserId, "quit", kHangMs, &text));
    EXPECT_EQ(text, "bye");
    DWORD failures = 0xFFFF;
    if (WaitForSingleObject(second, kHangMs) == WAIT_OBJECT_0) GetExitCodeProcess(second, &failures);
    EXPECT_EQ(failures, 0u) << "requests of the next render process got answers not their own";
    for (HANDLE event : {holding, answerNow}) CloseHandle(event);
}

// A page whose script ran past a query's bound answers it at last, just as this side writes its next request:
// the late answer was found to go over its request and is about to be copied when the request is written. The
// request waits for that copy and goes over it (never the answer over the request), and gets its own answer.
TEST_F(PeerReplacedTest, RequestWrittenWhileALateAnswerIsCopiedGetsItsOwnAnswer) {
    HANDLE stalled = CreateEventW(nullptr, TRUE, FALSE, TestObjectName(L"sync_test_release_", browserId).c_str());
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, TestObjectName(L"sync_test_answer_held_", browserId).c_str());
    HANDLE copyOn = CreateEventW(nullptr, TRUE, FALSE, TestObjectName(L"sync_test_answer_go_", browserId).c_str());
    ASSERT_NE(StartAdmittedPeer("hold-late-answer"), nullptr);
    std::string text;
    ASSERT_TRUE(Ask(browserId, "first", kHangMs, &text));
    SyncMessageBuffer stall;
    stall.WriteString("stall");
    SyncMessage nothing;
    EXPECT_FALSE(SendSyncRequest(browserId, SYNC_MSG_GET_SELECTION_TEXT, stall, &nothing, 300));
    SetEvent(stalled);
    ASSERT_EQ(WaitForSingleObject(held, kHangMs), static_cast<DWORD>(WAIT_OBJECT_0));
    std::atomic<int> answered{-1};
    std::string next;
    std::thread asker([&] { answered = Ask(browserId, "el", kHangMs, &next) ? 1 : 0; });
    const bool waited = WaitForSingleObject(waitsForCopy, kHangMs) == WAIT_OBJECT_0;
    SetEvent(copyOn);
    asker.join();
    EXPECT_TRUE(waited) << "the request did not wait for the answer being copied";
    EXPECT_EQ(answered.load(), 1);
    EXPECT_EQ(next, "5:el");
    EXPECT_TRUE(Ask(browserId, "again", kHangMs, &text));
    EXPECT_EQ(text, "5:again");
    for (HANDLE event : {stalled, held, copyOn}) CloseHandle(event);
}

// A lying render process records another live process of the user as the turn's holder and ends. Only this
// process and its render process can hold the turn: this side's requests, once the next render process is
// admitted, and the page calls of the one after (which have no bound) take the turn over instead of waiting
// for that other process.
TEST_F(PeerReplacedTest, TurnOwnerNamingAnUnrelatedProcessIsTakenOver) {
    HANDLE first = StartAdmittedPeer();
    ASSERT_NE(first, nullptr);
    std::string text;
    ASSERT_TRUE(Ask(browserId, "first", kHangMs, &text));
    HANDLE unrelated = StartPeer(NextBrowserId() + 500, "serve");  // a channel of nobody here: it just lives
    ASSERT_NE(unrelated, nullptr);
    peers.push_back(unrelated);
    HANDLE stateMapping =
        OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, TestObjectName(L"sync_state_name_", browserId).c_str());
    ASSERT_NE(stateMapping, nullptr);
    auto* state = static_cast<SyncSharedState*>(MapViewOfFile(stateMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(state, nullptr);
    const LONG64 lie = SyncTurn::ProcessKey(GetProcessId(unrelated), unrelated);
    ASSERT_NE(lie, 0);
    // What the lying process writes before it ends; the next process is admitted before it asks anything.
    InterlockedExchange64(&state->turnOwner, lie);
    Kill(first);
    HANDLE second = StartAdmittedPeer();
    ASSERT_NE(second, nullptr);
    const ULONGLONG start = GetTickCount64();
    const bool answered = Ask(browserId, "el", 3000, &text);
    EXPECT_TRUE(answered) << "ended after " << GetTickCount64() - start << " ms";
    EXPECT_EQ(text, "5:el");
    // The same lie met by the next render process's page call.
    InterlockedExchange64(&state->turnOwner, lie);
    Kill(second);
    HANDLE asked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    listener.onRequire = [asked](SyncChannel*, const std::string& argument) {
        if (argument == "page") SetEvent(asked);
    };
    HANDLE third = StartPeer(browserId, "require page");
    ASSERT_NE(third, nullptr);
    const bool served = WaitForSingleObject(asked, kHangMs) == WAIT_OBJECT_0;
    EXPECT_TRUE(served) << "the page call waits for the other process";
    if (!served) TerminateProcess(third, 98);
    EXPECT_TRUE(Ask(browserId, "quit", kHangMs, &text));
    EXPECT_EQ(FinishPeer(third), 0u);  // its page call was answered
    CloseHandle(asked);
    UnmapViewOfFile(state);
    CloseHandle(stateMapping);
}

// Two requesters of this process: the second's look finds the turn taken, and it is held right after that
// look while the first gives the turn back. That release must still wake it (the turn is taken without a
// kernel object and is signalled only while somebody is counted as waiting), long before its bound.
TEST(SyncChannelTurn, TurnGivenBackRightAfterTheLookIsNotMissed) {
    HANDLE afterLook = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE goOn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE offer = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SyncTurn turn(
        CreateEventW(nullptr, FALSE, FALSE, nullptr), offer, end, [] {},
        [&] {
            SetEvent(afterLook);
            WaitForSingleObject(goOn, kHangMs);
        });
    SyncSharedState state{};
    ASSERT_TRUE(turn.Take(&state, 0));
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const DWORD boundMs = 10000;
    std::atomic<int> taken{-1};
    std::atomic<ULONGLONG> tookMs{0};
    std::thread second([&] {
        const ULONGLONG start = GetTickCount64();
        taken = turn.Take(&state, 0, SyncDeadline::After(boundMs)) ? 1 : 0;
        tookMs = GetTickCount64() - start;
        if (taken == 1) turn.GiveBack(&state);
        SetEvent(done);
    });
    const bool reached = WaitForSingleObject(afterLook, kHangMs) == WAIT_OBJECT_0;
    turn.GiveBack(&state);  // between the second requester's look at the turn and its wait
    SetEvent(goOn);
    const bool hung = WaitForSingleObject(done, kHangMs) != WAIT_OBJECT_0;
    SetEvent(end);  // wakes a requester that missed the release, so that the test can report
    second.join();
    EXPECT_TRUE(reached);
    EXPECT_FALSE(hung);
    EXPECT_EQ(taken.load(), 1) << "the release right after the look was missed";
    EXPECT_LT(tookMs.load(), boundMs / 2);
    EXPECT_EQ(state.turnOwner, 0);
    for (HANDLE event : {afterLook, goOn, offer, end, done}) CloseHandle(event);
}

// A send waits (bounded) for a render process that never connects; closing the endpoint meanwhile (as the
// channel's Destroy does) ends that wait at once instead of after the bound.
TEST(AsyncIPCTest, ShutdownEndsAWaitForAPeerThatNeverConnects) {
    HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const int id = 9800 + NextBrowserId();
    const std::string name = "channel_name_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(id);
    AsyncIPC* ipc = new AsyncIPC(id, static_cast<int>(GetCurrentProcessId()), nullptr, name.c_str(), false, 0,
                                 [waiting] { SetEvent(waiting); });
    std::atomic<int> sent{-1};
    std::thread sender([&] {
        SyncMessageBuffer notice;
        notice.WriteString(kSyncNoticeName);
        sent = ipc->Send(notice);
    });
    const bool reached = WaitForSingleObject(waiting, kPeerWaitMs) == WAIT_OBJECT_0;
    const auto start = std::chrono::steady_clock::now();
    ipc->Shutdown();
    sender.join();
    const auto took = std::chrono::steady_clock::now() - start;
    ipc->Release();
    EXPECT_TRUE(reached);
    EXPECT_NE(sent.load(), 0);
    EXPECT_LT(took, std::chrono::milliseconds(AsyncIPC::kConnectTimeoutMs / 2));
    CloseHandle(waiting);
}

}  // namespace
