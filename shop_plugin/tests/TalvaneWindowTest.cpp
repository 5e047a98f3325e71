// The shop window and the error window in the test's own process: placement, commands, the watch, and the
// page object's methods called as the bridge calls them (on the window's thread and from another thread).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ErrorTipDlg.h"
#include "HeapAllocations.h"
#include "HostileMessageSweep.h"
#include "JsMethodContext.h"
#include "LaunchParams.h"
#include "MainDlg.h"
#include "Orvane.h"
#include "ProcessWatch.h"
#include "ShopJson.h"
#include "TestFolder.h"

namespace {

// A synchronous call from the page: parameters only; counts the replies (the shop sends none).
class PageCall : public IJsMethodContext {
public:
    explicit PageCall(std::string params) : m_params(std::move(params)) {}
    const char* GetParams() override { return m_params.c_str(); }
    void SetResult(const char*) override { ++replies; }
    void CallbackSuccess(const char*) override { ++replies; }
    void CallbackFail(const char*) override { ++replies; }
    void CallbackListen(const char*) override { ++replies; }
    bool IsAsync() override { return false; }
    int replies = 0;

private:
    std::string m_params;
};

// Runs the thread's messages until WM_QUIT (its code in code) or the time is up.
bool PumpUntilQuit(DWORD timeoutMs, int* code = nullptr) {
    const DWORD end = GetTickCount() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                if (code) *code = static_cast<int>(msg.wParam);
                return true;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const DWORD now = GetTickCount();
        if (static_cast<int>(end - now) <= 0) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
    }
}

void PumpFor(DWORD ms) {
    int code = 0;
    ASSERT_FALSE(PumpUntilQuit(ms, &code)) << "unexpected quit " << code;
}

bool SendCommand(HWND window, const std::string& text, ULONG_PTR id = kShopCopyDataId) {
    COPYDATASTRUCT data = {};
    data.dwData = id;
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = const_cast<char*>(text.data());
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) >= 0;
}

RECT WindowRect(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

// Whether the window is being dragged: with the left button alone, one of two moves a pixel apart moves
// it (a drag moves it by the distance from the anchor). The window goes back where it was after each move.
bool Drags(HWND window) {
    bool moved = false;
    for (int x : {1000, 1001}) {
        const RECT before = WindowRect(window);
        SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 0));
        if (SameRect(before, WindowRect(window))) continue;
        moved = true;
        MoveWindow(window, before.left, before.top, before.right - before.left, before.bottom - before.top, FALSE);
    }
    return moved;
}

// Runs work on another thread (it sends to this thread's windows) and this thread's messages until the
// work is done or the time is up.
void PumpWhile(const std::function<void()>& work, DWORD timeoutMs) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread thread([&] {
        work();
        SetEvent(done);
    });
    const DWORD end = GetTickCount() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const DWORD now = GetTickCount();
        if (static_cast<int>(end - now) <= 0) break;
        if (MsgWaitForMultipleObjects(1, &done, FALSE, end - now, QS_ALLINPUT) == WAIT_OBJECT_0) break;
    }
    thread.join();
    CloseHandle(done);
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// The windows of this thread whose classes belong to the UI library or to this program (the plug-in's
// code), message-only windows included.
std::vector<HWND> OwnWindows() {
    const HMODULE modules[] = {GetModuleHandleW(L"Orvane.dll"), GetModuleHandleW(nullptr)};
    std::vector<HWND> all;
    EnumThreadWindows(GetCurrentThreadId(), &CollectWindow, reinterpret_cast<LPARAM>(&all));
    for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window;
         window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
        if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) all.push_back(window);
    }
    std::vector<HWND> own;
    for (HWND window : all) {
        const HMODULE module = reinterpret_cast<HMODULE>(GetClassLongPtrW(window, GCLP_HMODULE));
        for (HMODULE candidate : modules) {
            if (candidate && module == candidate) own.push_back(window);
        }
    }
    return own;
}

