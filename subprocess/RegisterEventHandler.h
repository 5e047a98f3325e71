// Handler of PCInterface.triggerEvent, .registerListener, .unRegisterListener and .printLog, one per
// context with its own listener table. Created by CJsBridgeRenderDelegate::OnContextCreated; renderer
// thread; reference counted.
#pragma once

#include "JsBridgeHandler.h"
#include "JsListenerTable.h"

class CRegisterEventHandler : public CJsBridgeHandler {
public:
    using CJsBridgeHandler::CJsBridgeHandler;

    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;

private:
    void TriggerEvent(const CefV8ValueList& arguments);
    void RegisterListener(const CefV8ValueList& arguments);
    void UnRegisterListener(const CefV8ValueList& arguments);
    void PrintLog(const CefV8ValueList& arguments);

    JsListenerTable m_listeners;
};
