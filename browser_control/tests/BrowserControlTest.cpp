// The browser control in an Orvane window, driven through recording fakes of the runtime's browser:
// notifications, navigation, policies, off-screen frames, input and the page-facing operations.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BrowserControlFakes.h"
#include "BrovixBrowserUI.h"
#include "BrovixBrowserUIEx.h"
#include "CEF.h"
#include "ClientHandlerRegistry.h"
#include "JsNativeObj.h"
#include "OsrInputFlags.h"
#include "ScriptLiteral.h"
#include "SyncChannel.h"
#include "SyncServing.h"
#include "sync_channel/tests/AcknowledgingListener.h"
#include "sync_channel/tests/PeerProgram.h"
#include "SystemUrlOpener.h"
#include "TestSupport.h"
#include "duktape.h"
#include "testing/cef_testing.h"
#include "include/cef_request.h"

namespace {

// Whether the calling thread is one of the runtime's: handing an address to the system blocks for as long as
// the system's program likes, which none of them may wait for.
bool OnARuntimeThread() { return CefCurrentlyOn(TID_UI) || CefCurrentlyOn(TID_IO) || CefCurrentlyOn(TID_FILE); }

// What the test's controls handed to the system, in order (guarded by g_systemUrlsLock).
std::mutex g_systemUrlsLock;
std::vector<std::wstring> g_systemUrls;

void RecordSystemUrl(const std::wstring& url) {
    std::lock_guard<std::mutex> guard(g_systemUrlsLock);
    g_systemUrls.push_back(OnARuntimeThread() ? L"[on a runtime thread] " + url : url);
}

// The addresses handed to the system once there are count of them (at most 5 s later).
std::vector<std::wstring> SystemUrls(size_t count) {
    const DWORD start = GetTickCount();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(g_systemUrlsLock);
            if (g_systemUrls.size() >= count || GetTickCount() - start > 5000) return g_systemUrls;
        }
        Sleep(1);
    }
}

void ClearSystemUrls() {
    std::lock_guard<std::mutex> guard(g_systemUrlsLock);
    g_systemUrls.clear();
}

// The control with its runtime-side operations reachable from the test (which plays the runtime); what it
// would hand to the system is recorded instead.

class TestControl : public CBrovixBrowserUI {
public:
    explicit TestControl(SystemOpener openWithSystem = &RecordSystemUrl) : CBrovixBrowserUI(openWithSystem) {}

    using CBrovixBrowserUI::GetScreenPoint;
    using CBrovixBrowserUI::MessageFilter;
    using CBrovixBrowserUI::OnAfterCreated;
    using CBrovixBrowserUI::OnBeforeContextMenu;
    using CBrovixBrowserUI::OnBeforePopup;
    using CBrovixBrowserUI::OnGetJsNativeObj;
    using CBrovixBrowserUI::OnLoadEnd;
    using CBrovixBrowserUI::OnLoadError;
    using CBrovixBrowserUI::OnLoadingStateChange;
    using CBrovixBrowserUI::OnLoadStart;
    using CBrovixBrowserUI::OnPaint;
    using CBrovixBrowserUI::Render;
};

class TestControlEx : public CBrovixBrowserUIEx {
public:
    using CBrovixBrowserUIEx::OnBeforeBrowse;
};

struct Notice {
    WPARAM code;
    DWORD thread;
    std::string data;  // the record behind lParam, read during the call
};

// Orvane window of the tests; records the browser notifications it receives. Test thread.
class NoticeWindow : public CWindowUI {
public:
    NoticeWindow() {
        SetWindowClassName(
            (L"BrovixControlTest" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++s_count))
                .c_str());
    }
    bool OnNotify(TEventUI* event) override {
        if (event->type != WM_USER) return CWindowUI::OnNotify(event);
        Notice notice{event->wParam, GetCurrentThreadId(), ""};
        if (event->wParam == BrowserNotifyLoadingState) {
            const unsigned char* state = reinterpret_cast<const unsigned char*>(event->lParam);
            notice.data = std::to_string(state[0]) + std::to_string(state[1]) + std::to_string(state[2]);
        } else if (event->wParam == BrowserNotifyContextMenu) {
            const POINT* point = reinterpret_cast<const POINT*>(event->lParam);
            notice.data = std::to_string(point->x) + "," + std::to_string(point->y);
        } else {
            notice.data = std::to_string(static_cast<long long>(event->lParam));
        }
        std::lock_guard<std::mutex> guard(lock);
        notices.push_back(notice);
        return true;
    }
    std::vector<Notice> Notices() {
        std::lock_guard<std::mutex> guard(lock);
        return notices;
    }
    std::mutex lock;
    std::vector<Notice> notices;
    static int s_count;
};
int NoticeWindow::s_count = 0;

// Runs fn on a thread of its own (as the runtime's UI thread would) while this thread serves its messages.
void RunOnRuntimeThread(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fn();
        done = true;
    });
    DWORD start = GetTickCount();
    while (!done && GetTickCount() - start < 5000) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    worker.join();
}

// Asks the control about a pop-up of browser on the runtime's IO thread, as the runtime does, and lets the
// UI thread run what the control carried there; true when the control cancelled it. info and client are what
// the control filled in.
bool AskPopup(TestControl* control, RecordingBrowser* browser, const char* target,
              cef_window_open_disposition_t disposition, CefWindowInfo& info, CefRefPtr<CefClient>& client) {
    CefBrowserSettings settings;
    bool noScript = false;
    bool cancelled = false;
    EXPECT_TRUE(RunOnCefThread(TID_IO, [&] {
        cancelled = control->OnBeforePopup(browser, browser->Frame().get(), target, "", disposition, true,
                                           CefPopupFeatures(), info, client, settings, &noScript);
    }));
    EXPECT_TRUE(RunOnCefThread(TID_UI, [] {}));
    return cancelled;
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class BrowserControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool layoutWritten = false;
        std::wstring folder = TempFolder(L"brovix_control_");
        if (!layoutWritten) {
            std::ofstream layout(std::string(folder.begin(), folder.end()) + "controltest.json");
            layout << R"({ "window": { "size": "400,300", "title": "t" },
                          "root": { "class": "Container", "name": "root" } })";
            layoutWritten = true;
            GetUIRes()->AddSkinFolder(folder.c_str(), 5);
        }
        window.reset(new NoticeWindow());
        ASSERT_NE(window->Create(nullptr, L"controltest", 0, 0, 400, 300), nullptr);
    }
    void TearDown() override {
        if (window && window->GetHWND()) DestroyWindow(window->GetHWND());
        Pump();
        window.reset();
    }
    // A control placed at x, y, w, h in the window.
    TestControl* AddControl(int x, int y, int w, int h, bool windowless,
                            void (*openWithSystem)(const std::wstring&) = &RecordSystemUrl) {
        TestControl* control = new TestControl(openWithSystem);
        control->SetAttribute(L"pos", (L"LT|" + std::to_wstring(x) + L"," + std::to_wstring(y) + L"," +
                                       std::to_wstring(w) + L"," + std::to_wstring(h))
                                          .c_str());
        control->SetAttribute(L"WindowLess", windowless ? L"1" : L"0");
        EXPECT_TRUE(window->GetRoot()->Add(control));
        window->Relayout();
        return control;
    }
    CefRefPtr<RecordingBrowser> Attach(TestControl* control, HWND browserWindow = nullptr) {
        CefRefPtr<RecordingBrowser> browser = new RecordingBrowser(&log, 7, browserWindow);
        RunOnRuntimeThread([&] { control->OnAfterCreated(browser.get()); });
        return browser;
    }
    std::unique_ptr<NoticeWindow> window;
    CallLog log;
};