// The game's main window stand-in and the launch parameters of a shop for this process.
class ShopWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring bin = TestProgramFolder();
        GetUIRes()->AddSkinFolder((bin + L"framework\\").c_str(), 0);
        GetUIRes()->AddSkinFolder((bin + L"demoskin\\").c_str(), 1);
        m_game = CreateWindowExW(0, L"STATIC", L"game", WS_POPUP | WS_VISIBLE, 100, 100, 800, 600, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(nullptr, m_game);
        m_pid = PidToText(GetCurrentProcessId());
        StartParams(m_pid);
    }
    void TearDown() override {
        delete m_shop;
        delete m_tip;
        DestroyWindow(m_game);
        LaunchParams::DestroyInstance();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void StartParams(const std::wstring& pid, const std::wstring& extra = L"") {
        LaunchParams::DestroyInstance();
        const std::wstring line =
            L"|/retcode,0|/processid," + pid + L"|/mainhwnd," + std::to_wstring(reinterpret_cast<INT_PTR>(m_game)) +
            L"|/encryptstr,SECRET%2BPAYLOAD|/shopurl,https://shop.test/?s={signcode}&a={vyr-app-id}&t={signcode}" +
            extra;
        LaunchParams::Instance()->Parse(line.c_str());
    }
    CMainDlg* OpenShop() {
        m_shop = new CMainDlg();
        EXPECT_NE(nullptr, m_shop->Create(nullptr, L"main", 0, 0, 0, 0));
        m_shop->ShowWindow(SW_SHOW);
        return m_shop;
    }
    CErrorTipDlg* OpenTip(const std::wstring& retcode) {
        m_tip = new CErrorTipDlg();
        EXPECT_NE(nullptr, m_tip->Create(nullptr, L"NormalTipDlg", 0, 0, 0, 0));
        m_tip->ShowErrorCode(retcode);
        return m_tip;
    }
    void Call(void (CMainDlg::*method)(IJsMethodContext*), const std::string& params) {
        PageCall call(params);
        (m_shop->*method)(&call);
        EXPECT_EQ(0, call.replies);
    }

    HWND m_game = nullptr;
    std::wstring m_pid;
    CMainDlg* m_shop = nullptr;
    CErrorTipDlg* m_tip = nullptr;
};

TEST_F(ShopWindowTest, OpensAtTheGameWindowCornerWithItsClassName) {
    CMainDlg* shop = OpenShop();
    wchar_t className[256] = {};
    GetClassNameW(shop->GetHWND(), className, 256);
    EXPECT_EQ(L"QVOrvShopWndClass-" + m_pid, className);
    const RECT rect = WindowRect(shop->GetHWND());
    EXPECT_EQ(100, rect.left);
    EXPECT_EQ(100, rect.top);
    EXPECT_EQ(600, rect.right - rect.left);
    EXPECT_EQ(600, rect.bottom - rect.top);
    PumpFor(700);  // the watch finds this process and keeps the shop
}

TEST_F(ShopWindowTest, UrlTemplateGetsThePayloadAndTheApplicationId) {
    OpenShop();
    EXPECT_EQ(L"https://shop.test/?s=SECRET%2BPAYLOAD&a=3f6c2a9e-8b41-4d57-a0e3-1c9d7b5f2e86&t=SECRET%2BPAYLOAD",
              ShopPageUrl());
}

TEST_F(ShopWindowTest, WatchEndsTheShopWhenTheGameProcessIsGone) {
    StartParams(L"0" + m_pid);  // not the canonical form: no process matches
    OpenShop();
    int code = 0;
    ASSERT_TRUE(PumpUntilQuit(1500, &code));
    EXPECT_EQ(-1, code);
}

TEST_F(ShopWindowTest, CommandsCloseAndRecentre) {
    CMainDlg* shop = OpenShop();
    HWND window = shop->GetHWND();
    struct Case {
        std::string text;
        ULONG_PTR id;
        bool quits;
    } cases[] = {
        {"{\"closewindows\":true}", kShopCopyDataId, false},
        {"{\"closewindows\":[1]}", kShopCopyDataId, false},
        {"[1]", kShopCopyDataId, false},
        {"{{{{", kShopCopyDataId, false},
        {std::string(100000, '['), kShopCopyDataId, false},
        {"{\"closewindows\":1}", 1234, false},
        {"{\"closewindows\":1}", kShopCopyDataId, true},
        {"{\"closewindows\":\"1\"}", kShopCopyDataId, true},
    };
    for (const Case& c : cases) {
        const RECT before = WindowRect(window);
        SendCommand(window, c.text, c.id);
        int code = 0;
        EXPECT_EQ(c.quits, PumpUntilQuit(100, &code)) << c.text.substr(0, 40);
        if (c.quits) {
            EXPECT_EQ(-1, code);
        }
        EXPECT_TRUE(SameRect(before, WindowRect(window)));
        EXPECT_TRUE(IsWindow(window));
    }

    SendCommand(window, "{\"activeshop\":1}");
    PumpFor(50);
    const RECT game = WindowRect(m_game);
    const RECT shopRect = WindowRect(window);
    EXPECT_NEAR((game.left + game.right) / 2, (shopRect.left + shopRect.right) / 2, 1);
    EXPECT_NEAR((game.top + game.bottom) / 2, (shopRect.top + shopRect.bottom) / 2, 1);
}

