#include "BrovixBrowserUI.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "runtime_support/ClosureTask.h"
#include "BrowserControlHandler.h"
#include "CEF.h"
#include "DownloadPath.h"
#include "SystemUrlOpener.h"
#include "TextConvert.h"
#include "include/wrapper/cef_helpers.h"

namespace {

using StateGuard = std::lock_guard<std::recursive_mutex>;

// The last show or hide asked of each windowed browser's window, by any control that shows it, in the order the
// requests were queued (guarded by g_showRequestsLock, held across the request).
std::mutex g_showRequestsLock;
std::map<HWND, bool> g_showRequests;

// Loads url in the browser's main frame.
void LoadInMainFrame(CefRefPtr<CefBrowser> browser, const std::wstring& url) {
    CefRefPtr<CefFrame> frame = browser->GetMainFrame();
    if (frame) frame->LoadURL(url);
}

bool NameIs(const wchar_t* name, const wchar_t* expected) { return name && _wcsicmp(name, expected) == 0; }

// The attribute value read as a signed decimal integer (leading blanks and a sign; stops at the first
// other character; no digits reads as 0).
long ReadDecimal(const wchar_t* value) {
    if (!value) return 0;
    return std::wcstol(value, nullptr, 10);
}

bool BeginsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

CControlUI* CBrovixBrowserUI::CreateObject() { return new (std::nothrow) CBrovixBrowserUI(); }

const wchar_t* CBrovixBrowserUI::GetStaticClassName() { return L"BrovixBrowser"; }

const wchar_t* CBrovixBrowserUI::GetClassNameW() { return GetStaticClassName(); }

CBrovixBrowserUI::CBrovixBrowserUI() : CBrovixBrowserUI(&OpenWebUrlWithSystem) {}

CBrovixBrowserUI::CBrovixBrowserUI(SystemOpener openWithSystem)
    : m_openWithSystem(openWithSystem),
      m_created(false),
      m_contextMenuEnabled(true),
      m_newWindowEnabled(true),
      m_nativeWebEnabled(false),
      m_windowless(false),
      m_jsBridgeValid(true),
      m_popupWidth(0),
      m_popupHeight(0),
      m_uiWork(std::make_shared<DelegateLink<CBrovixBrowserUI>>(this)) {
    CEF::Startup(nullptr);
    SetMouseEnabled(true);
    SetEnabled(true);
    ModifyFlags(3, 0);
}

CBrovixBrowserUI::CBrovixBrowserUI(const CBrovixBrowserUI& other)
    : CControlUI(other),
      m_openWithSystem(other.m_openWithSystem),
      m_uiWork(std::make_shared<DelegateLink<CBrovixBrowserUI>>(this)) {
    CopyFrom(other);
}

CBrovixBrowserUI& CBrovixBrowserUI::operator=(const CBrovixBrowserUI& other) {
    if (this == &other) return *this;
    // The browser this control made is replaced by the shared one: it is closed, and its handler no longer
    // calls this control.
    ReleaseOwnBrowser();
    CControlUI::operator=(other);
    m_hostObjects.Clear();
    CopyFrom(other);
    return *this;
}

void CBrovixBrowserUI::CopyFrom(const CBrovixBrowserUI& other) {
    CBrovixBrowserUI& source = const_cast<CBrovixBrowserUI&>(other);
    HostObjectTable::Entries hostObjects = source.m_hostObjects.Snapshot();
    StateGuard sourceGuard(source.m_stateLock);
    StateGuard guard(m_stateLock);
    m_url = other.m_url;
    m_urlResult = other.m_urlResult;
    m_browser = other.m_browser;
    m_clientHandler = other.m_clientHandler;
    m_created = other.m_created;
    // The browser and its handler stay the source's: its delegate is the source, which alone closes the
    // browser and detaches the handler. A copy never starts a creation of its own on that handler.
    m_ownsHandler = false;
    m_sharesBrowser = true;
    m_creationPending = false;
    m_hasPendingUrl = false;
    m_pendingUrl.clear();
    m_contextMenuEnabled = other.m_contextMenuEnabled.load();
    m_newWindowEnabled = other.m_newWindowEnabled.load();
    m_nativeWebEnabled = other.m_nativeWebEnabled.load();
    m_windowless = other.m_windowless;
    m_offscreen = other.m_offscreen;
    m_hostObjects.Replace(std::move(hostObjects));
    m_jsBridgeValid = other.m_jsBridgeValid.load();
    m_popupWidth = other.m_popupWidth.load();
    m_popupHeight = other.m_popupHeight.load();
    m_hostWindow = other.m_hostWindow.load();
    m_zoomLevel = other.m_zoomLevel.load();
}

void CBrovixBrowserUI::ReleaseOwnBrowser() {
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<ClientHandler> handler;
    {
        StateGuard guard(m_stateLock);
        if (m_created && !m_sharesBrowser) browser = m_browser;
        if (m_ownsHandler) handler = m_clientHandler;
        m_ownsHandler = false;
        m_created = false;
        m_creationPending = false;
        m_hasPendingUrl = false;
        m_browser = nullptr;
        m_clientHandler = nullptr;
    }
    // The browser goes with its own window; the window that holds it is not asked to close.
    if (browser && handler) {
        handler->CloseBrowserByOwner(browser);
    } else if (browser) {
        CefRefPtr<CefBrowserHost> host = browser->GetHost();
        if (host) host->CloseBrowser(true);
    }
    // Waits for callbacks in flight; a browser still being created closes itself when it arrives.
    if (handler) handler->DetachDelegate();
}

CBrovixBrowserUI::~CBrovixBrowserUI() {
    if (m_filterWindow)
        m_filterWindow->RemoveMessageFilter(this);
    else if (GetWindow())
        GetWindow()->RemoveMessageFilter(this);
    // A control deleted without OnDestroy still makes sure no callback reaches it any more.
    if (m_clientHandler && m_ownsHandler && !m_destroyed) m_clientHandler->DetachDelegate();
    m_uiWork->Detach();
    m_hostObjects.Clear();
    m_offscreen.Destroy();
    m_popupFrame.Destroy();
    m_clientHandler = nullptr;
    m_browser = nullptr;
}

void CBrovixBrowserUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
    if (NameIs(name, L"url")) {
        StateGuard guard(m_stateLock);
        m_url = value ? value : L"";
    } else if (NameIs(name, L"windowless")) {
        m_windowless = ReadDecimal(value) != 0;
    }
    CControlUI::SetAttribute(name, value);
}

