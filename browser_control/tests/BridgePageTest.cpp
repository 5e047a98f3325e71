// The JavaScript bridge end to end: a page that loads the bridge script, the browser control's real
// ClientHandler, the runtime and the real render process `external`. Host replies reach the page's
// callbacks; calls the host releases unanswered leave nothing pending; and the windows of the running
// control, the runtime and the render process survive the messages any desktop process can send them.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "BrovixBrowserUI.h"
#include "CEF.h"
#include "HostileMessageSweep.h"
#include "JsBridgeMessageWindow.h"
#include "JsMethodContext.h"
#include "PageWindow.h"
#include "SyncChannelKey.h"
#include "SyncSharedState.h"
#include "TestSupport.h"
#include "TextConvert.h"
#include "testing/cef_testing.h"

namespace {

// The page's burst of calls: the unanswered ones and the seven around them. All of them may be waiting for the
// window's thread at once (it may run none of them until the last is queued), so the burst stays within what a
// browser may have waiting, or some would be refused however correct the bridge is.
const int kSilentCalls = 240;
static_assert(kSilentCalls + 7 <= static_cast<int>(kMaxQueuedCallsPerBrowser), "the page's burst is refused in part");

// Each host method answers its parameters the way its name says, then releases its context.
const std::string kBridgePage =
    "<html><head><script src=\"jsbridge.js\"></script></head><body><p id=\"log\"></p><script>"
    "var log = [];"
    "function note(t) { log.push(t); document.getElementById('log').innerText = log.join(','); }"
    "function handlers() { return {success: function (d) { note('success ' + d); },"
    "  fail: function (d) { note('fail ' + d); }, listen: function (d) { note('listen ' + d); }}; }"
    "var shop = Bridge.require('ShopObject');"
    "shop.answer('a', handlers());"
    "shop.refuse('b', handlers());"
    "shop.promise().answer('c').then(function (d) { note('then ' + d); }, function (d) { note('catch ' + d); });"
    "shop.promise().refuse('d').then(function (d) { note('then ' + d); }, function (d) { note('catch ' + d); });"
    "for (var i = 0; i < " +
    std::to_string(kSilentCalls) +
    "; i++) { shop.silent({i: i}, handlers()); }"
    "shop.promise().silent('e').then(function () { note('never'); },"
    "  function (r) { note('ended ' + r.name + ' ' + r.noAnswer); });"
    "shop.promise().blank('f').then(function (d) { note('then [' + d + ']'); });"
    "shop.answer('last', function (d) { note('pending ' + Bridge.pendingCount()); });"
    "</script></body></html>";

const char kExpectedLog[] =
    "listen l:a,success s:a,fail f:b,then s:c,catch f:d,ended BridgeNoAnswer true,then [],pending 0";

class BridgePage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CEF::Startup(nullptr)); }
    void TearDown() override {
        if (m_window) ClosePageWindow(m_window);
    }

    // Opens a window with one browser control (windowless or not) showing the bridge page.
    void Open(bool windowless) {
        const std::wstring folder = TempFolder(L"brovix_bridge_");
        m_url = WritePage(folder, "bridge.html", kBridgePage);
        const std::string layout = windowless ? "bridgeosr" : "bridgewin";
        WriteLayout(folder, layout, "400,300",
                    std::string("{ \"class\": \"BrovixBrowser\", \"name\": \"web\", \"pos\": \"LT|0,0,300,200\"") +
                        (windowless ? ", \"windowless\": \"1\"" : "") + " }");
        ASSERT_NO_FATAL_FAILURE(
            OpenPageWindow(std::wstring(layout.begin(), layout.end()).c_str(), 400, 300, &m_window, &m_control));
        m_control->InjectToJs("ShopObject", &m_shop);
        m_control->LoadUrl(m_url.c_str());
        ASSERT_TRUE(PumpUntil([&] { return m_window->Saw(BrowserNotifyLoadEnd); }, 15000));
    }

    // The page's log once it has reached the expected text (or whatever it holds when that never happens).
    std::string PageLog() {
        std::string log;
        PumpUntil(
            [&] {
                log = m_control->GetElementInnerText("log");
                return log == kExpectedLog;
            },
            15000);
        return log;
    }

    TestObject m_shop{{
        {"answer", false,
         [](IJsMethodContext* c) {
             c->CallbackListen((std::string("l:") + c->GetParams()).c_str());
             c->CallbackSuccess((std::string("s:") + c->GetParams()).c_str());
             ReleaseJsMethodContext(c);
         }},
        {"refuse", false,
         [](IJsMethodContext* c) {
             c->CallbackFail((std::string("f:") + c->GetParams()).c_str());
             ReleaseJsMethodContext(c);
         }},
        {"silent", false, [](IJsMethodContext* c) { ReleaseJsMethodContext(c); }},
        {"blank", false,
         [](IJsMethodContext* c) {
             c->CallbackSuccess("");
             ReleaseJsMethodContext(c);
         }},
    }};
    std::unique_ptr<PageWindow> m_window;
    CBrovixBrowserUI* m_control = nullptr;
    std::wstring m_url;
};