TEST_F(ShopWindowTest, PageDragMovesTheWindowByTheDistanceFromTheAnchor) {
    CMainDlg* shop = OpenShop();
    HWND window = shop->GetHWND();
    struct Step {
        void (CMainDlg::*method)(IJsMethodContext*);
        const char* params;
        int dx;  // expected move of the window
        int dy;
    } steps[] = {
        {&CMainDlg::OnJsMouseMove, "{\"x\":130,\"y\":40}", 0, 0},  // before any mouseDown
        {&CMainDlg::OnJsMouseDown, "{\"x\":100,\"y\":50}", 0, 0},
        {&CMainDlg::OnJsMouseMove, "{\"x\":130,\"y\":40}", 30, -10},
        {&CMainDlg::OnJsMouseMove, "{\"x\":100,\"y\":50}", 0, 0},
        {&CMainDlg::OnJsMouseMove, "not json", 0, 0},
        {&CMainDlg::OnJsMouseMove, "{\"x\":[1],\"y\":2}", 0, 0},
        {&CMainDlg::OnJsMouseMove, "{\"x\":\"0x6E\",\"y\":\"060\"}", 10, -2},  // 110, 48
        {&CMainDlg::OnJsMouseUp, "{\"x\":0,\"y\":0}", 0, 0},
        {&CMainDlg::OnJsMouseMove, "{\"x\":50,\"y\":50}", 0, 0},  // after mouseUp
        {&CMainDlg::OnJsMouseDown, "{\"x\":[5],\"y\":9}", 0, 0},  // dragging, anchor stays 0,0
        {&CMainDlg::OnJsMouseMove, "{\"x\":65537,\"y\":2}", 1, 2},
    };
    int index = 0;
    for (const Step& step : steps) {
        const RECT before = WindowRect(window);
        Call(step.method, step.params);
        const RECT after = WindowRect(window);
        EXPECT_EQ(step.dx, after.left - before.left) << "step " << index;
        EXPECT_EQ(step.dy, after.top - before.top) << "step " << index;
        EXPECT_EQ(before.right - before.left, after.right - after.left) << "step " << index;
        ++index;
    }
    EXPECT_TRUE(Drags(window));

    // The window procedure drags by the same rule, with the left button alone.
    const RECT before = WindowRect(window);
    SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, MAKELPARAM(20, 20));
    EXPECT_TRUE(SameRect(before, WindowRect(window)));
    SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 20));
    const RECT after = WindowRect(window);
    EXPECT_EQ(20, after.left - before.left);
    EXPECT_EQ(20, after.top - before.top);
}

TEST_F(ShopWindowTest, MouseDownAndUpSetTheDragWhateverTheirParameters) {
    CMainDlg* shop = OpenShop();
    HWND window = shop->GetHWND();
    struct Step {
        void (CMainDlg::*method)(IJsMethodContext*);
        const char* params;
        bool dragging;
    } steps[] = {
        {&CMainDlg::OnJsMouseDown, "{\"x\":1,\"y\":2}", true},
        {&CMainDlg::OnJsMouseUp, "[object MouseEvent]", false},  // a page passing its event object
        {&CMainDlg::OnJsMouseDown, "[object MouseEvent]", true},
        {&CMainDlg::OnJsMouseUp, "", false},
        {&CMainDlg::OnJsMouseDown, "[1,2]", true},
        {&CMainDlg::OnJsMouseUp, "\"up\"", false},
        {&CMainDlg::OnJsMouseDown, "{\"x\":{\"a\":1},\"y\":2}", true},
        {&CMainDlg::OnJsMouseUp, "{\"x\":[1],\"y\":2}", false},
    };
    int index = 0;
    for (const Step& step : steps) {
        Call(step.method, step.params);
        EXPECT_EQ(step.dragging, Drags(window)) << "step " << index;
        ++index;
    }
    // The drag has ended: the left button's moves leave the window where it is.
    const RECT before = WindowRect(window);
    SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 40));
    EXPECT_TRUE(SameRect(before, WindowRect(window)));
}

