// CefBrowserHostImpl: one browser in the browser process (CefBrowser and CefBrowserHost), with its child
// window or windowless view, its render process and its navigation state. Created on the UI thread; kept
// alive by references of the runtime (until OnBeforeClose) and of clients. Public operations may be
// called from any thread and move their work to the UI thread.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "libcef/common/pipe_channel.h"

namespace cef_stand_in {

class CefFrameHostImpl;
struct LoadResult;

class CefBrowserHostImpl : public CefBrowser, public CefBrowserHost {
public:
    // UI thread. Creates the browser, its window and render process, reports OnAfterCreated and starts
    // loading url.
    static CefRefPtr<CefBrowserHostImpl> Create(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                const CefString& url, const CefBrowserSettings& settings, bool isPopup,
                                                HWND opener);

    // CefBrowser
    CefRefPtr<CefBrowserHost> GetHost() OVERRIDE { return this; }
    bool CanGoBack() OVERRIDE;
    void GoBack() OVERRIDE;
    bool CanGoForward() OVERRIDE;
    void GoForward() OVERRIDE;
    bool IsLoading() OVERRIDE;
    void Reload() OVERRIDE;
    void ReloadIgnoreCache() OVERRIDE;
    void StopLoad() OVERRIDE;
    int GetIdentifier() OVERRIDE { return id_; }
    bool IsSame(CefRefPtr<CefBrowser> that) OVERRIDE;
    bool IsPopup() OVERRIDE { return is_popup_; }
    bool HasDocument() OVERRIDE;
    CefRefPtr<CefFrame> GetMainFrame() OVERRIDE;
    CefRefPtr<CefFrame> GetFocusedFrame() OVERRIDE { return GetMainFrame(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) OVERRIDE;
    CefRefPtr<CefFrame> GetFrame(const CefString& name) OVERRIDE;
    size_t GetFrameCount() OVERRIDE;
    void GetFrameIdentifiers(std::vector<int64>& identifiers) OVERRIDE;
    void GetFrameNames(std::vector<CefString>& names) OVERRIDE;
    bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) OVERRIDE;

    // CefBrowserHost
    CefRefPtr<CefBrowser> GetBrowser() OVERRIDE { return this; }
    void CloseBrowser(bool force_close) OVERRIDE;
    void SetFocus(bool focus) OVERRIDE;
    void SetWindowVisibility(bool visible) OVERRIDE;
    CefWindowHandle GetWindowHandle() OVERRIDE { return hwnd_; }
    CefWindowHandle GetOpenerWindowHandle() OVERRIDE { return opener_; }
    CefRefPtr<CefClient> GetClient() OVERRIDE { return client_; }
    CefRefPtr<CefRequestContext> GetRequestContext() OVERRIDE { return NULL; }
    double GetZoomLevel() OVERRIDE;
    void SetZoomLevel(double zoomLevel) OVERRIDE;
    void StartDownload(const CefString& url) OVERRIDE;
    bool IsWindowRenderingDisabled() OVERRIDE { return windowless_; }
    void WasResized() OVERRIDE;
    void WasHidden(bool hidden) OVERRIDE;
    void NotifyScreenInfoChanged() OVERRIDE { WasResized(); }
    void Invalidate(PaintElementType type) OVERRIDE;
    void SendKeyEvent(const CefKeyEvent& event) OVERRIDE;
    void SendMouseClickEvent(const CefMouseEvent& event, MouseButtonType type, bool mouseUp, int clickCount) OVERRIDE;
    void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) OVERRIDE;
    void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) OVERRIDE;
    void SendFocusEvent(bool setFocus) OVERRIDE;
    void SendCaptureLostEvent() OVERRIDE;
    void NotifyMoveOrResizeStarted() OVERRIDE {}
    int GetWindowlessFrameRate() OVERRIDE { return frame_rate_; }
    void SetWindowlessFrameRate(int frame_rate) OVERRIDE { frame_rate_ = frame_rate; }

    // Used by the frame and the runtime.
    void LoadURL(const std::string& url);
    void LoadString(const std::string& text, const std::string& url);
    void ExecuteJavaScript(const CefString& code, const CefString& url, int line, int64 frameId = 0);
    // Loads url into a sub-frame, UI thread or posted there.
    void NavigateFrame(int64 frameId, const std::string& url);
    void SelectAll();
    CefString GetURL();
    // Pop-up request of the page (window.open in the frame opener, 0 for the main frame) or of a test, any thread:
    // the client decides on the IO thread, an allowed pop-up is created on the UI thread as a top-level window of
    // its own.
    void RequestPopup(const std::string& url, const std::string& targetName, int64 opener = 0,
                      const CefPopupFeatures& features = CefPopupFeatures());
    // Context menu at a view point, UI thread.
    void ShowContextMenu(int x, int y);
    DWORD render_process_id() const { return render_pid_; }
    // The runtime has seen its render process end (the next navigation starts another one).
    bool render_process_gone() {
        std::lock_guard<std::mutex> lock(pipe_mutex_);
        return renderer_gone_;
    }
    bool IsClosed();
    // CefShutdown, UI thread: destroys the browser without asking its client (OnBeforeClose is the only
    // callback) and joins the launcher. The window stays with the UI thread, which ends at shutdown.
    void DestroyAtShutdown();
    // Ends the render process as a crash would (test hook); any thread.
    void CrashRenderProcess();