// Success, failure and listener replies of a real ClientHandler reach the page's Bridge callbacks and
// promises, an empty answer included; the calls released unanswered are forgotten by the render process
// and the page script (the page's table is emptied only by the render process ending those calls), without
// a call of their classic callbacks, and the promise call among them is rejected with a reason of its own.
TEST_F(BridgePage, RepliesReachThePageAndUnansweredCallsLeaveNothingPending) {
    Open(false);
    EXPECT_EQ(PageLog(), kExpectedLog);
}

void ExpectSweptSafely(HWND window, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(IsWindow(window));
    HostileSweepResult result = SweepHostileMessages(window);
    EXPECT_GT(result.messagesSent, 2000);
    EXPECT_EQ(result.accessViolations, 0);
    for (const std::string& fault : result.faults) ADD_FAILURE() << fault;
    EXPECT_EQ(result.unanswered, 0);
    EXPECT_TRUE(result.windowAlive);
}

// Every window of the browser control, the runtime and the render process takes the sweep without an
// access violation, and the bridge still works afterwards.
TEST_F(BridgePage, WindowsSurviveHostileMessages) {
    for (bool windowless : {false, true}) {
        SCOPED_TRACE(windowless ? "windowless" : "windowed");
        Open(windowless);
        ASSERT_EQ(PageLog(), kExpectedLog);
        CefRefPtr<CefBrowser> browser = m_control->GetCefBrowser();
        ASSERT_TRUE(browser);

        ExpectSweptSafely(GetJsBridgeMessageWindow(), "bridge message window");
        ExpectSweptSafely(m_window->GetHWND(), "window of the control");
        if (!windowless) ExpectSweptSafely(browser->GetHost()->GetWindowHandle(), "browser window");
        const DWORD renderer = cef_testing_render_process_id(&browser);
        ASSERT_NE(renderer, 0u);
        for (HWND window : WindowsOfProcess(renderer)) {
            // Another process: its faults cannot be counted here, but it must stay and answer.
            HostileSweepResult result = SweepHostileMessages(window);
            EXPECT_EQ(result.unanswered, 0);
        }
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, renderer);
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the render process ended";
        CloseHandle(process);

        // The page still calls the host and hears its replies.
        const int ends = m_window->Count(BrowserNotifyLoadEnd);
        m_control->Refresh();
        ASSERT_TRUE(PumpUntil([&] { return m_window->Count(BrowserNotifyLoadEnd) > ends; }, 15000));
        EXPECT_EQ(PageLog(), kExpectedLog);

        ClosePageWindow(m_window);
    }
}

// The synchronous bridge across render processes: a page's call whose host method still runs when its render
// process crashes, or a host query the crashed process was serving, leaves nothing behind that the next render
// process could take for its own. Every call and query of the next page gets its own answer.
const char kCrashPage[] =
    "<html><head><script src=\"jsbridge.js\"></script></head><body><p id=\"log\"></p><p id=\"mark\">mark</p>"
    "<script>"
    "function note(t) { var e = document.getElementById('log'); e.innerText = e.innerText ? e.innerText + ',' + t : t; "
    "}"
    "function run(round) {"
    "  var shop = Bridge.require('ShopObject');"
    "  note('require ' + (shop && typeof shop.echo === 'function' ? 'ok' : 'null'));"
    "  for (var i = 0; i < 3; i++) note(Bridge.invokeSync('ShopObject', 'echo', round + '.' + i));"
    "}"
    "function hold() { note(Bridge.invokeSync('ShopObject', 'hold', '')); }"
    "function spin() {"
    "  Bridge.invokeSync('ShopObject', 'spinning', '');"
    "  var end = Date.now() + 30000; while (Date.now() < end) {}"
    "}"
    "</script>";