void CBrovixBrowserUI::Init() {
    RegisterMessageFilter();
    std::wstring url;
    {
        StateGuard guard(m_stateLock);
        url = m_url;
    }
    if (!url.empty()) static_cast<IWebViewUI*>(this)->LoadUrl(url.c_str());
}

void CBrovixBrowserUI::LoadUrl(const wchar_t* url, const wchar_t*, unsigned int, const wchar_t*) {
    static_cast<IWebViewUI*>(this)->LoadUrl(url);
}

void CBrovixBrowserUI::LoadUrl(const wchar_t* url) {
    if (!url) return;
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<ClientHandler> abandoned;
    {
        StateGuard guard(m_stateLock);
        m_url = url;
        if (m_created) {
            browser = m_browser;
        } else if (m_clientHandler && !m_ownsHandler) {
            // A copy made while its source's browser was being created: the browser is the source's.
            browser = m_clientHandler->GetBrowser();
            if (!browser) return;
        } else if (m_creationPending && !CreationLostLocked()) {
            // The browser is on its way: it loads the newest address once it is attached.
            m_pendingUrl = url;
            m_hasPendingUrl = true;
            return;
        } else if (m_creationPending) {
            // The runtime dropped the creation without reporting it: start again with a new handler.
            abandoned.swap(m_clientHandler);
            m_ownsHandler = false;
            m_creationPending = false;
            m_hasPendingUrl = false;
            m_pendingUrl.clear();
        }
    }
    if (abandoned) {
        abandoned->DetachDelegate();
        abandoned = nullptr;  // the last reference: the handler counts its creation as ended
    }
    if (browser) {
        CefRefPtr<CefFrame> frame = browser->GetMainFrame();
        if (frame) frame->LoadURL(url);
        return;
    }
    DoCreateBrowser(url);
}