TEST_F(ShopWindowTest, CallsFromAnotherThreadRunOnTheWindowThread) {
    CMainDlg* shop = OpenShop();
    HWND window = shop->GetHWND();
    Call(&CMainDlg::OnJsMouseDown, "{\"x\":10,\"y\":10}");
    const RECT before = WindowRect(window);
    std::atomic<bool> done(false);
    std::thread bridge([&] {
        PageCall call("{\"x\":15,\"y\":17}");
        shop->OnJsMouseMove(&call);
        done = true;
    });
    const DWORD end = GetTickCount() + 3000;
    while (!done && static_cast<int>(end - GetTickCount()) > 0) PumpFor(10);
    bridge.join();
    const RECT after = WindowRect(window);
    EXPECT_EQ(5, after.left - before.left);
    EXPECT_EQ(7, after.top - before.top);

    // A call that touches only controls waits for the window's thread instead of running on its own.
    CControlUI* loading = shop->FindControl(L"loading");
    ASSERT_NE(nullptr, loading);
    std::atomic<bool> stopped(false);
    std::thread stopper([&] {
        PageCall call("");
        shop->OnJsStopLoading(&call);
        stopped = true;
    });
    Sleep(300);  // the window's thread does not pump: the call must still be waiting
    EXPECT_FALSE(stopped.load());
    EXPECT_TRUE(loading->IsVisible());
    const DWORD stopEnd = GetTickCount() + 3000;
    while (!stopped && static_cast<int>(stopEnd - GetTickCount()) > 0) PumpFor(10);
    stopper.join();
    EXPECT_FALSE(loading->IsVisible());

    // Once the window is gone, a call from another thread is dropped without waiting for it.
    DestroyWindow(window);
    const DWORD start = GetTickCount();
    std::thread late([&] {
        PageCall call("{\"x\":99,\"y\":99}");
        shop->OnJsMouseMove(&call);
    });
    late.join();
    EXPECT_LT(GetTickCount() - start, 1000u);
}

// A window that lets the test act at the start of its teardown and where the browser control waits for
// the bridge's thread (serving sent messages) while its controls are being destroyed.
class TeardownShop : public CMainDlg {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DESTROY && onDestroy) onDestroy();
        if (message == WM_NCDESTROY && onNcDestroy) onNcDestroy();
        return CMainDlg::WindowProc(message, wParam, lParam);
    }
    std::function<void()> onDestroy;
    std::function<void()> onNcDestroy;
};

TEST_F(ShopWindowTest, PageCallSentAsTheWindowIsDestroyedDoesNotRun) {
    TeardownShop* shop = new TeardownShop();
    m_shop = shop;
    ASSERT_NE(nullptr, shop->Create(nullptr, L"main", 0, 0, 0, 0));
    CControlUI* loading = shop->FindControl(L"loading");
    ASSERT_NE(nullptr, loading);
    std::thread bridge;
    bool sentBeforeDestroy = false;
    bool loadingVisibleInTeardown = false;
    // The bridge's thread sends stopLoading just before the window starts its teardown...
    shop->onDestroy = [&] {
        bridge = std::thread([shop] {
            PageCall call("");
            shop->OnJsStopLoading(&call);
        });
        sentBeforeDestroy = MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_SENDMESSAGE) == WAIT_OBJECT_0 &&
                            (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0;
    };
    // ...and the send is served while the controls are being destroyed.
    shop->onNcDestroy = [&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        bridge.join();
        loadingVisibleInTeardown = loading->IsVisible();
    };
    DestroyWindow(shop->GetHWND());
    EXPECT_TRUE(sentBeforeDestroy);
    EXPECT_TRUE(loadingVisibleInTeardown) << "stopLoading ran on a window being destroyed";
}

