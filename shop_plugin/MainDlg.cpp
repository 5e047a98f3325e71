/*
 * Runs the shop window: it sizes and places itself from the settings, watches the game process,
 * builds the page address and opens it in the browser control. The page calls back through six
 * registered methods that drag the window, move the close button, end the loading view or close
 * the shop. A call arriving on another thread is stored under a number and sent to the window's
 * thread as a message, where the same handler runs again with a copy of the parameters. The lock
 * guards the stored calls, their counter and the target window; drag state and controls are used
 * by the handlers on the window's thread.
 */
#include "MainDlg.h"

#include <cwchar>
#include <exception>
#include <memory>
#include <utility>

#include "protocol/ShopCommandLine.h"
#include "BrovixBrowserUI.h"
#include "Ini.h"
#include "JSFuncDelegate.h"
#include "LaunchParams.h"
#include "ProcessWatch.h"
#include "ShopBrowser.h"
#include "ShopJson.h"
#include "ShopLog.h"
#include "ShopStartup.h"
#include "ShopText.h"
#include "WideFormat.h"

namespace {
// How long a page call waits for the window's thread.
const UINT kPageCallTimeoutMs = 3000;

std::string Setting(const char* key, const char* defaultValue) {
    std::string value = defaultValue;
    // The result can be ignored: a missing or empty setting leaves value as it is, which is the
    // default.
    ReadShopSetting(key, value);
    return value;
}

// Reads leading digits as _wtoi does: "600px" gives 600, and text that starts with no number gives
// 0.
int SettingNumber(const std::string& text) { return _wtoi(Utf8ToWide(text.c_str()).c_str()); }

// The context a carried page call runs with on the window's thread: the parameters of the bridge's call,
// copied, so that the bridge's own context never outlives its wait. The shop's methods send no replies.
// Lives on the window thread's stack for one call.
class CarriedPageCall : public IJsMethodContext {
public:
    explicit CarriedPageCall(const std::string& params) : m_params(params) {}
    const char* GetParams() override { return m_params.c_str(); }
    void SetResult(const char*) override {}
    void CallbackSuccess(const char*) override {}
    void CallbackFail(const char*) override {}
    void CallbackListen(const char*) override {}
    bool IsAsync() override { return false; }

private:
    // A reference, not a second copy: it names the params of the PageCall local to RunPageCall,
    // which is declared before this context and so outlives it.
    const std::string& m_params;
};
}  // namespace

CMainDlg::CMainDlg()
    : m_bDragging(false),
      m_nDragX(0),
      m_nDragY(0),
      m_threadId(GetCurrentThreadId()),
      m_pageCallWindow(nullptr),
      m_lastPageCall(0) {
    m_strGamePid = LaunchParam(LaunchKey::kProcessId);
    if (m_strGamePid.empty())
        LOG(ERROR) << "CMainDlg::CMainDlg"
                   << " m_strGamePid  empty";
    SetWindowClassName(ShopWindowClassName(m_strGamePid).c_str());
}

// Repeats what WM_DESTROY does, which is harmless: the window is set to null again and an empty
// map is cleared.
CMainDlg::~CMainDlg() { StopPageCalls(); }

void CMainDlg::OnCreate() {
    // Replaces the constructor's value, so that CarryToWindowThread compares against the thread
    // that runs OnCreate.
    m_threadId = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> guard(m_pageCallLock);
        // Must be set before InitUrl opens the page: while it is null, a page call from another
        // thread is dropped.
        m_pageCallWindow = GetHWND();
    }
    InitSize();
    InitGuard();
    InitEncrypt();
    InitUrl();
    LOG(ERROR) << "CMainDlg::OnCreate"
               << " oncreate start sucessful";
}

