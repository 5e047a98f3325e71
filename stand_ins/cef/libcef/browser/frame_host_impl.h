// CefFrameHostImpl: a frame of a browser in the browser process: its main frame, or a frame of an
// <iframe> that the render process reported. Owned by its browser (which it refers to without a reference
// until the browser closes or the frame goes); any thread.
#pragma once

#include <mutex>
#include <string>

#include "include/cef_frame.h"
#include "libcef/browser/browser_host_impl.h"
#include "PageUrl.h"

namespace cef_stand_in {

class CefFrameHostImpl : public CefFrame {
public:
    // The main frame.
    explicit CefFrameHostImpl(CefBrowserHostImpl* browser) : browser_(browser) {}
    // A sub-frame.
    CefFrameHostImpl(CefBrowserHostImpl* browser, int64 id, int64 parentId, const std::string& name)
        : browser_(browser), id_(id), parent_id_(parentId), name_(name) {}
    void Detach() {
        std::lock_guard<std::mutex> lock(mutex_);
        browser_ = nullptr;
    }
    void SetUrl(const std::string& url) {
        std::lock_guard<std::mutex> lock(mutex_);
        url_ = url;
    }

    bool IsValid() OVERRIDE { return Browser() != nullptr; }
    void SelectAll() OVERRIDE {
        CefRefPtr<CefBrowserHostImpl> browser = Browser();
        if (browser) browser->SelectAll();
    }
    // The document's text as loaded; the visitor runs on the UI thread.
    void GetSource(CefRefPtr<CefStringVisitor> visitor) OVERRIDE;
    void GetText(CefRefPtr<CefStringVisitor> visitor) OVERRIDE { GetSource(visitor); }
    void LoadRequest(CefRefPtr<CefRequest> request) OVERRIDE {
        if (request) LoadURL(request->GetURL());
    }
    void LoadURL(const CefString& url) OVERRIDE {
        CefRefPtr<CefBrowserHostImpl> browser = Browser();
        if (!browser) return;
        if (IsMain())
            browser->LoadURL(url.ToString());
        else
            browser->NavigateFrame(id_, cef_engine::CanonicalUrl(url.ToString()));
    }
    void LoadString(const CefString& string_val, const CefString& url) OVERRIDE {
        CefRefPtr<CefBrowserHostImpl> browser = Browser();
        if (browser && IsMain()) browser->LoadString(string_val.ToString(), url.ToString());
    }
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) OVERRIDE {
        CefRefPtr<CefBrowserHostImpl> browser = Browser();
        if (browser) browser->ExecuteJavaScript(code, script_url, start_line, id_);
    }
    bool IsMain() OVERRIDE { return id_ == 0; }
    bool IsFocused() OVERRIDE { return IsMain(); }
    CefString GetName() OVERRIDE { return name_; }
    int64 GetIdentifier() OVERRIDE {
        CefRefPtr<CefBrowserHostImpl> browser = Browser();
        return browser ? (IsMain() ? browser->GetIdentifier() : id_) : 0;
    }
    CefRefPtr<CefFrame> GetParent() OVERRIDE;
    CefString GetURL() OVERRIDE {
        CefRefPtr<CefBrowserHostImpl> browser = Browser();
        if (!browser) return CefString();
        if (IsMain()) return browser->GetURL();
        std::lock_guard<std::mutex> lock(mutex_);
        return url_;
    }
    CefRefPtr<CefBrowser> GetBrowser() OVERRIDE { return Browser().get(); }
    // Only a render process has the document's JavaScript and DOM.
    CefRefPtr<CefV8Context> GetV8Context() OVERRIDE { return NULL; }
    void VisitDOM(CefRefPtr<CefDOMVisitor>) OVERRIDE {}

    std::string source_;  // the document's text, UI thread

private:
    // The browser, or null once detached. The UI thread detaches sub-frames at any main navigation, so each call
    // reads it once; a browser is detached from its frames before it can go away.
    CefRefPtr<CefBrowserHostImpl> Browser() {
        std::lock_guard<std::mutex> lock(mutex_);
        return browser_;
    }

    CefBrowserHostImpl* browser_;  // guarded by mutex_
    const int64 id_ = 0;           // 0 for the main frame
    const int64 parent_id_ = 0;    // the parent's id; the browser's id names the main frame
    const std::string name_;
    std::mutex mutex_;
    std::string url_;  // a sub-frame's document URL, guarded by mutex_
    IMPLEMENT_REFCOUNTING(CefFrameHostImpl);
};

}  // namespace cef_stand_in
