// The JavaScript bridge end to end: a page that loads the bridge script, the browser control's real
// ClientHandler, the runtime and the real render process `external`. Host replies reach the page's
// callbacks; calls the host releases unanswered leave nothing pending; and the windows of the running
// control, the runtime and the render process survive the messages any desktop process can send them.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "BrovixBrowserUI.h"
#include "CEF.h"
#include "HostileMessageSweep.h"
#include "JsBridgeMessageWindow.h"
#include "JsMethodContext.h"
#include "PageWindow.h"
#include "TestSupport.h"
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

}  // namespace
