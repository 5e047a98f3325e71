#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BrovixExport.h"
#include "ClientHandlerDelegate.h"
#include "DelegateLink.h"
#include "HostObjectTable.h"
#include "Orvane.h"
#include "include/cef_browser.h"

class ClientHandler;
class JsNativeObj;

// The frame record of WM_OSR_PAINT: lives on the sending thread's stack for the length of the send.
struct OsrPaintRecord {
    int type;                           // the runtime's paint element type (not read by the receiver)
    const std::vector<CefRect>* rects;  // dirty rectangles in view pixels
    const void* pixels;                 // width * height pixels of 4 bytes, rows top to bottom
    int width;
    int height;
};

// Private message of a browser control's window: an off-screen frame handed to the window's thread.
const UINT WM_OSR_PAINT = WM_USER + 3467;

// Codes of the control's notifications to its owner (SendNotify type WM_USER, the code as wParam).
enum BrowserNotifyCode {
    BrowserNotifyLoadingState = 0,  // lParam: three bytes isLoading, canGoBack, canGoForward
    BrowserNotifyContextMenu = 1,   // lParam: POINT of the emptied menu, window client coordinates
    BrowserNotifyCreated = 2,
    BrowserNotifyLoadStart = 3,
    BrowserNotifyLoadEnd = 4,   // lParam: HTTP status code
    BrowserNotifyLoadError = 5  // lParam: the runtime's error code
};