TEST_F(BrowserControlTest, ReportsBrowserEventsToTheOwnerOnTheWindowThread) {
    TestControl* control = AddControl(10, 40, 200, 100, false);
    CefRefPtr<RecordingBrowser> browser = Attach(control);
    CefRefPtr<RecordingFrame> frame = browser->Frame();
    frame->SetUrl("http://shop.test/");
    RunOnRuntimeThread([&] {
        control->OnLoadingStateChange(browser.get(), true, false, true);
        control->OnLoadStart(browser.get(), frame.get());
        control->OnLoadEnd(browser.get(), frame.get(), 200);
        control->OnLoadError(browser.get(), frame.get(), ERR_ABORTED, "", "");
        control->OnLoadError(browser.get(), frame.get(), ERR_CONNECTION_REFUSED, "", "");
        control->OnLoadError(browser.get(), frame.get(), ERR_UNKNOWN_URL_SCHEME, "", "");
        frame->SetUrl("spotify:track:1");
        control->OnLoadError(browser.get(), frame.get(), ERR_UNKNOWN_URL_SCHEME, "", "");
    });
    struct Expected {
        WPARAM code;
        const char* data;
    } expected[] = {{BrowserNotifyCreated, "0"},      {BrowserNotifyLoadingState, "101"},
                    {BrowserNotifyLoadStart, "0"},    {BrowserNotifyLoadEnd, "200"},
                    {BrowserNotifyLoadError, "-102"}, {BrowserNotifyLoadError, "-302"}};
    std::vector<Notice> notices = window->Notices();
    ASSERT_EQ(notices.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < notices.size(); ++i) {
        EXPECT_EQ(notices[i].code, expected[i].code) << i;
        EXPECT_EQ(notices[i].data, expected[i].data) << i;
        EXPECT_EQ(notices[i].thread, GetCurrentThreadId()) << i;
    }
}

TEST_F(BrowserControlTest, OperationsBeforeAndAfterTheBrowserIsAttached) {
    TestControl* control = AddControl(10, 40, 200, 100, false);
    EXPECT_FALSE(control->CanGoBack());
    EXPECT_FALSE(control->CanForward());
    EXPECT_TRUE(control->IsLoading());
    EXPECT_EQ(control->GetZoomLevel(), 0.0);  // the runtime's default
    EXPECT_STREQ(control->GetURL(), L"");
    EXPECT_FALSE(control->GetCefBrowser());
    EXPECT_FALSE(control->SetElementInnerHtml("a", "b"));
    EXPECT_FALSE(control->HaveSelection());
    control->LoadUrl(nullptr);

    CefRefPtr<RecordingBrowser> browser = Attach(control);
    browser->Frame()->SetUrl("http://shop.test/a");
    EXPECT_TRUE(control->CanGoBack());
    EXPECT_FALSE(control->IsLoading());
    // The zoom level is the one the control set: the runtime tells it on its UI thread only, not on this one.
    EXPECT_EQ(control->GetZoomLevel(), 0.0);
    control->SetZoomLevel(2.5);
    EXPECT_EQ(control->GetZoomLevel(), 2.5);
    EXPECT_STREQ(control->GetURL(), L"http://shop.test/a");
    EXPECT_TRUE(control->GetCefBrowser()->IsSame(browser.get()));
    log.Clear();
    control->GoBack();
    control->Forward();
    control->Refresh();
    control->ResfreshWithOutCache();
    control->Stop();
    control->LoadUrl(L"http://shop.test/b");
    control->LoadStringW(L"<p>x</p>", L"http://shop.test/c");
    control->SelectAll();
    control->ExecuteJavaScript(nullptr);
    control->ExecuteJavaScript("f()");
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"back", "forward", "reload", "reloadnocache", "stop", "load:http://shop.test/b",
                                        "loadstring:<p>x</p>@http://shop.test/c", "selectall", "script:f()||0"}));
}

TEST_F(BrowserControlTest, WindowedBrowserTakesTheControlsRectangleAndVisibility) {
    TestControl* control = AddControl(10, 40, 200, 100, false);
    HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, window->GetHWND(), nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    control->SetVisible(false);  // hidden before the browser arrives
    Attach(control, child);
    Pump();
    RECT rect = RectInWindow(child, window->GetHWND());
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.right, 210);
    EXPECT_EQ(rect.bottom, 140);
    EXPECT_EQ(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE, 0);
    control->SetVisible(true);
    Pump();
    EXPECT_NE(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_TRUE(log.Lines().empty() || log.Lines().back() != "resized");  // a windowed browser is placed, not resized
}

// Placing or showing the browser's window again with nothing to change asks nothing of it (each request is a
// message to the runtime's UI thread); whether something changes is judged from the window itself, so a window
// that was moved or hidden behind the control's back is put right.
TEST_F(BrowserControlTest, WindowedBrowserIsPlacedAndShownOnlyWhenSomethingChanges) {
    struct Case {
        const char* name;
        std::function<void(HWND)> meanwhile;  // done to the window behind the control's back
        bool placed;                          // the window is asked to move or show
    };
    const Case cases[] = {
        {"nothing changed", [](HWND) {}, false},
        {"moved", [](HWND child) { SetWindowPos(child, nullptr, 0, 0, 5, 5, SWP_NOZORDER | SWP_NOACTIVATE); }, true},
        {"hidden", [](HWND child) { ShowWindow(child, SW_HIDE); }, true},
    };
    for (const Case& c : cases) {
        TestControl* control = AddControl(10, 40, 200, 100, false);
        HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, window->GetHWND(), nullptr,
                                     nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        Attach(control, child);
        Pump();
        c.meanwhile(child);
        static int changes = 0;
        static WNDPROC original = nullptr;
        changes = 0;
        original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                if (m == WM_WINDOWPOSCHANGING || m == WM_SHOWWINDOW) ++changes;
                return CallWindowProcW(original, w, m, wp, lp);
            })));
        RECT same = control->GetRect();
        control->SetRect(same);
        control->SetVisible(true);
        Pump();
        SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        EXPECT_EQ(changes > 0, c.placed) << c.name;
        RECT rect = RectInWindow(child, window->GetHWND());
        EXPECT_EQ(rect.left, 10) << c.name;
        EXPECT_EQ(rect.top, 40) << c.name;
        EXPECT_EQ(rect.right, 210) << c.name;
        EXPECT_EQ(rect.bottom, 140) << c.name;
        EXPECT_NE(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE, 0) << c.name;
    }
}