private:
    CefBrowserHostImpl(int id, const CefWindowInfo& info, CefRefPtr<CefClient> client,
                       const CefBrowserSettings& settings, bool isPopup, HWND opener);
    ~CefBrowserHostImpl();

    void CreateHostWindow();
    void LaunchRenderProcess();
    // Sends to the render process, queued until it connects. generation names the render process an answer is
    // for (0: whichever is current); an answer for another one is dropped. While the browser has no render process
    // only process messages are kept, for the next one.
    void SendToRenderer(uint32_t type, const std::string& payload, unsigned generation = 0);
    void OnRendererMessage(uint32_t type, const std::string& payload);
    void OnRendererGone(unsigned generation);
    // The loads of the browser's frames end with its render process, without OnLoadEnd (UI thread).
    void AbandonLoads();
    // The next navigation after the render process ended starts a new one for this browser.
    void RelaunchRenderProcessIfGone();
    void SendDocument(int64 navId, const std::string& url, const LoadResult& result, int64 frameId);
    // Sub-frames (UI thread).
    void AttachFrame(int64 frameId, int64 parentId, const std::string& name, const std::string& url);
    void DetachFrame(int64 frameId);
    void DetachAllFrames();
    void OnFrameLoadResult(int64 frameId, int64 navId, const std::string& url, const LoadResult& result);
    void FinishFrameLoad(int64 frameId, int64 navId);
    void EndFrameLoad(int64 frameId);
    void Navigate(const std::string& url, int historyOffset, bool reload, const std::string* text);
    void OnLoadResult(int64 navId, const std::string& url, const LoadResult& result);
    void FinishLoad(int64 navId);
    // The main frame's OnLoadEnd, then the end of the loading state unless sub-frames still load.
    void EndMainLoad(int status);
    void AbortLoad();
    // Closing, UI thread: asks the client (DoClose) while the window exists, then closes the window's top-level
    // ancestor or destroys the browser.
    void CloseContents();
    void FinishClose();
    // Destroys the browser (UI thread, once): no longer open, OnBeforeClose, its render process let go, its frames
    // detached. At shutdown the window is left to the ending UI thread and the launcher is joined here.
    void Destroy(bool atShutdown);
    void SendViewSize();
    void NotifyLoadingState(bool loading);
    void OnPaintFrame(const std::string& payload);

public:
    // A pop-up widget (an open select list) of a windowless browser: shown at rect of the view with a solid
    // colour, then hidden (the view under it is painted again). UI thread.
    void ShowPopupWidget(const CefRect& rect, uint32_t colour);
    void HidePopupWidget();

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    const int id_;
    CefWindowInfo info_;
    CefRefPtr<CefClient> client_;
    CefBrowserSettings settings_;
    const bool is_popup_;
    const bool windowless_;
    HWND opener_;
    HWND hwnd_ = NULL;
    CefRefPtr<CefFrameHostImpl> frame_;
    int frame_rate_ = 30;

    // A sub-frame and its load.
    struct SubFrame {
        CefRefPtr<CefFrameHostImpl> frame;
        int64 nav = 0;
        bool loading = false;
        bool main_waits = false;  // the main frame's load, done, ends after this frame's
        int status = 0;
    };

    std::mutex mutex_;  // guards the state below
    std::map<int64, SubFrame> subframes_;
    int frame_loads_ = 0;  // sub-frames loading
    std::vector<std::string> history_;
    int history_index_ = -1;
    bool loading_ = false;
    bool has_document_ = false;
    int64 nav_id_ = 0;
    int64 pending_nav_ = 0;
    int pending_status_ = 0;
    int64 main_end_nav_ = 0;  // the main-frame load whose end waits for its sub-frames, 0 when none
    int main_end_status_ = 0;
    std::string pending_url_;  // the URL of the running main-frame load
    std::string url_;
    double zoom_ = 0.0;
    bool closed_ = false;
    // Closing state, UI thread only: none, asked (DoClose may still cancel it) or accepted.
    enum CloseState { kCloseNone, kClosePending, kCloseAccepted };
    CloseState close_state_ = kCloseNone;
    bool window_destroyed_ = false;

    // Render process connection.
    std::mutex pipe_mutex_;
    std::unique_ptr<PipeChannel> pipe_;
    unsigned pipe_generation_ = 0;  // the render process pipe_ and queued_ are for, 0 between two
    bool connected_ = false;
    bool renderer_gone_ = true;       // no render process: none yet, it ended, or the browser closed
    unsigned render_generation_ = 0;  // counts this browser's render processes; UI thread
    std::vector<std::pair<uint32_t, std::string>> queued_;
    // Process messages sent while the browser has no render process, in order: the next one gets them first.
    std::vector<std::string> held_messages_;
    std::thread launcher_;
    HANDLE render_process_ = NULL;
    DWORD render_pid_ = 0;

    // Last painted frame (windowed browsers draw it in their window).
    std::vector<char> pixels_;
    int pixel_width_ = 0;
    int pixel_height_ = 0;

    IMPLEMENT_REFCOUNTING(CefBrowserHostImpl);
};

}  // namespace cef_stand_in
