/*
 * Serves the three calling functions of PCInterface. The require and invokeMethod calls wait on
 * the sync channel and put the reply into retval. An invokeMethodAsync call instead leaves a
 * record with the delegate, sends a process message and returns at once; the delegate's OnReply
 * later finds the record by its id and calls the page's callback.
 */
#include "InvokeMethodHandler.h"

#include "protocol/BridgeMessages.h"
#include "JsBridgeRenderDelegate.h"
#include "JsProxyClassScript.h"
#include "SyncChannel.h"

// Runs before the base destructor, so the page's values are released while the handler still holds
// their context.
CInvokeMethodHandler::~CInvokeMethodHandler() {
    m_callbackEnd = nullptr;
    m_callbackListen = nullptr;
    m_callbackFail = nullptr;
    m_callbackSuccess = nullptr;
    m_bridge = nullptr;
}

bool CInvokeMethodHandler::Serve(const CefString& name, const CefV8ValueList& arguments,
                                 CefRefPtr<CefV8Value>& retval) {
    const std::string function = name.ToString();
    if (function == "require") return Require(arguments, retval);
    if (function == "invokeMethod") return InvokeMethod(arguments, retval);
    if (function == "invokeMethodAsync") return InvokeMethodAsync(arguments);
    return false;
}

bool CInvokeMethodHandler::Require(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval) {
    if (arguments.size() != 1 || !IsString(arguments[0])) return false;
    const std::string objectName = TextOf(arguments[0]);
    if (objectName.empty()) return false;
    SyncMessageBuffer request;
    request.WriteString(objectName);
    SyncMessage reply;
    // Only an answered request has a payload to read; with any other result no script is built and
    // the page gets undefined.
    if (SendRequest(SYNC_MSG_REQUIRE, request, &reply) != SyncRequestResult::Answered) return false;
    std::string methodList;
    reply.payload.ReadString(methodList);
    retval = CefV8Value::CreateString(BuildJsProxyClassScript(objectName, methodList));
    return true;
}

bool CInvokeMethodHandler::InvokeMethod(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval) {
    if (arguments.size() != 3 || !HasChannel()) return false;
    SyncMessageBuffer request;
    for (const auto& argument : arguments) request.WriteString(TextOf(argument));
    SyncMessage reply;
    const SyncRequestResult result = SendRequest(SYNC_MSG_INVOKE_METHOD, request, &reply);
    // A request that was not sent gives the page undefined. One that was sent but not answered
    // gives an empty string, which the page cannot tell from an empty answer.
    if (result == SyncRequestResult::NotSent) return false;
    std::string text;
    if (result == SyncRequestResult::Answered) reply.payload.ReadString(text);
    retval = CefV8Value::CreateString(text);
    return true;
}

bool CInvokeMethodHandler::InvokeMethodAsync(const CefV8ValueList& arguments) {
    // The call travels as a process message, yet a browser without a sync channel is turned away
    // here as well.
    if (arguments.size() != 4 || !HasChannel() || !m_delegate || !m_browser) return false;
    const std::string objectName = TextOf(arguments[0]);
    const std::string methodName = TextOf(arguments[1]);
    const std::string params = TextOf(arguments[2]);
    const std::string key = TextOf(arguments[3]);

    // Looked up late because the handler is made when the context is created, before the page's
    // scripts can define Bridge. A failed lookup is not remembered, so the next call tries again;
    // a successful one is kept, and a Bridge object the page assigns later is not picked up.
    if (!m_bridge && m_context) {
        CefRefPtr<CefV8Value> global = m_context->GetGlobal();
        CefRefPtr<CefV8Value> bridge = global ? global->GetValue("Bridge") : nullptr;
        if (bridge && !bridge->IsUndefined() && !bridge->IsNull()) {
            m_bridge = bridge;
            m_callbackSuccess = bridge->GetValue("callbackSuccess");
            m_callbackFail = bridge->GetValue("callbackFail");
            m_callbackListen = bridge->GetValue("callbackListen");
            m_callbackEnd = bridge->GetValue("callbackEnd");
        }
    }

    // The record must exist before the message goes out, so that the reply can find its id. The
    // delegate owns it. Without a Bridge object its callbacks are null: OnReply then calls
    // nothing, but a success, fail or end reply still removes the record.
    PendingJsCallback* record = m_delegate->CreatePendingCallback();
    record->key = key;
    // OnReply runs the callback in this context, and the delegate uses it to find the records to
    // drop when the context is released.
    record->context = m_context;
    record->callbackSuccess = m_callbackSuccess;
    record->callbackFail = m_callbackFail;
    record->callbackListen = m_callbackListen;
    record->callbackEnd = m_callbackEnd;

    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kJsBridgeMessageName);
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    list->SetInt(kJsBridgeCallIdIndex, record->id);
    list->SetString(kJsBridgeCallObjectIndex, objectName);
    list->SetString(kJsBridgeCallMethodIndex, methodName);
    list->SetString(kJsBridgeCallParamsIndex, params);
    // The delegate accepts a reply only if it carries this token, because the call id alone is not
    // unique across render processes.
    list->SetString(kJsBridgeCallProcessIndex, m_delegate->RenderProcessToken());
    m_browser->SendProcessMessage(PID_BROWSER, message);
    return false;  // the page sees undefined
}