TEST_F(BrowserControlTest, WindowlessAttributeDecidesHowTheBrowserIsPlaced) {
    struct Case {
        const wchar_t* value;
        bool windowless;
    } cases[] = {{L"1", true},  {L"2", true},    {L"-1", true}, {L"  3x", true},
                 {L"0", false}, {L"abc", false}, {L"", false}};
    for (const Case& c : cases) {
        TestControl* control = AddControl(0, 0, 50, 50, false);
        control->SetAttribute(L"WINDOWLESS", c.value);
        log.Clear();
        Attach(control);
        std::vector<std::string> lines = log.Lines();
        bool resized = !lines.empty() && lines.back() == "resized";
        EXPECT_EQ(resized, c.windowless) << std::string(c.value, c.value + wcslen(c.value));
    }
}

TEST_F(BrowserControlTest, DisabledContextMenuIsEmptiedAndReportedInWindowCoordinates) {
    TestControl* control = AddControl(10, 40, 200, 100, false);
    CefRefPtr<RecordingBrowser> browser = Attach(control);
    for (bool enabled : {true, false}) {
        control->EnableContextMenu(enabled);
        CefRefPtr<CountingMenu> menu = new CountingMenu(3);
        RunOnRuntimeThread([&] {
            control->OnBeforeContextMenu(browser.get(), browser->Frame().get(), new PointMenuParams(5, 7), menu.get());
        });
        EXPECT_EQ(menu->GetCount(), enabled ? 3 : 0);
    }
    std::vector<Notice> notices = window->Notices();
    ASSERT_EQ(notices.back().code, BrowserNotifyContextMenu);
    EXPECT_EQ(notices.back().data, "15,47");
    EXPECT_EQ(notices.size(), 2u);  // created, then the one menu that was emptied
}

TEST_F(BrowserControlTest, PopupsFollowTheNewWindowAndNativeWebFlags) {
    TestControl* control = AddControl(10, 40, 200, 100, false);
    CefRefPtr<RecordingBrowser> browser = Attach(control);
    struct Case {
        bool newWindow, nativeWeb;
        const char* target;
        bool cancelled;
        const char* logged;     // what the control's own browser was told, "" for nothing
        const wchar_t* system;  // what went to the system's handler, null for nothing
    } cases[] = {
        {false, false, "http://pay.test/1", true, "load:http://pay.test/1", nullptr},
        {false, true, "file:///c:/x.exe", true, "load:file:///c:/x.exe", nullptr},
        {true, false, "http://pay.test/2", true, "", L"http://pay.test/2"},
        {true, false, "HTTPS://pay.test/3", true, "", L"HTTPS://pay.test/3"},
        {true, false, "file:///c:/windows/system32/calc.exe", true, "", nullptr},
        {true, false, "javascript:alert(1)", true, "", nullptr},
        {true, false, "httpx://pay.test/", true, "", nullptr},
        {true, false, "mailto:a@b.test", true, "", nullptr},
        {true, false, "\\\\server\\share\\http://x", true, "", nullptr},
    };
    for (const Case& c : cases) {
        control->SetEnableNewWindow(c.newWindow);
        control->SetEnableNativeWeb(c.nativeWeb);
        log.Clear();
        ClearSystemUrls();
        CefWindowInfo info;
        CefRefPtr<CefClient> client;
        EXPECT_EQ(AskPopup(control, browser.get(), c.target, WOD_NEW_FOREGROUND_TAB, info, client), c.cancelled)
            << c.target;
        std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(lines.empty() ? "" : lines.front(), c.logged) << c.target;
        if (c.system)
            EXPECT_EQ(SystemUrls(1), std::vector<std::wstring>{c.system}) << c.target;
        else
            EXPECT_TRUE(SystemUrls(0).empty()) << c.target;
        EXPECT_FALSE(client) << c.target;
    }

    // Both flags on: a native pop-up, placed at the window's corner only when both sizes are set.
    control->SetEnableNewWindow(true);
    control->SetEnableNativeWeb(true);
    RECT screen;
    GetWindowRect(window->GetHWND(), &screen);
    struct Size {
        int width, height;
        bool placed;
    } sizes[] = {{980, 630, true}, {980, 0, false}};
    for (const Size& s : sizes) {
        control->SetPopUpWindowInfo(s.width, s.height);
        CefWindowInfo info;
        info.x = 1;
        info.y = 2;
        info.width = 3;
        info.height = 4;
        CefRefPtr<CefClient> client;
        EXPECT_FALSE(AskPopup(control, browser.get(), "http://pay.test/", WOD_NEW_POPUP, info, client));
        EXPECT_TRUE(client);
        if (s.placed) {
            EXPECT_EQ(info.x, screen.left);
            EXPECT_EQ(info.y, screen.top);
            EXPECT_EQ(info.width, 980);
            EXPECT_EQ(info.height, 630);
            EXPECT_EQ(info.parent_window, window->GetHWND());
        } else {
            EXPECT_EQ(info.x, 1);
            EXPECT_EQ(info.y, 2);
            EXPECT_EQ(info.width, 3);
            EXPECT_EQ(info.height, 4);
        }
    }
}

