// Handler of PCInterface.triggerEvent, .registerListener, .unRegisterListener and .printLog, one per
// context with its own listener table. Created by CJsBridgeRenderDelegate::OnContextCreated; renderer
// thread; reference counted.
#pragma once

#include "JsBridgeHandler.h"
#include "JsListenerTable.h"

class CRegisterEventHandler : public CJsBridgeHandler {
public:
    using CJsBridgeHandler::CJsBridgeHandler;

private:
    bool Serve(const CefString& name, const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval) override;
    void TriggerEvent(const CefV8ValueList& arguments);
    void RegisterListener(const CefV8ValueList& arguments);
    void UnRegisterListener(const CefV8ValueList& arguments);
    void PrintLog(const CefV8ValueList& arguments);

    JsListenerTable m_listeners;
};