TEST_F(ShopWindowTest, SynchronousCallTimesOutWhileTheWindowThreadIsBusy) {
    struct Case {
        bool destroyBeforeDelivery;  // else the window's thread serves the late call
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        CMainDlg* shop = OpenShop();
        HWND window = shop->GetHWND();
        Call(&CMainDlg::OnJsMouseDown, "{\"x\":10,\"y\":10}");
        const RECT before = WindowRect(window);
        int replies = -1;
        HeapAllocationsOfThread allocations;
        // The window's thread does not pump while the call waits: the call is dropped after its time-out.
        std::thread bridge([&] {
            allocations.Track();
            PageCall call("{\"x\":40,\"y\":40}");
            shop->OnJsMouseMove(&call);
            replies = call.replies;
            allocations.Stop();
        });
        bridge.join();
        EXPECT_EQ(0, replies);
        EXPECT_TRUE(SameRect(before, WindowRect(window)));
        if (c.destroyBeforeDelivery) DestroyWindow(window);
        PumpFor(100);
        if (!c.destroyBeforeDelivery) {
            // Windows delivers a sent message whose sender stopped waiting once the thread serves its messages
            // again; Wine discards it, so the pump above cannot show a late run there. The late delivery is
            // made here instead, with the numbers of the calls carried to this window so far.
            for (WPARAM number = 1; number <= 8; ++number) SendMessageW(window, WM_SHOP_PAGE_CALL, number, 0);
            EXPECT_TRUE(SameRect(before, WindowRect(window))) << "a dropped call ran late";
        }
        EXPECT_EQ(0u, allocations.Live()) << "the dropped call left memory behind";
        delete m_shop;
        m_shop = nullptr;
    }
}

TEST_F(ShopWindowTest, HostileMessagesRaiseNoAccessViolation) {
    CMainDlg* shop = OpenShop();
    OpenTip(L"-1");
    const std::vector<HWND> windows = OwnWindows();
    ASSERT_GE(windows.size(), 2u);
    int violations = 0, unanswered = 0, sent = 0;
    for (HWND window : windows) {
        // The sweep sends from a thread of its own and serves this thread's sent messages meanwhile.
        const HostileSweepResult one = SweepHostileMessages(window);
        violations += one.accessViolations;
        unanswered += one.unanswered;
        sent += one.messagesSent;
    }
    EXPECT_EQ(0, violations);
    EXPECT_EQ(0, unanswered);
    EXPECT_GT(sent, 0);
    for (HWND window : windows) EXPECT_TRUE(IsWindow(window));

    // Both windows still work: a page call from another thread drags the shop, a command closes the tip.
    Call(&CMainDlg::OnJsMouseDown, "{\"x\":10,\"y\":10}");
    const RECT before = WindowRect(shop->GetHWND());
    PumpWhile(
        [shop] {
            PageCall call("{\"x\":13,\"y\":14}");
            shop->OnJsMouseMove(&call);
        },
        5000);
    const RECT after = WindowRect(shop->GetHWND());
    EXPECT_EQ(3, after.left - before.left);
    EXPECT_EQ(4, after.top - before.top);
    SendCommand(m_tip->GetHWND(), "{\"closewindows\":1}");
    int code = 0;
    ASSERT_TRUE(PumpUntilQuit(500, &code));
    EXPECT_EQ(-1, code);
}

TEST_F(ShopWindowTest, ChangePosPlacesTheCloseButtonAndStopLoadingHidesTheLoadingScreen) {
    CMainDlg* shop = OpenShop();
    Call(&CMainDlg::OnJsChangePos, "{\"pos_x\":10,\"pos_y\":8,\"width\":30,\"height\":20}");
    CControlUI* closeButton = shop->FindControl(L"closeBtn");
    ASSERT_NE(nullptr, closeButton);
    RECT client;
    GetClientRect(shop->GetHWND(), &client);
    const RECT placed = closeButton->GetRect();
    EXPECT_EQ(client.right - 10, placed.right);
    EXPECT_EQ(8, placed.top);
    EXPECT_EQ(30, placed.right - placed.left);
    EXPECT_EQ(20, placed.bottom - placed.top);

    Call(&CMainDlg::OnJsChangePos, "{\"pos_x\":[1]}");  // unreadable: nothing changes
    EXPECT_TRUE(SameRect(placed, closeButton->GetRect()));

    CControlUI* loading = shop->FindControl(L"loading");
    ASSERT_NE(nullptr, loading);
    EXPECT_TRUE(loading->IsVisible());
    Call(&CMainDlg::OnJsStopLoading, "");
    EXPECT_FALSE(loading->IsVisible());
    Call(&CMainDlg::OnJsStopLoading, "");
    EXPECT_FALSE(loading->IsVisible());
}