bool CBrovixBrowserUI::CreationLostLocked() {
    // While the runtime works on a creation it holds the handler, and the browser it reports holds it after;
    // a handler held by this control alone will never be given a browser.
    return m_ownsHandler && m_clientHandler && m_clientHandler->HasOneRef();
}

bool CBrovixBrowserUI::DoCreateBrowser(std::wstring url) {
    CWindowUI* window = GetWindow();
    HWND parent = window ? window->GetHWND() : nullptr;
    m_hostWindow = parent;
    CefRefPtr<ClientHandler> handler;
    {
        StateGuard guard(m_stateLock);
        if (m_created) return true;
        if (m_destroyed) return false;
        if (m_clientHandler && !m_ownsHandler) return false;  // a copy's handler belongs to its source
        if (!m_clientHandler) {
            if (m_windowless) {
                RegisterMessageFilter();
                m_clientHandler = new BrowserControlHandler<ClientHandlerOsr>(
                    static_cast<ClientHandlerDelegate*>(this), static_cast<ClientHandlerOsrDelegate*>(this));
            } else {
                m_clientHandler = new BrowserControlHandler<ClientHandler>(static_cast<ClientHandlerDelegate*>(this));
            }
        }
        m_ownsHandler = true;
        handler = m_clientHandler;
        m_creationPending = true;
    }

    CefWindowInfo windowInfo;
    if (m_windowless) {
        windowInfo.SetAsWindowless(parent, true);
    } else {
        RECT rect = {0, 0, 0, 0};
        windowInfo.SetAsChild(parent, rect);
        windowInfo.style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
    }
    CefBrowserSettings settings;
    settings.plugins = STATE_ENABLED;
    settings.universal_access_from_file_urls = STATE_ENABLED;
    settings.file_access_from_file_urls = STATE_ENABLED;
    settings.web_security = STATE_DISABLED;

    bool started = handler->CreateBrowser(windowInfo, url, settings);
    if (!started) {
        StateGuard guard(m_stateLock);
        if (!m_created) m_creationPending = false;  // the next LoadUrl tries again
    }
    return started;
}

void CBrovixBrowserUI::RegisterMessageFilter() {
    CWindowUI* window = GetWindow();
    if (!m_windowless || !window || m_filterWindow) return;
    window->AddMessageFilter(this);
    m_filterWindow = window;
}

void CBrovixBrowserUI::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
    if (browser && !browser->IsPopup()) AttachBrowser(browser);
    SendNotify(WM_USER, BrowserNotifyCreated, 0);
}

void CBrovixBrowserUI::AttachBrowser(CefRefPtr<CefBrowser> browser) {
    if (!browser) return;
    std::wstring pendingUrl;
    bool loadPending = false;
    {
        StateGuard guard(m_stateLock);
        if (m_destroyed) {
            // The control is gone: the browser has nothing to show in (its handler knows the close is its owner's).
            CefRefPtr<CefBrowserHost> host = browser->GetHost();
            if (host) host->CloseBrowser(true);
            return;
        }
        m_browser = browser;
        m_created = true;
        m_sharesBrowser = false;
        m_creationPending = false;
        loadPending = m_hasPendingUrl;
        pendingUrl.swap(m_pendingUrl);
        m_hasPendingUrl = false;
        // Take the control's visibility under the same lock, so a SetVisible meanwhile is not lost.
        ApplyVisibilityLocked();
    }
    OffsetBrowser();
    if (!loadPending) return;
    // Loaded once the runtime's current work (the creation that reported the browser, with its first
    // navigation) is done.
    if (!CefPostTask(TID_UI, new ClosureTask([browser, pendingUrl]() { LoadInMainFrame(browser, pendingUrl); })))
        LoadInMainFrame(browser, pendingUrl);
}