class BridgeCrash : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CEF::Startup(nullptr)); }
    void TearDown() override {
        SetEvent(m_release);
        if (m_window) ClosePageWindow(m_window);
        for (HANDLE event : {m_holding, m_release, m_spinning}) CloseHandle(event);
    }

    void Open() {
        m_folder = TempFolder(L"brovix_crash_");
        WriteLayout(m_folder, "crashwin", "400,300",
                    "{ \"class\": \"BrovixBrowser\", \"name\": \"web\", \"pos\": \"LT|0,0,300,200\" }");
        ASSERT_NO_FATAL_FAILURE(OpenPageWindow(L"crashwin", 400, 300, &m_window, &m_control));
        m_control->InjectToJs("ShopObject", &m_shop);
    }

    // Loads the page (in a new render process after a crash), whose script makes its synchronous calls while it
    // loads, as early as a page can: before the browser side may know the new render process.
    void LoadAndRun(int round) {
        const std::string r = std::to_string(round);
        const std::wstring url = WritePage(m_folder, "crash" + r + ".html",
                                           std::string(kCrashPage) + "<script>run(" + r + ")</script></body></html>");
        const int ends = m_window->Count(BrowserNotifyLoadEnd);
        m_control->LoadUrl(url.c_str());
        ASSERT_TRUE(PumpUntil([&] { return m_window->Count(BrowserNotifyLoadEnd) > ends; }, 15000));
        const std::string expected = "require ok,echo:" + r + ".0,echo:" + r + ".1,echo:" + r + ".2";
        std::string log;
        PumpUntil(
            [&] {
                log = m_control->GetElementInnerText("log");
                return log == expected;
            },
            10000);
        EXPECT_EQ(log, expected);
        EXPECT_STREQ(m_control->GetElementInnerText("mark"), "mark");
        EXPECT_STREQ(m_control->GetElementInnerHtml("mark"), "mark");
        EXPECT_FALSE(m_control->HaveSelection());
    }

    // Ends the page's render process as a crash would and waits until it is gone.
    void Crash() {
        CefRefPtr<CefBrowser> browser = m_control->GetCefBrowser();
        ASSERT_TRUE(browser);
        const DWORD renderer = cef_testing_render_process_id(&browser);
        ASSERT_NE(renderer, 0u);
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, renderer);
        ASSERT_NE(process, nullptr);
        cef_testing_crash_render_process(&browser);
        EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, 10000));
        CloseHandle(process);
        // Navigated only once the runtime knows: a navigation before goes to the ended process.
        EXPECT_TRUE(PumpUntil([&] { return cef_testing_render_process_gone(&browser); }, 10000));
    }

    // The page's synchronous call waits for a host method that is still running when its render process
    // crashes; the method returns after the crash.
    void CrashWithPageCallInFlight() {
        m_control->ExecuteJavaScript("hold()");
        ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(m_holding, 0) == WAIT_OBJECT_0; }, 10000));
        ASSERT_NO_FATAL_FAILURE(Crash());
        SetEvent(m_release);
    }

    // A host query waits for the page (busy in a script) when its render process crashes.
    void CrashWithHostQueryInFlight() {
        m_control->ExecuteJavaScript("spin()");
        ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(m_spinning, 0) == WAIT_OBJECT_0; }, 10000));
        CBrovixBrowserUI* control = m_control;
        std::string answer = "<none>";
        std::thread query([&] { answer = control->GetElementInnerText("mark"); });
        // In flight once it holds the channel's turn.
        const bool asked = PumpUntil([&] { return TurnOwner() != 0; }, 10000);
        EXPECT_TRUE(asked);
        ASSERT_NO_FATAL_FAILURE(Crash());
        query.join();
        EXPECT_EQ(answer, "");
    }

    // The recorded holder of the turn of the control's channel (0: free).
    LONG64 TurnOwner() {
        CefRefPtr<CefBrowser> browser = m_control->GetCefBrowser();
        if (!browser) return 0;
        const std::wstring name = L"sync_state_name_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                  std::to_wstring(browser->GetIdentifier()) + L"_" +
                                  Utf8ToWide(BrowserProcessChannelKey());
        HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
        if (!mapping) return 0;
        auto* state =
            static_cast<const SyncSharedState*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(SyncSharedState)));
        const LONG64 owner = state ? state->turnOwner : 0;
        if (state) UnmapViewOfFile(state);
        CloseHandle(mapping);
        return owner;
    }

    HANDLE m_holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE m_release = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE m_spinning = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    TestObject m_shop{{
        {"echo", false, [](IJsMethodContext* c) { c->SetResult((std::string("echo:") + c->GetParams()).c_str()); }},
        {"hold", false,
         [this](IJsMethodContext* c) {
             SetEvent(m_holding);
             WaitForSingleObject(m_release, 20000);
             ResetEvent(m_holding);
             c->SetResult("held");
         }},
        {"spinning", false,
         [this](IJsMethodContext* c) {
             SetEvent(m_spinning);
             c->SetResult("");
         }},
    }};
    std::unique_ptr<PageWindow> m_window;
    CBrovixBrowserUI* m_control = nullptr;
    std::wstring m_folder;
};

// Twenty crashes, the page's call and the host's query in flight by turns; every call and query of the page
// loaded next, in a new render process, gets its own answer.
TEST_F(BridgeCrash, TheNextRenderProcessGetsItsOwnAnswersAfterACrashMidExchange) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(LoadAndRun(0));
    for (int round = 1; round <= 20; ++round) {
        const bool pageCall = round % 2 == 1;
        SCOPED_TRACE(std::string("round ") + std::to_string(round) + (pageCall ? ": page call" : ": host query"));
        ResetEvent(m_spinning);
        if (pageCall)
            ASSERT_NO_FATAL_FAILURE(CrashWithPageCallInFlight());
        else
            ASSERT_NO_FATAL_FAILURE(CrashWithHostQueryInFlight());
        ASSERT_NO_FATAL_FAILURE(LoadAndRun(round));
        if (HasFailure()) break;
    }
}

}  // namespace