// Applies the configured size first, at the current position, then chooses the place: centred when
// window_center is exactly "1", otherwise offset from the game window's top left corner. With the
// game at (200, 100), startx 30 and starty 40, the window goes to (230, 140).
void CMainDlg::InitSize() {
    HWND game = GameWindow();
    RECT gameRect = {0, 0, 0, 0};
    if (game) GetWindowRect(game, &gameRect);
    const std::string startX = Setting(ShopSetting::kStartX, "0");
    const std::string startY = Setting(ShopSetting::kStartY, "0");
    const int width = SettingNumber(Setting(ShopSetting::kWindowWidth, "600"));
    const int height = SettingNumber(Setting(ShopSetting::kWindowHeight, "600"));
    RECT own = {0, 0, 0, 0};
    GetWindowRect(GetHWND(), &own);
    LOG(ERROR) << "CMainDlg::InitSize"
               << " config width = " << width << " height = " << height;
    // Comes before the centring, so that CenterWindow works with the configured size and not the
    // one the window was created with.
    MoveWindow(GetHWND(), own.left, own.top, width, height, TRUE);
    if (Setting(ShopSetting::kWindowCenter, "0") == "1") {
        CenterWindow(game);
        return;
    }
    // Without a game window the offsets count from the screen's origin.
    OffsetRect(&gameRect, SettingNumber(startX), SettingNumber(startY));
    MoveWindow(GetHWND(), gameRect.left, gameRect.top, width, height, FALSE);
}

void CMainDlg::InitGuard() {
    m_strGamePid = LaunchParam(LaunchKey::kProcessId);
    if (m_strGamePid.empty()) {
        LOG(ERROR) << "CMainDlg::InitGuard"
                   << " m_strGamePid  empty";
        return;
    }
    const std::string gamePid = Charset::UnicodeToUTF8(m_strGamePid);
    // The id is captured by value because the callback can run after this method has returned and
    // its local is gone.
    m_gameWatch.Start(m_strGamePid, [gamePid] {
        LOG(ERROR) << "CMainDlg::OnTimer"
                   << " FindProcess " << gamePid << " false ";
    });
}

void CMainDlg::InitEncrypt() {
    if (LaunchParam(LaunchKey::kEncryptStr).empty())
        LOG(ERROR) << "CMainDlg::InitEncrypt"
                   << " m_strEncrypt  empty";
}

// Builds the page address from a template: the launch parameter if it has text, otherwise the
// ShopURL setting, which may be empty too. The placeholders are then filled in, so with the
// encrypt string "AB" the part "c={signcode}" becomes "c=AB". The log line before that shows the
// template, not the values put in.
std::wstring ShopPageUrl() {
    const std::string appId = Setting(ShopSetting::kVyrAppId, ShopSetting::kDefaultVyrAppId);
    std::wstring urlTemplate = LaunchParam(LaunchKey::kShopUrl);
    if (urlTemplate.empty()) {
        LOG(ERROR) << "CMainDlg::InitUrl"
                   << " m_strShopUrl  empty";
        const std::string configured = Setting(ShopSetting::kShopUrl, "");
        urlTemplate = Utf8ToWide(configured.c_str());
        LOG(ERROR) << "CMainDlg::InitUrl"
                   << " strConfUrl = " << configured;
    }
    std::string url = Charset::UnicodeToUTF8(urlTemplate);
    LOG(ERROR) << "CMainDlg::InitUrl"
               << " SrcURL:" << url;
    url = ReplaceAll(url, "{signcode}", Charset::UnicodeToUTF8(LaunchParam(LaunchKey::kEncryptStr)));
    url = ReplaceAll(url, "{vyr-app-id}", appId);
    return Utf8ToWide(url.c_str());
}

void CMainDlg::InitUrl() {
    const std::wstring url = ShopPageUrl();
    CControlUI* cef = FindControl(L"cef");
    if (!cef) return;
    OpenShopPage(cef, this, url.c_str());
}

void CMainDlg::OnGoClicked() {
    CControlUI* cef = FindControl(L"cef");
    CControlUI* url = FindControl(L"url");
    // The text goes on as entered; the placeholders ShopPageUrl fills are not replaced here.
    if (cef && url) LoadShopPageUrl(cef, url->GetText());
}