void CBrovixBrowserUI::ApplyVisibilityLocked() {
    if (m_windowless || !m_browser) return;
    CefRefPtr<CefBrowserHost> host = m_browser->GetHost();
    HWND window = host ? host->GetWindowHandle() : nullptr;
    if (!window) return;
    const bool show = IsVisible();
    // Nothing to change (each request is a message to the runtime's UI thread): the window really is so, and
    // the last request asked for the same, so that no request still queued before it can undo it.
    const bool shown = (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
    std::lock_guard<std::mutex> guard(g_showRequestsLock);
    auto last = g_showRequests.find(window);
    if (shown == show && last != g_showRequests.end() && last->second == show) return;
    g_showRequests[window] = show;
    // Asynchronous: the browser's window belongs to the runtime's UI thread, which may be waiting for this
    // lock. Requests queue in lock order, so the last one wins.
    ShowWindowAsync(window, show ? SW_SHOW : SW_HIDE);
}

void CBrovixBrowserUI::OffsetBrowser() {
    CefRefPtr<CefBrowserHost> host = AttachedHost();
    if (!host) return;
    if (m_windowless) {
        host->WasResized();
        return;
    }
    HWND window = host->GetWindowHandle();
    if (!window) return;
    const RECT& rect = GetRect();
    // Nothing to change, judged from where the window really is (the runtime may have moved it): a move is a
    // message to the runtime's UI thread.
    RECT current;
    if (GetWindowRect(window, &current)) {
        HWND parent = GetAncestor(window, GA_PARENT);
        MapWindowPoints(HWND_DESKTOP, parent == GetDesktopWindow() ? HWND_DESKTOP : parent,
                        reinterpret_cast<POINT*>(&current), 2);
        if (EqualRect(&current, &rect)) return;
    }
    CWindowUI* owner = GetWindow();
    SetWindowPos(window, owner ? owner->GetHWND() : nullptr, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBrovixBrowserUI::SetRect(RECT& rect) {
    CControlUI::SetRect(rect);
    CWindowUI* window = GetWindow();
    if (window) m_hostWindow = window->GetHWND();  // for pop-ups, which are placed on another thread
    OffsetBrowser();
}

void CBrovixBrowserUI::SetVisible(bool visible) {
    StateGuard guard(m_stateLock);
    CControlUI::SetVisible(visible);
    ApplyVisibilityLocked();
}

void CBrovixBrowserUI::SetInternVisible(bool visible) {
    CefRefPtr<CefBrowserHost> host;
    bool shown;
    {
        StateGuard guard(m_stateLock);
        CControlUI::SetInternVisible(visible);
        ApplyVisibilityLocked();
        shown = IsVisible() && visible;
        if (!m_windowless && m_browser) host = m_browser->GetHost();
    }
    if (host) host->SetWindowVisibility(shown);
}

CefRefPtr<CefBrowser> CBrovixBrowserUI::AttachedBrowser() {
    StateGuard guard(m_stateLock);
    return m_created ? m_browser : nullptr;
}

CefRefPtr<CefBrowserHost> CBrovixBrowserUI::AttachedHost() {
    CefRefPtr<CefBrowser> browser = AttachedBrowser();
    return browser ? browser->GetHost() : nullptr;
}

CefRefPtr<CefBrowser> CBrovixBrowserUI::GetCefBrowser() { return AttachedBrowser(); }

bool CBrovixBrowserUI::CanGoBack() {
    CefRefPtr<CefBrowser> browser = AttachedBrowser();
    return browser ? browser->CanGoBack() : false;
}

bool CBrovixBrowserUI::CanForward() {
    CefRefPtr<CefBrowser> browser = AttachedBrowser();
    return browser ? browser->CanGoForward() : false;
}

void CBrovixBrowserUI::GoBack() {
    if (CefRefPtr<CefBrowser> browser = AttachedBrowser()) browser->GoBack();
}

void CBrovixBrowserUI::Forward() {
    if (CefRefPtr<CefBrowser> browser = AttachedBrowser()) browser->GoForward();
}

void CBrovixBrowserUI::Refresh() {
    if (CefRefPtr<CefBrowser> browser = AttachedBrowser()) browser->Reload();
}

void CBrovixBrowserUI::ResfreshWithOutCache() {
    if (CefRefPtr<CefBrowser> browser = AttachedBrowser()) browser->ReloadIgnoreCache();
}

void CBrovixBrowserUI::Stop() {
    if (CefRefPtr<CefBrowser> browser = AttachedBrowser()) browser->StopLoad();
}

bool CBrovixBrowserUI::IsLoading() {
    CefRefPtr<CefBrowser> browser = AttachedBrowser();
    return browser ? browser->IsLoading() : true;
}

void CBrovixBrowserUI::SelectAll() {
    CefRefPtr<CefBrowser> browser = AttachedBrowser();
    CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
    if (frame) frame->SelectAll();
}

void CBrovixBrowserUI::LoadStringW(const wchar_t* html, const wchar_t* url) {
    {
        StateGuard guard(m_stateLock);
        m_url = url ? url : L"";
    }
    CefRefPtr<CefBrowser> browser = AttachedBrowser();
    CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
    if (frame) frame->LoadString(CefString(html ? html : L""), CefString(url ? url : L""));
}

const wchar_t* CBrovixBrowserUI::GetURL() {
    CefRefPtr<CefBrowser> browser = AttachedBrowser();
    CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
    std::wstring url = frame ? frame->GetURL().ToWString() : std::wstring();
    StateGuard guard(m_stateLock);
    m_urlResult = url;
    return m_urlResult.c_str();
}

void CBrovixBrowserUI::EnableContextMenu(bool enable) { m_contextMenuEnabled = enable; }
bool CBrovixBrowserUI::IsEnableContextMenu() { return m_contextMenuEnabled; }
void CBrovixBrowserUI::SetEnableNewWindow(bool enable) { m_newWindowEnabled = enable; }
bool CBrovixBrowserUI::IsEnableNewWindow() { return m_newWindowEnabled; }
void CBrovixBrowserUI::SetEnableNativeWeb(bool enable) { m_nativeWebEnabled = enable; }
bool CBrovixBrowserUI::IsEnableNativeWeb() { return m_nativeWebEnabled; }
void CBrovixBrowserUI::SetAsWindowless(bool windowless) { m_windowless = windowless; }

void CBrovixBrowserUI::SetPopUpWindowInfo(int width, int height) {
    m_popupWidth = width;
    m_popupHeight = height;
}

double CBrovixBrowserUI::GetZoomLevel() {
    // The runtime tells the level on its UI thread only, which this thread must not wait for: the level this
    // control set is the answer (the runtime's default, 0, until then and without a browser).
    return AttachedBrowser() ? m_zoomLevel.load() : 0.0;
}

void CBrovixBrowserUI::SetZoomLevel(double level) {
    {
        StateGuard guard(m_stateLock);
        if (!m_created) return;
        m_zoomLevel = level;
    }
    // The runtime takes the level on its UI thread, in the order the requests run there, which need not be the
    // order the levels were stored in by several threads. So no request carries a level: each applies the one
    // stored last, and the request of the last store runs after it, so the runtime ends with that level.
    if (CefCurrentlyOn(TID_UI))
        ApplyZoomLevel();
    else
        PostToUiThread([](CBrovixBrowserUI& control) { control.ApplyZoomLevel(); });
}

void CBrovixBrowserUI::ApplyZoomLevel() {
    CEF_REQUIRE_UI_THREAD();
    CefRefPtr<ClientHandler> handler;
    double level;
    {
        StateGuard guard(m_stateLock);
        if (!m_created) return;
        handler = m_clientHandler;
        level = m_zoomLevel;
    }
    if (handler) handler->SetZoomLevel(level);
}

void CBrovixBrowserUI::OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool canGoBack, bool canGoForward) {
    unsigned char state[3] = {static_cast<unsigned char>(isLoading ? 1 : 0),
                              static_cast<unsigned char>(canGoBack ? 1 : 0),
                              static_cast<unsigned char>(canGoForward ? 1 : 0)};
    SendNotify(WM_USER, BrowserNotifyLoadingState, reinterpret_cast<LPARAM>(state));
}

namespace {
// The owner hears of the page's own loads: an iframe (an advertisement, a payment form) that starts, ends or
// fails, often after the page itself has ended, is no start, end or failure of the page.
bool IsSubFrame(CefRefPtr<CefFrame> frame) { return frame && !frame->IsMain(); }
}  // namespace

void CBrovixBrowserUI::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) {
    if (IsSubFrame(frame)) return;
    SendNotify(WM_USER, BrowserNotifyLoadStart, 0);
}

void CBrovixBrowserUI::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int httpStatusCode) {
    if (IsSubFrame(frame)) return;
    SendNotify(WM_USER, BrowserNotifyLoadEnd, static_cast<LPARAM>(httpStatusCode));
}