// A page call that finds the window as it asks repaints nothing and relayouts nothing. A relayout shows as
// a control put back where the layout places it after the test moved it off; a repaint as an update region.
TEST_F(ShopWindowTest, PageCallsThatChangeNothingRepaintAndRelayoutNothing) {
    CMainDlg* shop = OpenShop();
    HWND window = shop->GetHWND();
    CControlUI* probe = shop->FindControl(L"closeBtn");
    ASSERT_NE(nullptr, probe);
    struct Case {
        const char* what;
        void (CMainDlg::*method)(IJsMethodContext*);
        const char* params;
        bool firstCallRepaints;  // the first call changes the window; the second finds it so
    };
    const Case cases[] = {
        {"stopLoading", &CMainDlg::OnJsStopLoading, "", true},
        {"changePos", &CMainDlg::OnJsChangePos, "{\"pos_x\":10,\"pos_y\":8,\"width\":30,\"height\":20}", true},
        {"mouseDown", &CMainDlg::OnJsMouseDown, "{\"x\":5,\"y\":6}", false},
        {"mouseMove to the anchor", &CMainDlg::OnJsMouseMove, "{\"x\":5,\"y\":6}", false},
        {"mouseUp", &CMainDlg::OnJsMouseUp, "{\"x\":5,\"y\":6}", false},
    };
    RECT update;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ValidateRect(window, nullptr);
        Call(c.method, c.params);
        EXPECT_EQ(c.firstCallRepaints, GetUpdateRect(window, &update, FALSE) != FALSE);

        RECT laidOut = probe->GetRect();
        RECT moved = laidOut;
        OffsetRect(&moved, 3, 3);
        probe->SetRect(moved);
        ValidateRect(window, nullptr);
        const RECT windowBefore = WindowRect(window);
        Call(c.method, c.params);
        EXPECT_FALSE(GetUpdateRect(window, &update, FALSE)) << "repainted";
        EXPECT_TRUE(SameRect(moved, probe->GetRect())) << "relayouted";
        EXPECT_TRUE(SameRect(windowBefore, WindowRect(window))) << "moved";
        probe->SetRect(laidOut);
    }
    EXPECT_FALSE(shop->FindControl(L"loading")->IsVisible());
}

TEST_F(ShopWindowTest, CloseShopEndsTheLoop) {
    CMainDlg* shop = OpenShop();
    shop->SetAutoDel(true);
    m_shop = nullptr;  // deletes itself with its window
    HWND window = shop->GetHWND();
    PageCall call("");
    shop->OnJsCloseExe(&call);
    int code = 0;
    ASSERT_TRUE(PumpUntilQuit(2000, &code));
    EXPECT_EQ(-1, code);
    PumpFor(50);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(ShopWindowTest, MethodsAreRegisteredOnce) {
    CMainDlg* shop = OpenShop();
    const std::string expected = "changePos:1;closeShop:1;mouseDown:0;mouseMove:0;mouseUp:0;stopLoading:1;";
    shop->OnCreateJsNativeObj();
    EXPECT_EQ(expected, shop->GetMethodList());
    shop->OnCreateJsNativeObj();
    EXPECT_EQ(expected, shop->GetMethodList());
}

TEST_F(ShopWindowTest, ErrorWindowShowsTheTextAndEndsOnOkOrClose) {
    struct Case {
        const wchar_t* retcode;
        const wchar_t* text;
    } cases[] = {{L"-1", L"encrypt error"},
                 {L"-2", L"internal server error"},
                 {L"-3", L"other error"},
                 {L"7", L"unknown error"}};
    for (const Case& c : cases) {
        CErrorTipDlg* tip = OpenTip(c.retcode);
        wchar_t className[256] = {};
        GetClassNameW(tip->GetHWND(), className, 256);
        EXPECT_EQ(L"QVOrvShopWndClassError-" + m_pid, className);
        CControlUI* content = tip->FindControl(L"content");
        ASSERT_NE(nullptr, content);
        EXPECT_STREQ(c.text, content->GetText());
        delete m_tip;
        m_tip = nullptr;
    }

    CErrorTipDlg* tip = OpenTip(L"-1");
    SendCommand(tip->GetHWND(), "{\"activeshop\":1}");
    PumpFor(100);
    SendCommand(tip->GetHWND(), "{\"closewindows\":1}");
    int code = 0;
    ASSERT_TRUE(PumpUntilQuit(500, &code));
    EXPECT_EQ(-1, code);

    TEventUI click = {};
    click.type = UIEVENT_CLICK;
    click.sender = tip->FindControl(L"okBtn");
    ASSERT_NE(nullptr, click.sender);
    EXPECT_TRUE(tip->OnNotify(&click));
    ASSERT_TRUE(PumpUntilQuit(500, &code));
    EXPECT_EQ(-1, code);
}

}  // namespace