// A recording browser that, once armed, is let go of on the runtime's UI thread only when the test allows: that
// thread waits inside the release (holding none of the control's locks) until then. Any thread.
class HeldReleaseBrowser : public RecordingBrowser {
public:
    explicit HeldReleaseBrowser(CallLog* log)
        : RecordingBrowser(log, 8),
          held(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~HeldReleaseBrowser() override {
        CloseHandle(held);
        CloseHandle(release);
    }
    bool Release() const override {
        if (CefCurrentlyOn(TID_UI) && armed.exchange(false)) {
            SetEvent(held);
            WaitForSingleObject(release, 10000);
        }
        return RecordingBrowser::Release();
    }
    mutable std::atomic<bool> armed{false};
    HANDLE held;
    HANDLE release;
};

// A pop-up loaded in place goes to the browser the control shows, and only to it: a control without one (it let
// go of it, or the runtime dropped its creation) never has a browser created for it on a runtime thread, even when
// it lets go of its browser while the pop-up's load is under way on the UI thread.
TEST_F(BrowserControlTest, APopupLoadedInPlaceNeverCreatesABrowser) {
    enum class State { LetGo, CreationDropped, LetGoWhileLoading };
    const struct Case {
        const char* name;
        State state;
    } cases[] = {
        {"let go of its browser", State::LetGo},
        {"its creation dropped", State::CreationDropped},
        {"let go of its browser during the load", State::LetGoWhileLoading},
    };
    for (const Case& c : cases) {
        TestControl* control = AddControl(0, 0, 50, 50, false);
        TestControl* blank = AddControl(60, 0, 50, 50, false);  // never had a browser
        CefRefPtr<HeldReleaseBrowser> browser = new HeldReleaseBrowser(&log);
        if (c.state == State::CreationDropped) {
            cef_testing_drop_next_creation();
            control->LoadUrl(L"http://shop.test/");
            EXPECT_TRUE(RunOnCefThread(TID_UI, [] {}));  // the runtime has dropped it
        } else {
            RunOnRuntimeThread([&] { control->OnAfterCreated(browser.get()); });
        }
        if (c.state == State::LetGo) *control = *blank;
        control->SetEnableNewWindow(false);
        const size_t pending = ClientHandlerRegistry::CreationsPending();

        // The UI thread takes the pop-up's work only once the browser's release is armed.
        HANDLE uiRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_TRUE(CefPostTask(TID_UI, new ClosureTask([uiRelease] { WaitForSingleObject(uiRelease, 10000); })));
        EXPECT_TRUE(RunOnCefThread(TID_IO, [&] {
            CefWindowInfo info;
            CefRefPtr<CefClient> client;
            CefBrowserSettings settings;
            bool noScript = false;
            EXPECT_TRUE(control->OnBeforePopup(browser.get(), browser->Frame().get(), "http://pay.test/1", "",
                                               WOD_NEW_FOREGROUND_TAB, true, CefPopupFeatures(), info, client, settings,
                                               &noScript));
        }));
        if (c.state == State::LetGoWhileLoading) browser->armed = true;
        SetEvent(uiRelease);
        if (c.state == State::LetGoWhileLoading) {
            EXPECT_EQ(WaitForSingleObject(browser->held, 10000), static_cast<DWORD>(WAIT_OBJECT_0)) << c.name;
            *control = *blank;
            SetEvent(browser->release);
        }
        // Twice: whatever the pop-up's work queued for the UI thread (a creation) runs before the second.
        EXPECT_TRUE(RunOnCefThread(TID_UI, [] {}));
        EXPECT_TRUE(RunOnCefThread(TID_UI, [] {}));
        EXPECT_FALSE(control->GetCefBrowser()) << c.name << ": a browser was created for the pop-up";
        EXPECT_EQ(ClientHandlerRegistry::CreationsPending(), pending) << c.name << ": a browser creation was asked";
        CloseHandle(uiRelease);
    }
}

// A system handler that is held (as a hung default browser holds it) until the test lets it go; at most 30 s.
HANDLE g_openerEntered = nullptr;
HANDLE g_openerRelease = nullptr;
std::atomic<bool> g_openerOnARuntimeThread{false};
std::atomic<bool> g_openerReturned{false};
void HeldSystemOpener(const std::wstring&) {
    g_openerOnARuntimeThread = OnARuntimeThread();
    SetEvent(g_openerEntered);
    WaitForSingleObject(g_openerRelease, 30000);
    g_openerReturned = true;
}

// Handing a pop-up to the system takes as long as the system's program likes: while it hangs, the runtime's
// threads go on with their work, and the control's window goes away without waiting for it.
TEST_F(BrowserControlTest, APopupWithTheSystemHoldsUpNoRuntimeThreadNorTheWindow) {
    g_openerEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_openerRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_openerReturned = false;
    TestControl* control = AddControl(0, 0, 10, 10, false, &HeldSystemOpener);
    control->SetEnableNewWindow(true);
    control->SetEnableNativeWeb(false);
    EXPECT_TRUE(RunOnCefThread(TID_IO, [&] {
        CefWindowInfo info;
        CefRefPtr<CefClient> client;
        CefBrowserSettings settings;
        bool noScript = false;
        EXPECT_TRUE(control->OnBeforePopup(nullptr, nullptr, "http://pay.test/", "", WOD_NEW_POPUP, true,
                                           CefPopupFeatures(), info, client, settings, &noScript));
    }));
    ASSERT_EQ(WaitForSingleObject(g_openerEntered, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_FALSE(g_openerOnARuntimeThread.load()) << "the system's program was waited for on a runtime thread";
    EXPECT_TRUE(RunOnCefThread(
        TID_UI, [] {}, 5000))
        << "the UI thread waits for the system's program";
    EXPECT_TRUE(RunOnCefThread(
        TID_IO, [] {}, 5000))
        << "the IO thread waits for the system's program";
    DestroyWindow(window->GetHWND());
    const bool waitedForTheSystem = g_openerReturned.load();
    SetEvent(g_openerRelease);
    EXPECT_FALSE(waitedForTheSystem) << "the window's destruction waited for the system's program";
    const DWORD start = GetTickCount();
    while (!g_openerReturned && GetTickCount() - start < 10000) Sleep(1);
    EXPECT_TRUE(g_openerReturned.load());
    CloseHandle(g_openerEntered);
    CloseHandle(g_openerRelease);
}

// A page can ask for pop-ups without end, and each hung system program keeps its thread: past a few at once the
// addresses are dropped, so a page cannot use up the threads (and the address space) of the game's process.
// Once those end, addresses go to the system again.
HANDLE g_hungRelease = nullptr;
std::atomic<int> g_hungEntered{0};
void HangingOpener(const std::wstring& /*url*/) {
    ++g_hungEntered;
    WaitForSingleObject(g_hungRelease, 20000);
    --g_hungEntered;
}

TEST(BrowserControlUrl, OnlyAFewSystemProgramsAtOnce) {
    g_hungRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int started = 0;
    for (int i = 0; i < 2 * kMostSystemOpenersAtOnce; ++i)
        started += OpenOnThreadOfItsOwn(HangingOpener, L"http://popup.test/") ? 1 : 0;
    EXPECT_EQ(started, kMostSystemOpenersAtOnce);
    ASSERT_TRUE(PumpUntil([] { return g_hungEntered == kMostSystemOpenersAtOnce; }, 5000));
    SetEvent(g_hungRelease);
    ASSERT_TRUE(PumpUntil([] { return g_hungEntered == 0; }, 5000));
    // The threads count as running until their last act: the next address may have to wait for that.
    EXPECT_TRUE(PumpUntil([] { return OpenOnThreadOfItsOwn(HangingOpener, L"http://popup.test/"); }, 5000));
    CloseHandle(g_hungRelease);
}

TEST(BrowserControlUrl, OnlyWebSchemesGoToTheSystem) {
    struct Case {
        const wchar_t* url;
        bool web;
    } cases[] = {{L"http://a.test/", true},
                 {L"https://a.test/x?y", true},
                 {L"HtTpS://a.test", true},
                 {L"file:///c:/a", false},
                 {L"ftp://a.test", false},
                 {L"http", false},
                 {L":http://a", false},
                 {L"1http://a", false},
                 {L"ht tp://a", false},
                 {L"http://a.test/\r\nx", false},
                 {L"", false},
                 {L"c:\\http:\\x", false}};
    for (const Case& c : cases) EXPECT_EQ(IsWebUrl(c.url), c.web) << std::wstring(c.url).size();
}

// Pixel of the window's bitmap (window coordinates) without alpha.
DWORD PixelAt(CWindowUI* window, int x, int y) {
    DibObj* dib = window->GetDibObj();
    const DWORD* pixels = reinterpret_cast<const DWORD*>(dib->GetBits());
    return pixels[y * dib->GetWidth() + x] & 0x00FFFFFF;
}

// A frame of one colour with a box of another.
struct Frame {
    int width, height;
    std::vector<DWORD> pixels;
    Frame(int w, int h, DWORD colour) : width(w), height(h), pixels(static_cast<size_t>(w) * h, colour) {}
    void Box(int x, int y, int w, int h, DWORD colour) {
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) pixels[static_cast<size_t>(r) * width + c] = colour;
    }
};

TEST_F(BrowserControlTest, OffscreenFramesEndUpInTheWindowBitmap) {
    TestControl* control = AddControl(100, 50, 200, 100, true);
    CefRefPtr<RecordingBrowser> browser = Attach(control);
    control->SetAttribute(L"bkcolor", L"#000000");
    window->Invalidate();
    Pump();
    ASSERT_NE(window->GetDibObj(), nullptr);
    const DWORD before = PixelAt(window.get(), 99, 49);

    Frame first(200, 100, 0x0000FF);
    first.Box(10, 10, 20, 20, 0x00FF00);
    std::vector<CefRect> small = {CefRect(0, 0, 10, 10)};
    RunOnRuntimeThread([&] { control->OnPaint(browser.get(), PET_VIEW, small, first.pixels.data(), 200, 100); });
    // The first frame is copied whole, but only its dirty part is drawn now; Render redraws the rest.
    EXPECT_EQ(PixelAt(window.get(), 100, 50), 0x0000FFu);
    RECT all = {0, 0, 400, 300};
    control->SetInternVisible(true);
    IRenderDC dc(window->GetDibObj());
    control->Render(&dc, all);
    EXPECT_EQ(PixelAt(window.get(), 115, 65), 0x00FF00u);
    EXPECT_EQ(PixelAt(window.get(), 299, 149), 0x0000FFu);
    EXPECT_EQ(PixelAt(window.get(), 99, 49), before);  // nothing outside the control
    EXPECT_EQ(PixelAt(window.get(), 300, 150), PixelAt(window.get(), 301, 151));

    // A later frame: only dirty rectangles, each clipped; one wholly outside the frame skips itself only.
    Frame second(200, 100, 0xFF0000);
    std::vector<CefRect> dirty = {CefRect(-500, -500, 10, 10), CefRect(190, 90, 50, 50), CefRect(0, 0, 5, 5)};
    RunOnRuntimeThread([&] { control->OnPaint(browser.get(), PET_VIEW, dirty, second.pixels.data(), 200, 100); });
    EXPECT_EQ(PixelAt(window.get(), 100, 50), 0xFF0000u);
    EXPECT_EQ(PixelAt(window.get(), 299, 149), 0xFF0000u);
    EXPECT_EQ(PixelAt(window.get(), 115, 65), 0x00FF00u);  // not dirty: kept
    EXPECT_EQ(PixelAt(window.get(), 300, 150), PixelAt(window.get(), 301, 151));

    // A frame of another size (the control was resized) is copied whole.
    Frame resized(50, 40, 0x123456);
    std::vector<CefRect> corner = {CefRect(0, 0, 50, 40)};
    RunOnRuntimeThread([&] { control->OnPaint(browser.get(), PET_VIEW, corner, resized.pixels.data(), 50, 40); });
    EXPECT_EQ(PixelAt(window.get(), 149, 89), 0x123456u);

    // A frame record from anyone but the control's own hand-over is ignored.
    Frame forged(50, 40, 0xABCDEF);
    OsrPaintRecord record = {0, &corner, forged.pixels.data(), 50, 40};
    SendMessageW(window->GetHWND(), WM_OSR_PAINT, reinterpret_cast<WPARAM>(&record), 0);
    EXPECT_EQ(PixelAt(window.get(), 100, 50), 0x123456u);
}

TEST_F(BrowserControlTest, TwoOffscreenControlsEachTakeTheirOwnFrames) {
    TestControl* left = AddControl(0, 0, 100, 100, true);
    TestControl* right = AddControl(200, 0, 100, 100, true);
    CefRefPtr<RecordingBrowser> leftBrowser = Attach(left);
    CefRefPtr<RecordingBrowser> rightBrowser = Attach(right);
    Frame red(100, 100, 0xFF0000), blue(100, 100, 0x0000FF);
    std::vector<CefRect> full = {CefRect(0, 0, 100, 100)};
    RunOnRuntimeThread([&] { right->OnPaint(rightBrowser.get(), PET_VIEW, full, blue.pixels.data(), 100, 100); });
    RunOnRuntimeThread([&] { left->OnPaint(leftBrowser.get(), PET_VIEW, full, red.pixels.data(), 100, 100); });
    EXPECT_EQ(PixelAt(window.get(), 50, 50), 0xFF0000u);
    EXPECT_EQ(PixelAt(window.get(), 250, 50), 0x0000FFu);
}

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

TEST_F(BrowserControlTest, MouseButtonsReachThePageWithCapture) {
    TestControl* control = AddControl(100, 50, 200, 100, true);
    Attach(control);
    HWND hwnd = window->GetHWND();
    struct Step {
        UINT message;
        LPARAM point;
        const char* logged;  // "" for nothing
        int captured;        // the window holds the capture afterwards (1/0), -1: Orvane's own business
    } steps[] = {
        {WM_LBUTTONDOWN, At(120, 70), "down:0 20,20 flags 16 count 1", true},
        {WM_LBUTTONUP, At(10, 10), "up:0 -90,-40 flags 0 count 1", false},  // outside, but the control held it
        {WM_LBUTTONUP, At(10, 10), "", false},                              // outside, no capture: nothing
        {WM_RBUTTONDOWN, At(130, 80), "down:2 30,30 flags 16 count 1", true},
        {WM_RBUTTONUP, At(130, 80), "up:2 30,30 flags 0 count 1", false},
        {WM_LBUTTONDBLCLK, At(130, 80), "", -1},
        {WM_MBUTTONDOWN, At(10, 10), "", -1},  // outside: not for the page
    };
    for (const Step& s : steps) {
        log.Clear();
        SendMessageW(hwnd, s.message, MK_LBUTTON, s.point);
        std::vector<std::string> lines = log.Lines();
        std::string clicks;
        for (const std::string& line : lines)
            if (line.rfind("down:", 0) == 0 || line.rfind("up:", 0) == 0) clicks = line;
        EXPECT_EQ(clicks, s.logged) << s.message;
        if (s.captured >= 0) {
            EXPECT_EQ(GetCapture() == hwnd, s.captured == 1) << s.message;
        }
    }
}

// Each button's release reaches the page only after its press was captured by the control; losing the capture
// (to another window, or a cancelled mode) forgets every press, so no release is sent for them later.
TEST_F(BrowserControlTest, CaptureIsHeldPerButtonAndForgottenWhenLost) {
    TestControl* control = AddControl(100, 50, 200, 100, true);
    Attach(control);
    HWND hwnd = window->GetHWND();
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    const UINT kTakeCapture = 0;  // another window of this thread takes the capture
    struct Step {
        UINT message;
        LPARAM point;
        const char* logged;  // the page's click or capture-loss event, "" for none
        int captured;        // the window holds the capture afterwards (1/0), -1: not checked
    } steps[] = {
        {WM_LBUTTONDOWN, At(120, 70), "down:0 20,20 flags 16 count 1", 1},
        {kTakeCapture, 0, "capturelost", 0},
        {WM_LBUTTONUP, At(10, 10), "", -1},   // its press went with the capture
        {WM_RBUTTONUP, At(130, 80), "", -1},  // inside, but the page never saw the press
        {WM_LBUTTONDOWN, At(120, 70), "down:0 20,20 flags 16 count 1", 1},
        {WM_RBUTTONDOWN, At(130, 80), "down:2 30,30 flags 16 count 1", 1},
        {WM_RBUTTONUP, At(10, 10), "up:2 -90,-40 flags 0 count 1", 1},  // the left button is still down
        {WM_LBUTTONUP, At(10, 10), "up:0 -90,-40 flags 0 count 1", 0},
        {WM_MBUTTONDOWN, At(120, 70), "down:1 20,20 flags 16 count 1", 1},
        {WM_CANCELMODE, 0, "capturelost", -1},
        {WM_MBUTTONUP, At(120, 70), "", -1},
    };
    int index = 0;
    for (const Step& s : steps) {
        log.Clear();
        if (s.message == kTakeCapture)
            SetCapture(other);
        else
            SendMessageW(hwnd, s.message, MK_LBUTTON, s.point);
        std::string events;
        for (const std::string& line : log.Lines())
            if (line.rfind("down:", 0) == 0 || line.rfind("up:", 0) == 0 || line == "capturelost") events = line;
        EXPECT_EQ(events, s.logged) << "step " << index;
        if (s.captured >= 0) {
            EXPECT_EQ(GetCapture() == hwnd, s.captured == 1) << "step " << index;
        }
        ++index;
    }
    ReleaseCapture();
    DestroyWindow(other);
}

// Key state of the flags tests: which keys are down (high bit) or toggled (low bit).
std::vector<int> g_downKeys;
SHORT WINAPI FakeKeyState(int key) {
    for (int down : g_downKeys)
        if (down == key) return static_cast<SHORT>(0x8000);
    return 0;
}

TEST(BrowserControlInput, KeyFlagsFollowTheKeyTable) {
    const LPARAM extended = 0x01000000;
    struct Case {
        WPARAM key;
        LPARAM data;
        std::vector<int> down;
        int flags;
    } cases[] = {
        {VK_RETURN, extended, {}, EVENTFLAG_IS_KEY_PAD},
        {VK_RETURN, 0, {}, 0},
        {VK_LEFT, 0, {}, EVENTFLAG_IS_KEY_PAD},
        {VK_LEFT, extended, {}, 0},
        {VK_DELETE, 0, {}, EVENTFLAG_IS_KEY_PAD},
        {VK_NUMPAD5, 0, {}, EVENTFLAG_IS_KEY_PAD},
        {VK_SEPARATOR, 0, {}, 0},
        {VK_CONTROL, extended, {VK_CONTROL, VK_RCONTROL}, EVENTFLAG_CONTROL_DOWN | EVENTFLAG_IS_RIGHT},
        {VK_SHIFT, 0, {VK_SHIFT, VK_LSHIFT}, EVENTFLAG_SHIFT_DOWN | EVENTFLAG_IS_LEFT},
        {VK_MENU, 0, {VK_MENU, VK_RMENU}, EVENTFLAG_ALT_DOWN | EVENTFLAG_IS_RIGHT},
        {VK_F4, 0, {VK_MENU}, EVENTFLAG_ALT_DOWN},
        {VK_LWIN, 0, {}, EVENTFLAG_IS_LEFT},
        {VK_RWIN, 0, {}, EVENTFLAG_IS_RIGHT},
        {'A', 0, {}, 0},
    };
    for (const Case& c : cases) {
        g_downKeys = c.down;
        EXPECT_EQ(KeyEventFlags(c.key, c.data, &FakeKeyState), c.flags) << c.key;
    }
    g_downKeys = {VK_MENU};
    EXPECT_EQ(MouseEventFlags(MK_CONTROL | MK_SHIFT | MK_LBUTTON | MK_MBUTTON | MK_RBUTTON, &FakeKeyState),
              EVENTFLAG_CONTROL_DOWN | EVENTFLAG_SHIFT_DOWN | EVENTFLAG_ALT_DOWN | EVENTFLAG_LEFT_MOUSE_BUTTON |
                  EVENTFLAG_MIDDLE_MOUSE_BUTTON | EVENTFLAG_RIGHT_MOUSE_BUTTON);
    g_downKeys.clear();
}

TEST_F(BrowserControlTest, KeysReachThePageOnlyWhenTheControlHasTheFocus) {
    TestControl* control = AddControl(100, 50, 200, 100, true);
    Attach(control);
    bool handled = false;
    control->MessageFilter(WM_KEYDOWN, 'A', 0, handled);
    EXPECT_TRUE(log.Lines().empty() || log.Lines().back().rfind("key:", 0) != 0);
    control->SetFocus();
    log.Clear();
    control->MessageFilter(WM_SYSKEYDOWN, VK_F4, 0x003E0001, handled);
    control->MessageFilter(WM_CHAR, 'a', 0, handled);
    std::vector<std::string> keys;
    for (const std::string& line : log.Lines())
        if (line.rfind("key:", 0) == 0) keys.push_back(line.substr(0, line.find(" flags")));
    EXPECT_EQ(keys, (std::vector<std::string>{"key:0 code 115 sys 1", "key:3 code 97 sys 0"}));
    EXPECT_FALSE(handled);
}

TEST_F(BrowserControlTest, ScreenPointAddsTheControlAndWindowOrigins) {
    TestControl* control = AddControl(100, 50, 200, 100, true);
    POINT origin = {0, 0};
    ClientToScreen(window->GetHWND(), &origin);
    int x = 0, y = 0;
    EXPECT_TRUE(control->GetScreenPoint(nullptr, 0, 0, x, y));
    EXPECT_EQ(x, origin.x + 100);
    EXPECT_EQ(y, origin.y + 50);
}

class NamedObject : public JsNativeObj {
public:
    void OnCreateJsNativeObj() override {}
};

TEST_F(BrowserControlTest, HostObjectsAreFoundByTheirNames) {
    TestControl* control = AddControl(0, 0, 10, 10, false);
    NamedObject x, y, shop;
    control->InjectToJs("a", &x);
    control->InjectToJs("a", &y);
    control->InjectToJs("ShopObject", &shop);
    control->InjectToJs("sys", &shop);
    control->InjectToJs(nullptr, &x);
    control->InjectToJs("b", nullptr);
    EXPECT_EQ(control->OnGetJsNativeObj("a"), &y);
    EXPECT_EQ(control->OnGetJsNativeObj("b"), nullptr);
    EXPECT_EQ(control->OnGetJsNativeObj(nullptr), nullptr);
    control->UnInjectToJs(&shop);  // the first in byte order goes
    EXPECT_EQ(control->OnGetJsNativeObj("ShopObject"), nullptr);
    EXPECT_EQ(control->OnGetJsNativeObj("sys"), &shop);
    control->UnInjectToJs(nullptr);
    control->UnInjectToJs(&shop);
    EXPECT_EQ(control->OnGetJsNativeObj("sys"), nullptr);
    control->UnInjectAllToJs();
    EXPECT_EQ(control->OnGetJsNativeObj("a"), nullptr);
}

// The page's look-ups of host objects (IPC thread, bridge window's thread) and the host's changes of them
// (window's thread) share the control's table: while a look-up of another thread holds the table, each kind
// of change waits, and the look-up still gives the object it found.
TEST(HostObjectTable, ChangesWaitForALookupOfAnotherThread) {
    NamedObject shop, other;
    HANDLE inLookup = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> holdLookups{false};
    HostObjectTable table([&] {
        if (!holdLookups) return;
        SetEvent(inLookup);
        WaitForSingleObject(release, 10000);
    });
    const struct Change {
        const char* what;
        std::function<void()> run;
    } changes[] = {
        {"Add", [&] { table.Add("a", &other); }},
        {"RemoveFirst", [&] { table.RemoveFirst(&shop); }},
        {"Clear", [&] { table.Clear(); }},
        {"Replace", [&] { table.Replace(HostObjectTable::Entries()); }},
    };
    for (const Change& change : changes) {
        table.Clear();
        table.Add("ShopObject", &shop);
        HANDLE changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ResetEvent(inLookup);
        ResetEvent(release);
        holdLookups = true;
        JsNativeObj* found = nullptr;
        std::thread lookup([&] { found = table.Find("ShopObject"); });
        const bool held = WaitForSingleObject(inLookup, 10000) == WAIT_OBJECT_0;
        EXPECT_TRUE(held) << change.what;
        std::thread changer([&] {
            change.run();
            SetEvent(changed);
        });
        if (held) {
            EXPECT_EQ(WaitForSingleObject(changed, 500), static_cast<DWORD>(WAIT_TIMEOUT))
                << change.what << " changed the table while a look-up of another thread held it";
        }
        holdLookups = false;
        SetEvent(release);
        lookup.join();
        changer.join();
        EXPECT_EQ(found, &shop) << change.what;
        CloseHandle(changed);
    }
    CloseHandle(inLookup);
    CloseHandle(release);
}

// Evaluates the script in a page-like context whose document has one element with the given id; returns
// the element's properties as "innerHTML|innerText" (or "none" when the element was not looked up).
std::string RunElementScript(const std::string& script, const std::string& id) {
    duk_context* ctx = duk_create_heap_default();
    duk_push_string(ctx, id.c_str());
    duk_put_global_string(ctx, "elementId");
    duk_peval_string_noresult(ctx,
                              "var el={innerHTML:'',innerText:''};var document={getElementById:function(i){"
                              "return i===elementId?el:null;}};");
    std::string result = "error";
    if (duk_peval_string(ctx, script.c_str()) == 0) {
        duk_pop(ctx);
        duk_peval_string(ctx, "el.innerHTML+'|'+el.innerText");
        result = duk_safe_to_string(ctx, -1);
    }
    duk_destroy_heap(ctx);
    return result;
}

TEST_F(BrowserControlTest, ElementTextIsSetExactlyAsGiven) {
    TestControl* control = AddControl(0, 0, 10, 10, false);
    CefRefPtr<RecordingBrowser> browser = Attach(control);
    struct Case {
        const char* id;
        const char* text;
        bool html;
    } cases[] = {
        {"title", "say \"hi\" \\ back\nslash\r\tend", false},
        {"title", "</script><b>x</b>'; alert(1); '", true},
        {"ti\"tle",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c\x01",
         false},
        {"\\\");throw 1;(\"", "x", true},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_TRUE(c.html ? control->SetElementInnerHtml(c.id, c.text) : control->SetElementInnerText(c.id, c.text));
        std::vector<std::string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        std::string script = lines[0].substr(7, lines[0].rfind("||0") - 7);  // "script:" ... "||0"
        std::string expected = c.html ? std::string(c.text) + "|" : "|" + std::string(c.text);
        EXPECT_EQ(RunElementScript(script, c.id), expected) << c.id;
        EXPECT_EQ(RunElementScript(script, "other"), "|") << c.id;  // another element is not touched
    }
}

TEST(BrowserControlScript, LiteralsEvaluateToTheirText) {
    const char* texts[] = {"", "plain", "\"", "\\", "\n\r\t", "\x1f\x7f", "\xE2\x80\xA8\xE2\x80\xA9", "\xE4\xB8\xAD"};
    duk_context* ctx = duk_create_heap_default();
    for (const char* text : texts) {
        std::string literal = ToJsStringLiteral(text);
        EXPECT_EQ(literal.find('\n'), std::string::npos);
        ASSERT_EQ(duk_peval_string(ctx, literal.c_str()), 0) << literal;
        EXPECT_EQ(std::string(duk_get_string(ctx, -1)), text) << literal;
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
}

TEST_F(BrowserControlTest, QueriesWithoutAnswerKeepTheirBuffers) {
    TestControl* control = AddControl(0, 0, 10, 10, false);
    // No browser: constant empty text.
    EXPECT_STREQ(control->GetElementInnerHtml("a"), "");
    EXPECT_STREQ(control->GetSelectionText(), "");
    EXPECT_FALSE(control->HaveSelection());
    // A browser without a channel to its page: the same.
    Attach(control);
    EXPECT_STREQ(control->GetElementInnerText("a"), "");
    EXPECT_STREQ(control->GetSelectionHtml(), "");
    EXPECT_FALSE(control->HaveSelection());
}

// Debug text of this process, caught where OutputDebugString hands it to a debugger (an exception the
// system raises and handles itself). Any thread; installed for the recorder's life.
class DebugTextRecorder {
public:
    DebugTextRecorder() {
        s_self = this;
        m_handler = AddVectoredExceptionHandler(1, &DebugTextRecorder::Handle);
    }
    ~DebugTextRecorder() {
        RemoveVectoredExceptionHandler(m_handler);
        s_self = nullptr;
    }
    bool Saw(const std::string& text) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_text.find(text) != std::string::npos;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_text.clear();
    }

private:
    static LONG CALLBACK Handle(EXCEPTION_POINTERS* info) {
        const EXCEPTION_RECORD* record = info->ExceptionRecord;
        DebugTextRecorder* self = s_self;
        if (!self || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
        std::string text;
        if (record->ExceptionCode == 0x40010006) {  // DBG_PRINTEXCEPTION_C
            text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        } else if (record->ExceptionCode == 0x4001000A) {  // DBG_PRINTEXCEPTION_WIDE_C
            for (const wchar_t* c = reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]); *c; ++c)
                text += static_cast<char>(*c);
        } else {
            return EXCEPTION_CONTINUE_SEARCH;
        }
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_text += text;
        return EXCEPTION_CONTINUE_SEARCH;
    }
    static DebugTextRecorder* s_self;
    PVOID m_handler;
    std::mutex m_lock;
    std::string m_text;
};
DebugTextRecorder* DebugTextRecorder::s_self = nullptr;

// The text queries over a real channel to a render side (the channel tests' peer) that answers, takes a query
// without answering it, or runs on past the query's bound. Each control keeps its own result buffers: the same
// pointer on every call of one operation of that control, untouched by another control's queries. A query that
// gets no answer keeps its return value (the emptied buffer when the page refused, the constant empty text
// otherwise) and logs which of "refused", "timed out" and "not sent" it was.
TEST_F(BrowserControlTest, TextQueriesHaveBuffersPerControlAndLogWhyTheyGotNoAnswer) {
    DebugTextRecorder debugText;
    const int browserId = NextBrowserId();
    const std::wstring pid = std::to_wstring(GetCurrentProcessId()), id = std::to_wstring(browserId);
    HANDLE pageRunsOn = CreateEventW(nullptr, TRUE, FALSE, (L"sync_test_release_" + pid + L"_" + id).c_str());
    AcknowledgingListener listener;
    ASSERT_NE(CreateSyncChannel(browserId, static_cast<int>(GetCurrentProcessId()), &listener), nullptr);
    const HANDLE peer = StartPeerProgram(TestProgramFolder(), L"sync_channel_test_peer.exe", browserId, "serve");
    ASSERT_NE(peer, nullptr);

    TestControl* a = AddControl(0, 0, 10, 10, false);
    TestControl* b = AddControl(0, 20, 10, 10, false);
    CefRefPtr<RecordingBrowser> page = new RecordingBrowser(&log, browserId);
    RunOnRuntimeThread([&] {
        a->OnAfterCreated(page.get());
        b->OnAfterCreated(page.get());
    });
    const char* textA = a->GetElementInnerText("one");
    EXPECT_STREQ(textA, "6:one");
    const char* textB = b->GetElementInnerText("two");
    EXPECT_STREQ(textB, "6:two");
    EXPECT_NE(textB, textA);
    EXPECT_STREQ(textA, "6:one") << "another control's query changed this control's result";
    EXPECT_EQ(a->GetElementInnerText("three"), textA);
    EXPECT_STREQ(textA, "6:three");
    const char* markupA = a->GetElementInnerHtml("five");
    EXPECT_STREQ(markupA, "5:five");

    // Refused: the page took the query and answered nothing; the buffer is emptied.
    debugText.Clear();
    EXPECT_EQ(a->GetElementInnerText("silent"), textA);
    EXPECT_STREQ(textA, "");
    EXPECT_TRUE(
        debugText.Saw("CBrovixBrowserUI::GetElementInnerText: browser " + std::to_string(browserId) + ": refused"));
    // Timed out: the page's script runs on past the bound; the constant empty text, the buffer as it was.
    debugText.Clear();
    const char* stalled = a->GetElementInnerHtml("stall");
    EXPECT_STREQ(stalled, "");
    EXPECT_NE(stalled, markupA);
    EXPECT_STREQ(markupA, "5:five");
    EXPECT_TRUE(
        debugText.Saw("CBrovixBrowserUI::GetElementInnerHtml: browser " + std::to_string(browserId) + ": timed out"));
    SetEvent(pageRunsOn);
    EXPECT_EQ(a->GetElementInnerText("quit"), textA);
    EXPECT_STREQ(textA, "bye");
    EXPECT_EQ(WaitForSingleObject(peer, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD peerCode = 0xFFFF;
    GetExitCodeProcess(peer, &peerCode);
    EXPECT_EQ(peerCode, 0u);
    DestroySyncChannel(browserId);
    // Not sent: the page's channel is gone; the constant empty text, the buffer as it was.
    debugText.Clear();
    const char* unsent = b->GetSelectionText();
    EXPECT_STREQ(unsent, "");
    EXPECT_TRUE(
        debugText.Saw("CBrovixBrowserUI::GetSelectionText: browser " + std::to_string(browserId) + ": not sent"));
    EXPECT_STREQ(textB, "6:two");

    TerminateProcess(peer, 99);  // normally ended already
    CloseHandle(peer);
    CloseHandle(pageRunsOn);
}

TEST_F(BrowserControlTest, DestroyedControlClosesItsBrowserAndHearsNoMore) {
    TestControl* control = AddControl(0, 0, 10, 10, false);
    CefRefPtr<RecordingBrowser> browser = Attach(control);
    log.Clear();
    control->OnDestroy();
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"close:1"});
    EXPECT_FALSE(control->GetCefBrowser());
    // A browser reported after the control was destroyed is closed at once.
    log.Clear();
    CefRefPtr<RecordingBrowser> late = new RecordingBrowser(&log, 8);
    control->AttachBrowser(late.get());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"close:1"});
    EXPECT_FALSE(control->GetCefBrowser());
}

TEST_F(BrowserControlTest, ExtendedControlAsksItsCallbackBeforeBrowsing) {
    TestControlEx control;
    EXPECT_STREQ(control.GetClassNameW(), L"BrovixBrowserEx");
    CefRefPtr<CefRequest> request = CefRequest::Create();
    ASSERT_TRUE(request);
    request->SetURL("http://blocked.test/");
    EXPECT_FALSE(control.OnBeforeBrowse(nullptr, nullptr, request, false));
    control.SetBeforeBrowseCallBack([](const wchar_t* url) { return std::wstring(url) == L"http://blocked.test/"; });
    EXPECT_TRUE(control.OnBeforeBrowse(nullptr, nullptr, request, false));
    request->SetURL("http://open.test/");
    EXPECT_FALSE(control.OnBeforeBrowse(nullptr, nullptr, request, true));
}

class RuntimeEnvironment : public ::testing::Environment {
public:
    void TearDown() override { CEF::Shutdown(); }
};
const auto* g_runtime = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment());

}  // namespace
