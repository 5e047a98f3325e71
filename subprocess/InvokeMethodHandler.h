// Handler of PCInterface.require, .invokeMethod and .invokeMethodAsync for one context (one instance per
// function). Created by CJsBridgeRenderDelegate::OnContextCreated; renderer thread; reference counted.
#pragma once

#include "JsBridgeHandler.h"

class CInvokeMethodHandler : public CJsBridgeHandler {
public:
    using CJsBridgeHandler::CJsBridgeHandler;
    ~CInvokeMethodHandler() override;

private:
    bool Serve(const CefString& name, const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval) override;
    bool Require(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval);
    bool InvokeMethod(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval);
    bool InvokeMethodAsync(const CefV8ValueList& arguments);

    // The page's Bridge object and its callbacks, looked up at the first asynchronous call.
    CefRefPtr<CefV8Value> m_bridge;
    CefRefPtr<CefV8Value> m_callbackSuccess;
    CefRefPtr<CefV8Value> m_callbackFail;
    CefRefPtr<CefV8Value> m_callbackListen;
    CefRefPtr<CefV8Value> m_callbackEnd;
};