void CMainDlg::RelayoutRoot() {
    CContainerUI* root = GetRoot();
    if (!root) return;
    root->Resize();
    root->Invalidate(false);
}

bool CMainDlg::OnNotify(TEventUI* event) {
    if (!event || !event->sender) return false;
    const wchar_t* name = event->sender->GetId();
    if (event->type == UIEVENT_CLICK && _wcsicmp(name, L"go") == 0) {
        OnGoClicked();
        return true;
    }
    if (event->type == UIEVENT_USER && _wcsicmp(name, L"cef") == 0) {
        // Every user event of the browser control counts as handled, but only the start of a load
        // lays the window out again.
        if (event->wParam == BrowserNotifyLoadStart) RelayoutRoot();
        return true;
    }
    if (event->type == UIEVENT_CLICK && _wcsicmp(name, L"closeBtn") == 0) {
        PostQuitMessage(-1);
        return true;
    }
    return false;
}

// Moves the window by the distance between the pointer and the drag anchor, keeping its size. With
// the anchor at (10, 10) and the pointer at (15, 12), the window shifts by (5, 2). In coordinates
// relative to the window the pointer is then back at (10, 10), so the anchor needs no update
// during the drag and the next equal point moves nothing.
void CMainDlg::DragTo(int x, int y) {
    const int dx = x - m_nDragX;
    const int dy = y - m_nDragY;
    if (dx == 0 && dy == 0) return;
    RECT rect;
    if (!GetWindowRect(GetHWND(), &rect)) return;
    MoveWindow(GetHWND(), rect.left + dx, rect.top + dy, rect.right - rect.left, rect.bottom - rect.top, FALSE);
}

// Handles the messages the shop adds to, then passes them to the base class; a page call that
// completes is answered with 0 here. An exception from a handler is dropped, because it must not
// leave a window procedure, and that message goes on to the base class as well.
LRESULT CMainDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        switch (message) {
            case WM_COPYDATA: {
                ShopCommand command;
                if (TakeShopCommand("CMainDlg::WindowProc", lParam, command) && command.activateShop)
                    CenterWindow(GameWindow());
                break;
            }
            case WM_MOUSEMOVE:
                // An equality test, not a bit test: a move with Shift, Ctrl or another mouse
                // button also held does not drag.
                if (wParam == MK_LBUTTON && m_bDragging && !IsMaximized())
                    DragTo(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
                break;
            case WM_SHOP_PAGE_CALL:
                RunPageCall(wParam);
                return 0;
            case WM_DESTROY:
                // Done before the base class sees the message, so that no carried call runs its
                // handler on a window being torn down.
                StopPageCalls();
                break;
            default:
                break;
        }
    } catch (const std::exception&) {
    }
    return CWindowUI::WindowProc(message, wParam, lParam);
}

void CMainDlg::OnClose() {
    CWindowUI::OnClose();
    PostQuitMessage(-1);
}

// ---- page object ----

void CMainDlg::OnCreateJsNativeObj() {
    // The table is filled once per object, however often this is called; a second pass would add
    // the same names again.
    std::call_once(m_methodsRegistered, [this] {
        struct Row {
            const char* name;
            bool flag;
            PageHandler handler;
        };
        static const Row kMethods[] = {
            {"mouseDown", true, &CMainDlg::OnJsMouseDown}, {"mouseUp", true, &CMainDlg::OnJsMouseUp},
            {"mouseMove", true, &CMainDlg::OnJsMouseMove}, {"changePos", false, &CMainDlg::OnJsChangePos},
            {"closeShop", false, &CMainDlg::OnJsCloseExe}, {"stopLoading", false, &CMainDlg::OnJsStopLoading},
        };
        for (const Row& row : kMethods) {
            // A local is enough, since the method table keeps its own copy of the delegate.
            CJSFuncDelegate<CMainDlg> method(this, row.handler);
            AddJsMethod(row.name, method, row.flag);
        }
        LOG(ERROR) << "CMainDlg::OnCreateJsNativeObj"
                   << " js sucessful";
    });
}

