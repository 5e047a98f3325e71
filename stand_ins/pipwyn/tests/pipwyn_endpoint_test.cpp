// Pipwyn endpoints paired across two real processes: whole messages both ways (also larger than the
// pipe's buffer), replacement of a peer that went away, and Close during traffic, from a callback or while
// the reader waits.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "Pipwyn.h"

namespace {

const DWORD kWaitMs = 20000;

GetIPCEndPointFn Factory() {
    static HMODULE module = LoadLibraryW(L"Pipwyn.dll");
    return module
               ? reinterpret_cast<GetIPCEndPointFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetIPCEndPoint")))
               : nullptr;
}

std::string UniqueName(const char* tag) {
    static int counter = 0;
    return "pipwyn_test_" + std::to_string(GetCurrentProcessId()) + "_" + tag + "_" + std::to_string(++counter);
}

// Starts the peer program beside the test; the handle is closed by the caller.
HANDLE StartPeer(const std::string& name, const char* mode) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"pipwyn_test_peer.exe";
    std::wstring line =
        L"\"" + path + L"\" " + std::wstring(name.begin(), name.end()) + L" " + std::wstring(mode, mode + strlen(mode));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(path.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

// The test's listener: records what arrives; counts calls that come after Close.
class RecordingListener : public IPC::IListener {
public:
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> messages;
    int connects = 0;
    int disconnects = 0;
    std::atomic<int> refs{0};
    std::atomic<bool> closed{false};
    std::atomic<int> callsAfterClose{0};
    std::atomic<IPC::IPCEndPoint*> closeFromCallback{nullptr};

    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    void OnMessage(const char* data, int length) override {
        Note();
        if (IPC::IPCEndPoint* endpoint = closeFromCallback.exchange(nullptr)) {
            closed = true;
            endpoint->Close();
        }
        std::lock_guard<std::mutex> hold(lock);
        messages.emplace_back(data, static_cast<size_t>(length));
        changed.notify_all();
    }
    void OnConnected(int) override {
        Note();
        std::lock_guard<std::mutex> hold(lock);
        ++connects;
        changed.notify_all();
    }
    void OnDisconnected() override {
        Note();
        std::lock_guard<std::mutex> hold(lock);
        ++disconnects;
        changed.notify_all();
    }

    template <class Pred>
    bool WaitFor(Pred pred) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(kWaitMs), pred);
    }
    bool NextMessage(std::string& out) {
        if (!WaitFor([&] { return !messages.empty(); })) return false;
        std::lock_guard<std::mutex> hold(lock);
        out = messages.front();
        messages.pop_front();
        return true;
    }

private:
    void Note() {
        if (closed) ++callsAfterClose;
    }
};

// Holds the endpoint's thread inside its first message callback until released.
class HoldingListener : public RecordingListener {
public:
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~HoldingListener() {
        CloseHandle(held);
        CloseHandle(release);
    }
    void OnMessage(const char* data, int length) override {
        RecordingListener::OnMessage(data, length);
        if (!m_holdDone.exchange(true)) {
            SetEvent(held);
            WaitForSingleObject(release, kWaitMs);
        }
    }

private:
    std::atomic<bool> m_holdDone{false};
};

// Calls Close on a thread of its own so that a Close that never returns fails the test instead of hanging it.
// Started by the test thread; the state is freed by whichever of the two finishes last.
class BackgroundClose {
public:
    explicit BackgroundClose(IPC::IPCEndPoint* endpoint) : m_state(new State{endpoint, GetTickCount(), 0, 2}) {
        HANDLE thread = CreateThread(nullptr, 0, &BackgroundClose::Main, m_state, 0, nullptr);
        if (thread) {
            m_thread = thread;
        } else {
            delete m_state;
            m_state = nullptr;
        }
    }
    ~BackgroundClose() {
        if (m_thread) CloseHandle(m_thread);
        if (m_state && InterlockedDecrement(&m_state->owners) == 0) delete m_state;
    }
    // How long Close took, or -1 when it did not return within ms.
    long Duration(DWORD ms) {
        if (!m_thread || WaitForSingleObject(m_thread, ms) != WAIT_OBJECT_0) return -1;
        return static_cast<long>(m_state->took);
    }

private:
    struct State {
        IPC::IPCEndPoint* endpoint;
        DWORD started;
        DWORD took;
        volatile LONG owners;
    };
    static DWORD WINAPI Main(void* param) {
        State* state = static_cast<State*>(param);
        state->endpoint->Close();
        state->took = GetTickCount() - state->started;
        if (InterlockedDecrement(&state->owners) == 0) delete state;
        return 0;
    }
    State* m_state;
    HANDLE m_thread = nullptr;
};

class PipwynEndpointTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Factory(), nullptr); }
    // Creates and connects an endpoint reporting to to (default: the fixture's listener).
    IPC::IPCEndPoint* Open(const std::string& name, IPC::IListener* to = nullptr) {
        IPC::IPCEndPoint* endpoint = nullptr;
        EXPECT_TRUE(Factory()(&endpoint, name.c_str(), to ? to : &listener));
        if (endpoint) endpoint->Connect();
        return endpoint;
    }
    RecordingListener listener;
};

TEST_F(PipwynEndpointTest, RejectsBadArguments) {
    IPC::IPCEndPoint* endpoint = reinterpret_cast<IPC::IPCEndPoint*>(1);
    EXPECT_FALSE(Factory()(&endpoint, nullptr, &listener));
    EXPECT_EQ(endpoint, nullptr);
    EXPECT_FALSE(Factory()(&endpoint, "", &listener));
    EXPECT_FALSE(Factory()(&endpoint, "a\\b", &listener));
    EXPECT_FALSE(Factory()(&endpoint, std::string(201, 'x').c_str(), &listener));
    EXPECT_FALSE(Factory()(&endpoint, "fine", nullptr));
}

TEST_F(PipwynEndpointTest, SendWithoutPeerFailsAtOnce) {
    IPC::IPCEndPoint* endpoint = Open(UniqueName("alone"));
    ASSERT_NE(endpoint, nullptr);
    EXPECT_EQ(endpoint->Send("x", 1), IPC::kSendNotConnected);
    EXPECT_EQ(endpoint->Send(nullptr, 3), IPC::kSendInvalid);
    endpoint->Close();
}

