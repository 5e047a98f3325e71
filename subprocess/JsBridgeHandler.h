// Base of the V8 handlers behind PCInterface: holds the browser, frame, context and bridge delegate of
// one JavaScript context, and decides who is served. Created by CJsBridgeRenderDelegate::OnContextCreated,
// owned by the context's function objects (reference counted); called on the renderer thread.
//
// Any frame may reach another frame's PCInterface (the shop's browsers run without web security), so the
// frame that holds the functions says nothing about the caller: a call is served only when the script that
// makes it (the entered context) belongs to a frame of this handler's browser that gets the bridge itself
// (CJsBridgeRenderDelegate::IsBridgeFrame, judged by the document it shows now). Any other caller gets
// kCallerRefused as a JavaScript exception, and nothing is sent.
#pragma once

#include <string>

#include "SyncRequest.h"
#include "include/cef_v8.h"

class CJsBridgeRenderDelegate;

// The exception a refused caller gets.
extern const char kCallerRefused[];  // "PCInterface refused: the calling frame is not of the page's origin"

class CJsBridgeHandler : public CefV8Handler {
public:
    CJsBridgeHandler(CefRefPtr<CJsBridgeRenderDelegate> delegate, CefRefPtr<CefBrowser> browser,
                     CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
    ~CJsBridgeHandler() override;

    // Refuses a caller that is not served; serves the others by Serve.
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) final;

protected:
    // One call of a function of PCInterface by a caller that is served; as CefV8Handler::Execute.
    virtual bool Serve(const CefString& name, const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval) = 0;

    // True when the browser has a sync channel in this process.
    bool HasChannel() const;
    // Sends one request over the browser's sync channel and waits as long as the browser side takes; with
    // answer null (a notice) it stops once the browser side has taken it.
    SyncRequestResult SendRequest(int type, const SyncMessageBuffer& payload, SyncMessage* answer) const;

    static bool IsString(const CefRefPtr<CefV8Value>& value) { return value && value->IsString(); }
    static std::string TextOf(const CefRefPtr<CefV8Value>& value) {
        return value ? value->GetStringValue().ToString() : std::string();
    }

    CefRefPtr<CJsBridgeRenderDelegate> m_delegate;
    CefRefPtr<CefBrowser> m_browser;
    CefRefPtr<CefFrame> m_frame;
    CefRefPtr<CefV8Context> m_context;

private:
    // Whether the script making the current call runs in a bridge frame of m_browser.
    bool IsCallerServed() const;

    IMPLEMENT_REFCOUNTING(CJsBridgeHandler);
};