// Returns false when already on the window's thread: the handler then goes on and releases the
// context itself. Otherwise it stores the call, waits for the window to run it, releases the
// context and returns true, and the handler must return at once without touching the context. True
// does not mean the call ran: with no window, or after a timeout, it is dropped.
bool CMainDlg::CarryToWindowThread(PageHandler handler, IJsMethodContext* context) {
    if (GetCurrentThreadId() == m_threadId) return false;
    HWND window = nullptr;
    WPARAM number = 0;
    {
        std::lock_guard<std::mutex> guard(m_pageCallLock);
        window = m_pageCallWindow;
        if (window) {
            // The message carries this number and not a pointer, so a message delivered after the
            // wait has ended refers to no freed memory.
            number = ++m_lastPageCall;
            const char* params = context ? context->GetParams() : nullptr;
            // The text is copied because the handler may still be running when the wait times out
            // and the bridge's context is released.
            m_pageCalls[number] = PageCall{handler, params ? params : ""};
        }
    }
    if (window) {
        DWORD_PTR result = 0;
        // Sent with the lock released: RunPageCall takes the same lock on the window's thread, so
        // holding it here would stall both until the timeout.
        SendMessageTimeoutW(window, WM_SHOP_PAGE_CALL, number, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, kPageCallTimeoutMs,
                            &result);
        // Run, dropped by the teardown, or not answered in time: a late delivery finds nothing to run.
        std::lock_guard<std::mutex> guard(m_pageCallLock);
        m_pageCalls.erase(number);
    }
    ReleaseJsMethodContext(context);
    return true;
}

// Runs a stored call on the window's thread. The entry is moved out under the lock, so it can run
// only once, and the handler is called after the lock is released. There CarryToWindowThread finds
// its own thread and returns false, so the handler does its work instead of sending the call
// again.
void CMainDlg::RunPageCall(WPARAM number) {
    PageCall call;
    {
        std::lock_guard<std::mutex> guard(m_pageCallLock);
        auto queued = m_pageCalls.find(number);
        if (queued == m_pageCalls.end()) return;
        call = std::move(queued->second);
        m_pageCalls.erase(queued);
    }
    CarriedPageCall context(call.params);
    (this->*call.handler)(&context);
}

void CMainDlg::StopPageCalls() {
    std::lock_guard<std::mutex> guard(m_pageCallLock);
    // Null turns away calls still to come; clearing the map makes messages already sent find
    // nothing to run.
    m_pageCallWindow = nullptr;
    m_pageCalls.clear();
}

// Sets x and y only when both members are present; on false they keep the caller's values.
bool CMainDlg::ReadPagePoint(IJsMethodContext* context, int& x, int& y) {
    Json::Value params;
    if (!ParsePageParams(context->GetParams(), params)) return false;
    std::string textX, textY;
    if (!JsonMemberText(params, "x", textX) || !JsonMemberText(params, "y", textY)) return false;
    x = PageCoordinate(Utf8ToWide(textX.c_str()));
    y = PageCoordinate(Utf8ToWide(textY.c_str()));
    return true;
}

void CMainDlg::SetDragAnchor(IJsMethodContext* context) {
    int x = 0, y = 0;
    // Unreadable parameters leave the previous anchor in place.
    if (context && ReadPagePoint(context, x, y)) {
        m_nDragX = x;
        m_nDragY = y;
    }
}

void CMainDlg::OnJsMouseDown(IJsMethodContext* context) {
    if (CarryToWindowThread(&CMainDlg::OnJsMouseDown, context)) return;
    // Set after the carry check, so the flag changes only on the window's thread, where
    // WM_MOUSEMOVE reads it too.
    m_bDragging = true;  // whatever the parameters hold: the page's button is down
    SetDragAnchor(context);
    ReleaseJsMethodContext(context);
}