// Orvane control that shows one embedded browser, as a child window or rendered off-screen into the
// window's bitmap. Created, configured, navigated and destroyed on its window's thread (owned by its
// Orvane parent); the runtime calls its delegate operations on its UI thread (pop-up requests on its IO
// thread), the bridge on the IPC thread and the bridge window's thread.
class BROVIX_API CBrovixBrowserUI : public CControlUI,
                                    public IWebViewUI,
                                    public ClientHandlerDelegate,
                                    public ClientHandlerOsrDelegate,
                                    public IMessageFilterUI {
public:
    static CControlUI* CreateObject();
    static const wchar_t* GetStaticClassName();

    CBrovixBrowserUI();
    CBrovixBrowserUI(const CBrovixBrowserUI& other);
    CBrovixBrowserUI& operator=(const CBrovixBrowserUI& other);
    ~CBrovixBrowserUI() override;

    // Orvane control operations.
    void SetAttribute(const wchar_t* name, const wchar_t* value) override;
    void SetVisible(bool visible = true) override;
    void SetRect(RECT& rect) override;
    const wchar_t* GetClassNameW() override;
    void SetInternVisible(bool visible = true) override;
    void Init() override;
    void OnDestroy() override;
    virtual bool IsEnableContextMenu();

    // IWebViewUI
    void LoadUrl(const wchar_t* url, const wchar_t* headers, unsigned int flags, const wchar_t* postData) override;
    void LoadUrl(const wchar_t* url) override;
    bool CanForward() override;
    bool CanGoBack() override;
    void Forward() override;
    void GoBack() override;
    void Refresh() override;
    void EnableContextMenu(bool enable) override;
    void SetEnableNewWindow(bool enable) override;
    void SetEnableNativeWeb(bool enable) override;
    double GetZoomLevel() override;
    void SetZoomLevel(double level) override;

    void LoadStringW(const wchar_t* html, const wchar_t* url);
    // The main frame's URL; valid until the next call.
    const wchar_t* GetURL();
    void ResfreshWithOutCache();
    void Stop();
    bool IsLoading();
    void SelectAll();
    CefRefPtr<CefBrowser> GetCefBrowser();
    void AttachBrowser(CefRefPtr<CefBrowser> browser);

    bool IsEnableNewWindow();
    bool IsEnableNativeWeb();
    void SetPopUpWindowInfo(int width, int height);
    // Set before the first navigation.
    void SetAsWindowless(bool windowless);

    // Host objects for pages (not owned; kept alive by the host while registered).
    void InjectToJs(const char* name, JsNativeObj* object);
    void UnInjectToJs(JsNativeObj* object);
    void UnInjectAllToJs();
    void SetJsBridgeValid(bool valid);
    void ExecuteJavaScript(const char* code);
    bool SetElementInnerHtml(const char* id, const char* html);
    bool SetElementInnerText(const char* id, const char* text);
    // Queries of the page, answered by its render process; they block until it answers. The text results
    // live in one buffer per operation that the next call of the same operation overwrites.
    bool HaveSelection();
    const char* GetElementInnerHtml(const char* id);
    const char* GetElementInnerText(const char* id);
    const char* GetSelectionHtml();
    const char* GetSelectionText();

protected:
    bool DoCreateBrowser(std::wstring url);
    void OffsetBrowser();
    // Hands a web address to the system's default program.
    using SystemOpener = void (*)(const std::wstring& url);
    // A control that hands its pop-ups' web addresses (IsWebUrl) to openWithSystem instead of the system's default
    // program (OpenWebUrlWithSystem, the plain constructor's); called on a thread of its own for each address
    // (OpenOnThreadOfItsOwn).
    explicit CBrovixBrowserUI(SystemOpener openWithSystem);

    // ClientHandlerDelegate
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                       const CefString& target_frame_name, cef_window_open_disposition_t target_disposition,
                       bool user_gesture, const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                       CefRefPtr<CefClient>& client, CefBrowserSettings& settings, bool* no_javascript_access) override;
    void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
    void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                              bool canGoForward) override;
    void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                          const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) override;
    void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                           CefRefPtr<CefDownloadItemCallback> callback) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t errorCode,
                     const CefString& errorText, const CefString& failedUrl) override;
    JsNativeObj* OnGetJsNativeObj(const char* name) override;
    bool OnJsBridgeValid() override;

    // ClientHandlerOsrDelegate (runtime UI thread)
    void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type, const std::vector<CefRect>& dirtyRects,
                 const void* buffer, int width, int height) override;
    bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
    bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
    bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int viewX, int viewY, int& screenX, int& screenY) override;
    void OnCursorChange(CefRefPtr<CefBrowser> browser, HCURSOR cursor, cef_cursor_type_t type,
                        const CefCursorInfo& custom_cursor_info) override;
    void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) override;
    void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override;

    // IMessageFilterUI (window's thread): input and frames of a windowless browser.
    LRESULT MessageFilter(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    // Orvane drawing and input (window's thread).
    void Render(IRenderDC* dc, RECT& rect) override;
    bool Event(TEventUI& event) override;

private:
    SystemOpener m_openWithSystem;
    void PaintWindow(const std::vector<CefRect>& rects, bool invalidate);
    void CopyFrame(const OsrPaintRecord& frame);
    void CopyPopupFrame(const OsrPaintRecord& frame);
    // The open pop-up widget's place in view pixels; false when none is open or none was painted yet.
    bool PopupPlace(RECT& place);
    void SendKey(CefRefPtr<CefBrowserHost> host, UINT message, WPARAM wParam, LPARAM lParam);
    void PlaceComposition();
    void CancelComposition();
    // The attached browser and its host, or null (any thread).
    CefRefPtr<CefBrowser> AttachedBrowser();
    CefRefPtr<CefBrowserHost> AttachedHost();
    // Shows or hides a windowed browser as the control's visibility says; call with m_stateLock held.
    void ApplyVisibilityLocked();
    // One text query of the page (operation: its name, for the log); a pointer into buffer, or the constant
    // empty text when the request was not sent or timed out.
    const char* RunTextQuery(const char* operation, int type, const char* id, std::string& buffer);
    void CopyFrom(const CBrovixBrowserUI& other);
    // Closes the browser this control made and detaches its handler; a copy only lets go of the shared browser
    // (window's thread: assignment and OnDestroy).
    void ReleaseOwnBrowser();
    // The pending creation was dropped by the runtime unreported; call with m_stateLock held.
    bool CreationLostLocked();
    // A windowless control filters its window's messages (window's thread; once).
    void RegisterMessageFilter();
    // Hands the level stored last to the runtime (its UI thread).
    void ApplyZoomLevel();
    // Runs work on the runtime's UI thread while this control lives (any thread; dropped once it is gone).
    void PostToUiThread(std::function<void(CBrovixBrowserUI&)> work);

    bool m_created;
    std::wstring m_url;
    std::wstring m_urlResult;
    CefRefPtr<CefBrowser> m_browser;
    CefRefPtr<ClientHandler> m_clientHandler;
    // The policy settings are written on the window's thread and read by pop-up requests on the runtime's IO
    // thread.
    std::atomic<bool> m_contextMenuEnabled;
    std::atomic<bool> m_newWindowEnabled;
    std::atomic<bool> m_nativeWebEnabled;
    bool m_windowless;
    DibObj m_offscreen;
    HostObjectTable m_hostObjects;
    std::atomic<bool> m_jsBridgeValid;
    // The results of the text queries, one buffer per operation, handed out until its next call.
    std::string m_innerHtmlResult;
    std::string m_innerTextResult;
    std::string m_selectionHtmlResult;
    std::string m_selectionTextResult;
    std::atomic<int> m_popupWidth;
    std::atomic<int> m_popupHeight;
    std::atomic<HWND> m_hostWindow{nullptr};  // the control's window (written on its thread), for pop-ups over it
    std::atomic<double> m_zoomLevel{0.0};     // the level this control last set (the runtime's default before)
    // This control for work carried to the runtime's UI thread; detached when the control leaves its window.
    std::shared_ptr<DelegateLink<CBrovixBrowserUI>> m_uiWork;

    // Hand-over between the window's thread and the runtime's threads.
    std::recursive_mutex m_stateLock;
    bool m_creationPending = false;  // a creation was started and its browser has not arrived yet
    bool m_destroyed = false;        // OnDestroy ran: a browser arriving now is closed
    bool m_hasPendingUrl = false;    // LoadUrl while the creation was pending: load it once attached
    std::wstring m_pendingUrl;
    bool m_ownsHandler = false;           // this control made the handler (a copy shares it without owning it)
    bool m_sharesBrowser = false;         // a copy: the browser is its source's, which alone closes it
    CWindowUI* m_filterWindow = nullptr;  // the window this control filters messages of
    std::atomic<const OsrPaintRecord*> m_pendingFrame{nullptr};  // the frame being handed over
    // The page's pop-up widget (an open select list): shown and placed on the runtime's UI thread, drawn over
    // the view on the window's thread.
    std::mutex m_popupLock;
    bool m_popupShown = false;       // guarded by m_popupLock
    CefRect m_popupRect;             // view pixels; guarded by m_popupLock
    DibObj m_popupFrame;             // window's thread: the widget's last frame
    unsigned m_capturedButtons = 0;  // window's thread: bit per button (1 << button type) pressed in the control
                                     // while it holds the mouse capture
};
