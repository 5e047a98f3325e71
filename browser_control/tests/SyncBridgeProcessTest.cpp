// Synchronous bridge calls from a second process (the test renderer) over the real channel and Pipwyn.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "protocol/BridgeMessages.h"
#include "ClientHandler.h"
#include "SyncChannel.h"
#include "SyncChannelKey.h"
#include "SyncChannelRegistry.h"
#include "TestSupport.h"
#include "TextConvert.h"

namespace {

struct SyncCase {
    const char* what;
    std::string request;  // type, then the strings, tab-separated
    std::string answer;   // "[text]" or "none"
};

// Runs the test renderer with the requests against the browser and returns one answer per line; `how` tells
// how the renderer ended (for failure messages).
// The renderer gets the channel's name key; `startedAs` is told its process id, as the runtime's message does.
std::vector<std::string> RunRenderer(int browserId, const std::string& key, const std::function<void(DWORD)>& startedAs,
                                     const std::vector<SyncCase>& cases, std::string& how) {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder(exe);
    folder.erase(folder.find_last_of(L'\\') + 1);
    std::wstring requestFile = folder + L"brovix_sync_requests_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    {
        std::ofstream out(WideToUtf8(requestFile), std::ios::binary);
        for (const SyncCase& c : cases) out << c.request << "\n";
    }
    std::wstring command = L"\"" + folder + L"brovix_test_renderer.exe\" " + std::to_wstring(GetCurrentProcessId()) +
                           L" " + std::to_wstring(browserId) + L" \"" + requestFile + L"\" " +
                           std::wstring(key.begin(), key.end());

    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    std::vector<std::string> lines;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return lines;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    how = started ? "" : "the renderer did not start (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(writeEnd);
    if (started) {
        startedAs(pi.dwProcessId);
        // Bounded: a renderer that hangs is killed, which also ends the read below.
        if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 3);
        std::string output;
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0) output.append(buffer, read);
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        how = "the renderer ended with code " + std::to_string(code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(readEnd);
    DeleteFileW(requestFile.c_str());
    return lines;
}

// The fixture's handler, whose destruction the test can hold (at most 10 s). Test thread; owned by its references.
class HoldableHandler : public ClientHandler {
public:
    explicit HoldableHandler(ClientHandlerDelegate* delegate) : ClientHandler(delegate) {}
    ~HoldableHandler() override {
        if (!m_entered) return;
        SetEvent(m_entered);
        WaitForSingleObject(m_release, 10000);
    }
    // Before the last reference goes.
    void HoldDestruction(HANDLE entered, HANDLE release) {
        m_entered = entered;
        m_release = release;
    }

private:
    HANDLE m_entered = nullptr;
    HANDLE m_release = nullptr;
};

class SyncBridgeProcess : public ::testing::Test {
protected:
    void SetUp() override {
        delegate.objects["ShopObject"] = &object;
        delegate.objects["HoldObject"] = &holdObject;
        handler = new HoldableHandler(&delegate);
        // A browser id of its own per test, as the runtime gives: a channel's named objects are made exclusively,
        // and an ended channel may leave one open (its peer event) for a call still in flight.
        static int nextId = 0;
        browser = new FakeBrowser(4000 + static_cast<int>(GetCurrentProcessId() % 1000) * 10 + nextId++);
        ASSERT_TRUE(RunOnCefThread(TID_UI, [&] { handler->OnAfterCreated(browser.get()); }));
    }
    void TearDown() override {
        SetEvent(holdRelease);
        if (handler) RunOnCefThread(TID_UI, [&] { handler->OnBeforeClose(browser.get()); });
        EXPECT_TRUE(PumpUntil([] { return !ClientHandler::ChannelsEnding(); }, 10000));
        CloseHandle(holdEntered);
        CloseHandle(holdRelease);
    }

    void Expect(const std::vector<SyncCase>& cases) {
        std::string how;
        SyncChannel* channel = SyncChannelRegistry::Find(browser->GetIdentifier());
        ASSERT_NE(channel, nullptr);
        std::vector<std::string> answers = RunRenderer(
            browser->GetIdentifier(), BrowserProcessChannelKey(), [this](DWORD pid) { NameRenderer(pid); }, cases, how);
        ASSERT_EQ(answers.size(), cases.size()) << how;
        for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i], cases[i].answer) << cases[i].what;
    }

    // What the runtime's message from the render process does.
    void NameRenderer(DWORD pid) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kJsBridgeChannelPeerMessageName);
        message->GetArgumentList()->SetInt(0, static_cast<int>(pid));
        RunOnCefThread(TID_UI, [&] { handler->OnProcessMessageReceived(browser.get(), PID_RENDERER, message); });
    }

    std::atomic<DWORD> methodThread{0};
    TestObject object{{
        {"echo", false,
         [this](IJsMethodContext* c) {
             methodThread = GetCurrentThreadId();
             c->SetResult((std::string("echo:") + c->GetParams()).c_str());
         }},
        {"silent", true, [](IJsMethodContext* c) { c->CallbackSuccess("nowhere"); }},
        {"throws", false,
         [](IJsMethodContext* c) {
             c->SetResult("partial");
             throw std::runtime_error("x");
         }},
    }};
    // "hold" keeps the IPC thread in the method until the test releases it.
    TestObject holdObject{{
        {"hold", false,
         [this](IJsMethodContext* c) {
             SetEvent(holdEntered);
             WaitForSingleObject(holdRelease, 20000);
             c->SetResult("held");
         }},
    }};
    HANDLE holdEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE holdRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    RecordingDelegate delegate;
    CefRefPtr<ClientHandler> handler;
    CefRefPtr<FakeBrowser> browser;
};