void CMainDlg::OnJsMouseUp(IJsMethodContext* context) {
    if (CarryToWindowThread(&CMainDlg::OnJsMouseUp, context)) return;
    m_bDragging = false;  // whatever the parameters hold, so that the drag always ends
    SetDragAnchor(context);
    ReleaseJsMethodContext(context);
}

void CMainDlg::OnJsMouseMove(IJsMethodContext* context) {
    if (CarryToWindowThread(&CMainDlg::OnJsMouseMove, context)) return;
    int x = 0, y = 0;
    // The parameters are parsed only during a drag of a window that is not maximized; other moves
    // cost just the checks.
    if (context && m_bDragging && !IsMaximized() && ReadPagePoint(context, x, y)) DragTo(x, y);
    ReleaseJsMethodContext(context);
}

void CMainDlg::OnJsChangePos(IJsMethodContext* context) {
    if (CarryToWindowThread(&CMainDlg::OnJsChangePos, context)) return;
    Json::Value params;
    if (context && ParsePageParams(context->GetParams(), params)) {
        const char* keys[] = {"pos_x", "pos_y", "width", "height"};
        std::wstring values[4];
        bool readable = true;
        // Stops at the first missing member, and then nothing is applied: the button never gets a
        // partly new position.
        for (int i = 0; i < 4 && readable; ++i) {
            std::string text;
            readable = JsonMemberText(params, keys[i], text);
            values[i] = Utf8ToWide(text.c_str());
        }
        if (readable) {
            // The values 10, 20, 30 and 40 give "RT|10,20,30,40".
            const std::wstring pos = FormatWide(L"RT|%ls,%ls,%ls,%ls", values[0].c_str(), values[1].c_str(),
                                                values[2].c_str(), values[3].c_str());
            // The button already where the page asks (or missing): nothing to repaint or relayout.
            CControlUI* closeButton = FindControl(L"closeBtn");
            if (closeButton && pos != m_closeButtonPos) {
                // Remembered only once the button has been found, so a call that comes while it is
                // missing does not block a later one with the same position.
                m_closeButtonPos = pos;
                closeButton->SetAttribute(L"pos", pos.c_str());
                closeButton->Invalidate(false);
                closeButton->Resize();
                RelayoutRoot();
            }
        }
    }
    ReleaseJsMethodContext(context);
}

void CMainDlg::OnJsCloseExe(IJsMethodContext* context) {
    if (CarryToWindowThread(&CMainDlg::OnJsCloseExe, context)) return;
    LOG(ERROR) << "CMainDlg::OnJsCloseExe"
               << " js call exit:";
    ReleaseJsMethodContext(context);
    // Comes last, so that no member or context is used after the close has begun.
    CloseWindow(1);
}

void CMainDlg::OnJsStopLoading(IJsMethodContext* context) {
    if (CarryToWindowThread(&CMainDlg::OnJsStopLoading, context)) return;
    LOG(ERROR) << "CMainDlg::OnJsStopLoading"
               << " js call OnJsStopLoading:";
    // Only what is not yet as the page asks changes: a repeated call repaints and relayouts nothing.
    CControlUI* loading = FindControl(L"loading");
    CControlUI* cef = FindControl(L"cef");
    // Both states are read before either control changes, so one relayout at the end covers both.
    // A missing control counts as nothing to do.
    const bool hideLoading = loading && loading->IsVisible();
    const bool showBrowser = cef && !cef->IsVisible();
    if (hideLoading) {
        loading->SetVisible(false);
        loading->Resize();
        loading->Invalidate(false);
    }
    if (showBrowser) cef->SetVisible(true);
    if (hideLoading || showBrowser) RelayoutRoot();
    ReleaseJsMethodContext(context);
}
