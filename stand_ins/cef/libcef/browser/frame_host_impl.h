// CefFrameHostImpl: the main frame of a browser in the browser process. Owned by its browser (which
// it refers to without a reference until the browser closes); any thread.
#pragma once

#include "include/cef_frame.h"
#include "libcef/browser/browser_host_impl.h"

namespace cef_stand_in {

class CefFrameHostImpl : public CefFrame {
public:
    explicit CefFrameHostImpl(CefBrowserHostImpl* browser) : browser_(browser) {}
    void Detach() { browser_ = nullptr; }

    bool IsValid() OVERRIDE { return browser_ != nullptr; }
    void SelectAll() OVERRIDE {
        if (browser_) browser_->SelectAll();
    }
    // The document's text as loaded; the visitor runs on the UI thread.
    void GetSource(CefRefPtr<CefStringVisitor> visitor) OVERRIDE;
    void GetText(CefRefPtr<CefStringVisitor> visitor) OVERRIDE { GetSource(visitor); }
    void LoadRequest(CefRefPtr<CefRequest> request) OVERRIDE {
        if (browser_ && request) browser_->LoadURL(request->GetURL().ToString());
    }
    void LoadURL(const CefString& url) OVERRIDE {
        if (browser_) browser_->LoadURL(url.ToString());
    }
    void LoadString(const CefString& string_val, const CefString& url) OVERRIDE {
        if (browser_) browser_->LoadString(string_val.ToString(), url.ToString());
    }
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) OVERRIDE {
        if (browser_) browser_->ExecuteJavaScript(code, script_url, start_line);
    }
    bool IsMain() OVERRIDE { return true; }
    bool IsFocused() OVERRIDE { return true; }
    CefString GetName() OVERRIDE { return CefString(); }
    int64 GetIdentifier() OVERRIDE { return browser_ ? browser_->GetIdentifier() : 0; }
    CefRefPtr<CefFrame> GetParent() OVERRIDE { return NULL; }
    CefString GetURL() OVERRIDE { return browser_ ? browser_->GetURL() : CefString(); }
    CefRefPtr<CefBrowser> GetBrowser() OVERRIDE { return browser_; }
    // Only a render process has the document's JavaScript and DOM.
    CefRefPtr<CefV8Context> GetV8Context() OVERRIDE { return NULL; }
    void VisitDOM(CefRefPtr<CefDOMVisitor>) OVERRIDE {}

    std::string source_;  // the document's text, UI thread

private:
    CefBrowserHostImpl* browser_;
    IMPLEMENT_REFCOUNTING(CefFrameHostImpl);
};

}  // namespace cef_stand_in
