// Base of the V8 handlers behind PCInterface: holds the browser, frame, context and bridge delegate of
// one JavaScript context. Created by CJsBridgeRenderDelegate::OnContextCreated, owned by the context's
// function objects (reference counted); called on the renderer thread.
#pragma once

#include <string>

#include "SyncRequest.h"
#include "include/cef_v8.h"

class CJsBridgeRenderDelegate;

class CJsBridgeHandler : public CefV8Handler {
public:
    CJsBridgeHandler(CefRefPtr<CJsBridgeRenderDelegate> delegate, CefRefPtr<CefBrowser> browser,
                     CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
    ~CJsBridgeHandler() override;

    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;

protected:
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

    IMPLEMENT_REFCOUNTING(CJsBridgeHandler);
};
