// A frame of a browser.
#ifndef CEF_INCLUDE_CEF_FRAME_H_
#define CEF_INCLUDE_CEF_FRAME_H_

#include "include/cef_base.h"
#if __has_include("include/cef_dom.h")
#include "include/cef_dom.h"
#endif
#include "include/cef_request.h"
#include "include/cef_string_visitor.h"

class CefBrowser;
class CefDOMVisitor;
class CefV8Context;

// Implemented by the runtime. In the browser process any thread may use it; in a render process only the
// renderer thread.
class CefFrame : public virtual CefBase {
public:
    virtual bool IsValid() = 0;
    virtual void SelectAll() = 0;
    // The document's HTML text, handed to visitor asynchronously.
    virtual void GetSource(CefRefPtr<CefStringVisitor> visitor) = 0;
    virtual void GetText(CefRefPtr<CefStringVisitor> visitor) = 0;
    virtual void LoadRequest(CefRefPtr<CefRequest> request) = 0;
    virtual void LoadURL(const CefString& url) = 0;
    // Shows string_val as the document of url.
    virtual void LoadString(const CefString& string_val, const CefString& url) = 0;
    // Runs code in the frame's document: at once in a render process, queued from the browser process.
    virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) = 0;
    virtual bool IsMain() = 0;
    virtual bool IsFocused() = 0;
    virtual CefString GetName() = 0;
    virtual int64 GetIdentifier() = 0;
    virtual CefRefPtr<CefFrame> GetParent() = 0;
    virtual CefString GetURL() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // Render process only.
    virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
    // Render process only: runs visitor->Visit with the document before it returns.
    virtual void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) = 0;
};

#endif  // CEF_INCLUDE_CEF_FRAME_H_