void CBrovixBrowserUI::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_errorcode_t errorCode,
                                   const CefString&, const CefString&) {
    if (IsSubFrame(frame) || errorCode == ERR_ABORTED) return;
    if (errorCode == ERR_UNKNOWN_URL_SCHEME && frame && BeginsWith(CefStringToUtf8(frame->GetURL()), "spotify:"))
        return;
    SendNotify(WM_USER, BrowserNotifyLoadError, static_cast<LPARAM>(static_cast<int>(errorCode)));
}

void CBrovixBrowserUI::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                           CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
    if (IsEnableContextMenu()) return;
    if (model) model->Clear();
    const RECT& rect = GetRect();
    POINT point = {params ? params->GetXCoord() + rect.left : rect.left,
                   params ? params->GetYCoord() + rect.top : rect.top};
    SendNotify(WM_USER, BrowserNotifyContextMenu, reinterpret_cast<LPARAM>(&point));
}

void CBrovixBrowserUI::PostToUiThread(std::function<void(CBrovixBrowserUI&)> work) {
    std::shared_ptr<DelegateLink<CBrovixBrowserUI>> link = m_uiWork;
    CefPostTask(TID_UI, new ClosureTask([link, work]() {
                    DelegateLink<CBrovixBrowserUI>::Use control = link->Acquire();
                    if (control) work(*control.get());
                }));
}

