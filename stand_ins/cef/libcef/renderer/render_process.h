// The render process: CefRenderBrowserImpl (a browser as the render process sees it, with its main frame,
// its <iframe> frames and their documents) and the process's connection to the browser process. Everything
// runs on the renderer thread (the process's main thread) except the pipe's reader, which queues work for it
// and, once the browser process is gone, ends the process if the renderer thread does not stop.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "libcef/common/pipe_channel.h"
#include "libcef/common/task_thread.h"

#include "PageEngine.h"

namespace cef_stand_in {

class CefRenderBrowserImpl;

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

// A frame as the render process sees it: the main frame or an <iframe> of a document, each with its own
// document and JavaScript context. Renderer thread; owned by its browser, which detaches it when the
// frame goes.
class CefRenderFrameImpl : public CefFrame, public cef_engine::PageHost {
public:
    CefRenderFrameImpl(CefRenderBrowserImpl* browser, int64 id, int64 parentId, uint32_t element,
                       const std::string& name);
    void Detach();

    // CefFrame
    bool IsValid() OVERRIDE { return browser_ != nullptr; }
    void SelectAll() OVERRIDE;
    void GetSource(CefRefPtr<CefStringVisitor> visitor) OVERRIDE {
        if (browser_ && visitor) visitor->Visit(text_);
    }
    void GetText(CefRefPtr<CefStringVisitor> visitor) OVERRIDE { GetSource(visitor); }
    void LoadRequest(CefRefPtr<CefRequest> request) OVERRIDE {
        if (request) LoadURL(request->GetURL());
    }
    void LoadURL(const CefString& url) OVERRIDE;
    void LoadString(const CefString&, const CefString&) OVERRIDE {}
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) OVERRIDE;
    bool IsMain() OVERRIDE { return parent_id_ == 0; }
    bool IsFocused() OVERRIDE { return IsMain(); }
    CefString GetName() OVERRIDE { return name_; }
    int64 GetIdentifier() OVERRIDE { return browser_ ? id_ : 0; }
    CefRefPtr<CefFrame> GetParent() OVERRIDE;
    CefString GetURL() OVERRIDE { return browser_ ? CefString(url_) : CefString(); }
    CefRefPtr<CefBrowser> GetBrowser() OVERRIDE;
    CefRefPtr<CefV8Context> GetV8Context() OVERRIDE;
    void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) OVERRIDE;

    // Document plumbing.
    void LoadDocument(const std::string& url, const std::string& text);
    void CloseDocument();
    int64 id() const { return id_; }
    int64 parent_id() const { return parent_id_; }
    uint32_t element() const { return element_; }
    const std::string& url() const { return url_; }
    cef_engine::Page* page() const { return page_.get(); }

    // cef_engine::PageHost
    bool FetchResource(const std::string& url, std::string& text) override;
    void OnContextCreated(cef_engine::Page& page) override;
    void OnContextReleased(cef_engine::Page& page) override;
    void OnUncaughtException(cef_engine::Page& page, const cef_engine::PageScriptError& error) override;
    void OnFrameElementsChanged(cef_engine::Page& page) override;
    cef_engine::Page* ParentPage() override;
    uint32_t FrameElementId() override { return element_; }
    cef_engine::Page* ChildPage(uint32_t element) override;
    bool WebSecurity() override;
    void OnOpenWindow(const std::string& url, const std::wstring& targetName, const std::wstring& features) override;
    void OnCloseWindow() override;
    void OnNavigate(const std::string& url) override;
    void OnConsoleMessage(const std::string& level, const std::wstring& message) override;
    void OnCursorChange(const std::string& cssCursor) override;
    void OnRepaintNeeded() override;
    void PostTask(std::function<void()> task, int delayMs) override;

private:
    CefRenderBrowserImpl* browser_;
    const int64 id_;
    const int64 parent_id_;   // 0 for the main frame
    const uint32_t element_;  // the <iframe> element in the parent's document
    const std::string name_;
    std::string url_;
    std::string text_;
    std::unique_ptr<cef_engine::Page> page_;
    IMPLEMENT_REFCOUNTING(CefRenderFrameImpl);
};

class CefRenderBrowserImpl : public CefBrowser {
public:
    // webSecurity: the browser's CefBrowserSettings::web_security was not STATE_DISABLED.
    CefRenderBrowserImpl(int id, bool isPopup, bool webSecurity);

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
    bool HasDocument() OVERRIDE { return !frame_->url().empty(); }
    CefRefPtr<CefFrame> GetMainFrame() OVERRIDE;
    CefRefPtr<CefFrame> GetFocusedFrame() OVERRIDE { return GetMainFrame(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) OVERRIDE;
    CefRefPtr<CefFrame> GetFrame(const CefString& name) OVERRIDE;
    size_t GetFrameCount() OVERRIDE { return destroyed_ ? 0 : 1 + subframes_.size(); }
    void GetFrameIdentifiers(std::vector<int64>& identifiers) OVERRIDE;
    void GetFrameNames(std::vector<CefString>& names) OVERRIDE;
    bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) OVERRIDE;

    // Document plumbing, renderer thread.
    void LoadDocument(int64 frameId, int64 navId, const std::string& url, const std::string& text, int historyLength);
    // window.close() in frame: the browser process is asked to close the browser when script may close it.
    void RequestClose(CefRenderFrameImpl& frame);
    void Destroy();
    void Navigate(int64 frameId, const std::string& url);
    void ExecuteJavaScript(int64 frameId, const CefString& code, const CefString& url, int line);
    bool destroyed() const { return destroyed_; }
    bool web_security() const { return web_security_; }
    // The frame with that id, and the frame that parentId's <iframe> element holds; null when there is none.
    CefRenderFrameImpl* FindFrame(int64 identifier) const;
    CefRenderFrameImpl* FindChildFrame(int64 parentId, uint32_t element) const;
    void SetViewSize(int width, int height);
    void HandleInput(uint32_t type, const std::string& payload);
    void SchedulePaint(bool full);
    void SendToBrowser(uint32_t type, const std::string& payload);
    // The frames of parent's <iframe> elements: new ones are announced to the browser process (which loads
    // them), those whose element went are detached with everything below them.
    void SyncChildFrames(CefRenderFrameImpl* parent);
    // Detaches every frame below parent (its document is going).
    void DetachChildFrames(CefRenderFrameImpl* parent);

private:
    void DetachFrame(int64 frameId);
    void Paint(bool full);
    cef_engine::Page* main_page() const { return frame_->page(); }

    const int id_;
    const bool is_popup_;
    const bool web_security_;
    bool loading_ = false;
    bool destroyed_ = false;
    int history_length_ = 0;  // entries of the browser's history at the main document's load
    CefRefPtr<CefRenderFrameImpl> frame_;
    std::map<int64, CefRefPtr<CefRenderFrameImpl>> subframes_;
    int64 next_subframe_ = 0;
    int view_width_ = 0;
    int view_height_ = 0;
    bool paint_pending_ = false;
    bool paint_full_ = true;
    std::vector<char> pixels_;
    IMPLEMENT_REFCOUNTING(CefRenderBrowserImpl);
};

}  // namespace cef_stand_in