TEST_F(PipwynEndpointTest, WholeMessagesCrossProcessesBothWays) {
    std::string name = UniqueName("echo");
    IPC::IPCEndPoint* endpoint = Open(name);
    HANDLE peer = StartPeer(name, "echo");
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(listener.WaitFor([&] { return listener.connects == 1; }));

    std::string large(300 * 1024 + 7, '\0');  // several times the pipe's buffer
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 + 7);
    const std::string cases[] = {std::string(), std::string("a"), std::string("\0with\0nuls\0", 11), large};
    for (const std::string& sent : cases) {
        ASSERT_EQ(endpoint->Send(sent.data(), static_cast<int>(sent.size())), IPC::kSendOk);
        std::string echoed;
        ASSERT_TRUE(listener.NextMessage(echoed)) << "size " << sent.size();
        EXPECT_EQ(echoed, sent);
    }
    EXPECT_EQ(endpoint->Send("quit", 4), IPC::kSendOk);
    EXPECT_EQ(WaitForSingleObject(peer, kWaitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(listener.WaitFor([&] { return listener.disconnects == 1; }));
    CloseHandle(peer);

    // A new peer under the same name replaces the one that went away.
    peer = StartPeer(name, "echo");
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(listener.WaitFor([&] { return listener.connects == 2; }));
    ASSERT_EQ(endpoint->Send("again", 5), IPC::kSendOk);
    std::string echoed;
    ASSERT_TRUE(listener.NextMessage(echoed));
    EXPECT_EQ(echoed, "again");
    endpoint->Close();
    EXPECT_EQ(WaitForSingleObject(peer, kWaitMs), WAIT_OBJECT_0);
    CloseHandle(peer);
    EXPECT_EQ(listener.refs.load(), 0);
}

// Close while the peer floods us, from the test thread or from inside a message callback.
TEST_F(PipwynEndpointTest, CloseDuringTrafficEndsCallbacks) {
    for (bool fromCallback : {false, true}) {
        SCOPED_TRACE(fromCallback ? "close from callback" : "close from test thread");
        RecordingListener flood;
        std::string name = UniqueName("flood");
        IPC::IPCEndPoint* endpoint = Open(name, &flood);
        ASSERT_NE(endpoint, nullptr);
        HANDLE peer = StartPeer(name, "flood");
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(flood.WaitFor([&] { return flood.messages.size() >= 20; }));
        if (fromCallback) {
            flood.closeFromCallback = endpoint;
            ASSERT_TRUE(flood.WaitFor([&] { return flood.closed.load(); }));
        } else {
            endpoint->Close();
            flood.closed = true;  // a callback still running during Close may finish; none may start after
        }
        EXPECT_EQ(WaitForSingleObject(peer, kWaitMs), WAIT_OBJECT_0);  // the peer saw the pipe go
        CloseHandle(peer);
        // The worker lets go of the listener once the closing callback has returned.
        for (int i = 0; i < 2000 && flood.refs.load() != 0; ++i) Sleep(1);
        EXPECT_EQ(flood.refs.load(), 0);
        EXPECT_EQ(flood.callsAfterClose.load(), 0);
    }
}


// Close ends promptly wherever the endpoint's thread is: waiting in a read on a peer that sends nothing, or
// held in a callback while Close begins and the peer's messages keep arriving (the thread must not go back
// to a read that nothing wakes).
TEST_F(PipwynEndpointTest, CloseEndsPromptlyWhereverTheReaderIs) {
    const DWORD kPromptMs = 5000;
    for (bool closeWhileInCallback : {false, true}) {
        SCOPED_TRACE(closeWhileInCallback ? "close while held in a callback, messages arriving"
                                          : "close while the reader waits on a silent peer");
        HoldingListener holder;
        std::string name = UniqueName("close");
        IPC::IPCEndPoint* endpoint = Open(name, &holder);
        ASSERT_NE(endpoint, nullptr);
        HANDLE peer = StartPeer(name, "echo");
        ASSERT_NE(peer, nullptr) << "peer did not start (error " << GetLastError() << ")";
        ASSERT_TRUE(holder.WaitFor([&] { return holder.connects == 1; }));

        long took = -1;
        if (closeWhileInCallback) {
            ASSERT_EQ(endpoint->Send("p", 1), IPC::kSendOk);
            ASSERT_EQ(WaitForSingleObject(holder.held, kWaitMs), WAIT_OBJECT_0);
            BackgroundClose closing(endpoint);
            // Sends succeed (and come back as echoes) until Close has begun; the endpoint stays alive while
            // its thread is held.
            int result = IPC::kSendOk;
            for (int i = 0; i < 100000 && result == IPC::kSendOk; ++i) result = endpoint->Send("p", 1);
            EXPECT_NE(result, IPC::kSendOk);
            SetEvent(holder.release);
            took = closing.Duration(kWaitMs);
        } else {
            took = BackgroundClose(endpoint).Duration(kWaitMs);
        }
        EXPECT_GE(took, 0) << "Close did not return";
        EXPECT_LT(took, static_cast<long>(kPromptMs));
        EXPECT_EQ(WaitForSingleObject(peer, kWaitMs), WAIT_OBJECT_0);  // the peer saw the pipe go
        CloseHandle(peer);
        EXPECT_EQ(holder.refs.load(), 0);
        std::lock_guard<std::mutex> hold(holder.lock);
        for (const std::string& message : holder.messages) EXPECT_EQ(message, "p");
    }
}

}  // namespace