bool CBrovixBrowserUI::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& target_url,
                                     const CefString&, cef_window_open_disposition_t, bool, const CefPopupFeatures&,
                                     CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client, CefBrowserSettings&,
                                     bool*) {
    // The runtime's IO thread, which carries all loading: decided from the policy settings alone, and the work
    // (loading here, handing to the system) is carried to the UI thread.
    const std::wstring target = target_url.ToWString();
    if (!IsEnableNewWindow()) {
        PostToUiThread([target](CBrovixBrowserUI& control) {
            // The pop-up came from the attached browser, which alone loads it: a browser is never created on this
            // thread, even when the control's window thread replaced or let go of its browser meanwhile.
            CefRefPtr<CefBrowser> browser = control.AttachedBrowser();
            CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
            if (frame) frame->LoadURL(target);
        });
        return true;
    }
    if (!IsEnableNativeWeb()) {
        // The system's program takes as long as it likes (a slow or hung default browser): it gets the address on
        // a thread of its own, which no runtime thread and no window waits for, and which holds the opener, not
        // the control.
        if (IsWebUrl(target)) OpenOnThreadOfItsOwn(m_openWithSystem, target);
        return true;
    }
    client = new ClientHandler(nullptr);
    const int width = m_popupWidth, height = m_popupHeight;
    const HWND owner = m_hostWindow;
    RECT screen;
    if (width != 0 && height != 0 && owner && GetWindowRect(owner, &screen)) {
        windowInfo.x = screen.left;
        windowInfo.y = screen.top;
        windowInfo.width = width;
        windowInfo.height = height;
        windowInfo.parent_window = owner;
    }
    return false;
}

void CBrovixBrowserUI::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>,
                                        const CefString& suggested_name,
                                        CefRefPtr<CefBeforeDownloadCallback> callback) {
    if (!callback) return;
    callback->Continue(Utf8ToCefString(MakeDownloadPath(CefStringToUtf8(suggested_name))), true);
}

void CBrovixBrowserUI::OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>,
                                         CefRefPtr<CefDownloadItemCallback>) {}

void CBrovixBrowserUI::OnDestroy() {
    {
        StateGuard guard(m_stateLock);
        m_destroyed = true;  // a browser arriving from now on is closed at once
        // Every close of the handler's browsers from now on is this control's own.
        if (m_clientHandler && m_ownsHandler) m_clientHandler->MarkClosedByOwner();
    }
    m_uiWork->Detach();  // no pop-up work reaches the control any more
    // Closes the browser this control made (a copy leaves the shared one to the control that made it) and
    // waits for callbacks in flight on the runtime's threads; none reaches the control afterwards.
    ReleaseOwnBrowser();
    CControlUI::OnDestroy();
}