TEST_F(SyncBridgeProcess, RequestsAreAnsweredOnTheIpcThread) {
    const std::string large(3000, 'x');  // larger than the initial block: the block grows
    Expect({
        {"invoke before require", "2\tShopObject\techo\tp", "[]"},
        {"require", "1\tShopObject", "[echo:1;silent:0;throws:1;]"},
        {"require unknown object", "1\tNobody", "none"},
        {"invoke", "2\tShopObject\techo\t{\"a\":\"\xe4\xb8\xad\"}", "[echo:{\"a\":\"\xe4\xb8\xad\"}]"},
        {"invoke unknown method", "2\tShopObject\tnope\t", "[]"},
        {"invoke unknown object", "2\tNobody\techo\t", "none"},
        {"method that sets no result", "2\tShopObject\tsilent\t", "[]"},
        {"throwing method", "2\tShopObject\tthrows\t", "[partial]"},
        {"print log", "3\tfrom page", "none"},
        {"large payload", "2\tShopObject\techo\t" + large, "[echo:" + large + "]"},
        {"after growth", "2\tShopObject\techo\tsmall", "[echo:small]"},
    });
    EXPECT_EQ(object.createCount, 1);
    EXPECT_NE(methodThread, 0u);
    EXPECT_NE(methodThread, GetCurrentThreadId());
    std::vector<std::string> events = delegate.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "log:from page"), events.end());
    EXPECT_TRUE(browser->Sent().empty());  // the synchronous method's CallbackSuccess sent nothing
}

// The browser closes while a page's synchronous call runs a host method that waits for something else (here the
// test; in the shop, the host's thread, which may be the one waiting for the close): OnBeforeClose returns at
// once, and the channel ends once the call has returned. The channel's end holds the handler's last reference
// (the test let go of its own): the channel counts as ending until the handler's clean-up is over too (held
// here), which the runtime's shutdown waits for.
TEST_F(SyncBridgeProcess, ClosingWaitsForNoCallInFlight) {
    std::string how;
    std::vector<std::string> answers;
    SyncChannel* channel = SyncChannelRegistry::Find(browser->GetIdentifier());
    ASSERT_NE(channel, nullptr);
    const std::string key = BrowserProcessChannelKey();
    std::thread renderer([&] {
        answers = RunRenderer(
            browser->GetIdentifier(), key, [this](DWORD pid) { NameRenderer(pid); },
            {{"require", "1\tHoldObject", ""}, {"hold", "2\tHoldObject\thold\t", ""}}, how);
    });
    const bool entered = WaitForSingleObject(holdEntered, 20000) == WAIT_OBJECT_0;
    EXPECT_TRUE(entered) << how;
    const DWORD start = GetTickCount();
    const bool closed = entered && RunOnCefThread(
                                       TID_UI, [&] { handler->OnBeforeClose(browser.get()); }, 5000);
    EXPECT_TRUE(closed) << "OnBeforeClose waited for the call in flight";
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_EQ(SyncChannelRegistry::Find(browser->GetIdentifier()), nullptr);
    HANDLE destroying = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE destroyRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    static_cast<HoldableHandler*>(handler.get())->HoldDestruction(destroying, destroyRelease);
    handler = nullptr;
    SetEvent(holdRelease);
    EXPECT_EQ(WaitForSingleObject(destroying, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(ClientHandler::ChannelsEnding()) << "the channel counted as ended before its handler was gone";
    SetEvent(destroyRelease);
    renderer.join();
    EXPECT_TRUE(PumpUntil([] { return !ClientHandler::ChannelsEnding(); }, 10000));
    CloseHandle(destroying);
    CloseHandle(destroyRelease);
    EXPECT_EQ(answers.size(), 2u) << how;
}

TEST_F(SyncBridgeProcess, WithoutDelegateNothingIsAnswered) {
    handler->DetachDelegate();
    Expect({{"require", "1\tShopObject", "none"}, {"invoke", "2\tShopObject\techo\tp", "none"}});
    EXPECT_EQ(object.createCount, 0);
}

}  // namespace
