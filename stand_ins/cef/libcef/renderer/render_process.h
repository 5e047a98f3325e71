// The render process: CefRenderBrowserImpl (a browser as the render process sees it, with its main frame
// and document) and the process's connection to the browser process. Everything runs on the renderer
// thread (the process's main thread) except the pipe's reader, which queues work for it and, once the
// browser process is gone, ends the process if the renderer thread does not stop.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "libcef/common/pipe_channel.h"
#include "libcef/common/task_thread.h"

#include "PageEngine.h"

namespace cef_stand_in {

class CefRenderFrameImpl;

// The process-wide state of a render process; lives for the duration of CefExecuteProcess.
struct RenderProcess {
    CefRefPtr<CefApp> app;
    CefRefPtr<CefRenderProcessHandler> handler;
    std::unique_ptr<PipeChannel> pipe;
    TaskThread* renderer = nullptr;
    // Synchronous sub-resource fetches waiting for their answer (filled by the reader thread).
    std::mutex fetchMutex;
    struct Fetch {
        HANDLE event;
        bool done = false;
        bool ok = false;
        std::string body;
    };
    std::map<uint32_t, Fetch*> fetches;
    uint32_t nextFetch = 0;
    bool closed = false;
};

RenderProcess* CurrentRenderProcess();

class CefRenderBrowserImpl : public CefBrowser, public cef_engine::PageHost {
public:
    CefRenderBrowserImpl(int id, bool isPopup);

    // CefBrowser (renderer thread). Navigation requests go to the browser process.
    CefRefPtr<CefBrowserHost> GetHost() OVERRIDE { return NULL; }
    bool CanGoBack() OVERRIDE { return false; }
    void GoBack() OVERRIDE {}
    bool CanGoForward() OVERRIDE { return false; }
    void GoForward() OVERRIDE {}
    bool IsLoading() OVERRIDE { return loading_; }
    void Reload() OVERRIDE;
    void ReloadIgnoreCache() OVERRIDE { Reload(); }
    void StopLoad() OVERRIDE {}
    int GetIdentifier() OVERRIDE { return id_; }
    bool IsSame(CefRefPtr<CefBrowser> that) OVERRIDE { return that && that->GetIdentifier() == id_; }
    bool IsPopup() OVERRIDE { return is_popup_; }
    bool HasDocument() OVERRIDE { return !url_.empty(); }
    CefRefPtr<CefFrame> GetMainFrame() OVERRIDE;
    CefRefPtr<CefFrame> GetFocusedFrame() OVERRIDE { return GetMainFrame(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) OVERRIDE { return identifier == id_ ? GetMainFrame() : NULL; }
    CefRefPtr<CefFrame> GetFrame(const CefString& name) OVERRIDE { return name.empty() ? GetMainFrame() : NULL; }
    size_t GetFrameCount() OVERRIDE { return 1; }
    void GetFrameIdentifiers(std::vector<int64>& identifiers) OVERRIDE { identifiers.assign(1, id_); }
    void GetFrameNames(std::vector<CefString>& names) OVERRIDE { names.assign(1, CefString()); }
    bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) OVERRIDE;

    // Document plumbing, renderer thread.
    void LoadDocument(int64 navId, const std::string& url, const std::string& text);
    void CloseDocument();
    void Destroy();
    void Navigate(const std::string& url);
    void ExecuteJavaScript(const CefString& code, const CefString& url, int line);
    void SelectAll();
    void VisitDOM(CefRefPtr<CefDOMVisitor> visitor);
    CefRefPtr<CefV8Context> GetV8Context();
    const std::string& url() const { return url_; }
    const std::string& text() const { return text_; }
    void SetViewSize(int width, int height);
    void HandleInput(uint32_t type, const std::string& payload);

    // cef_engine::PageHost
    bool FetchResource(const std::string& url, std::string& text) override;
    void OnContextCreated(cef_engine::Page& page) override;
    void OnContextReleased(cef_engine::Page& page) override;
    void OnUncaughtException(cef_engine::Page& page, const cef_engine::PageScriptError& error) override;
    void OnOpenWindow(const std::string& url, const std::wstring& targetName) override;
    void OnNavigate(const std::string& url) override;
    void OnConsoleMessage(const std::string& level, const std::wstring& message) override;
    void OnCursorChange(const std::string& cssCursor) override;
    void OnRepaintNeeded() override;
    void PostTask(std::function<void()> task, int delayMs) override;

private:
    void Paint(bool full);
    void SchedulePaint(bool full);

    const int id_;
    const bool is_popup_;
    bool loading_ = false;
    bool destroyed_ = false;
    std::string url_;
    std::string text_;
    CefRefPtr<CefRenderFrameImpl> frame_;
    int view_width_ = 0;
    int view_height_ = 0;
    bool paint_pending_ = false;
    bool paint_full_ = true;
    std::vector<char> pixels_;
    std::unique_ptr<cef_engine::Page> page_;
    IMPLEMENT_REFCOUNTING(CefRenderBrowserImpl);
};

}  // namespace cef_stand_in
