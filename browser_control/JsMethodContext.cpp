/*
 * Carries a page's call to a host method and sends the answers back to the render process as
 * messages. The success, failure, listener and end messages all go through Reply, which looks the
 * browser up by its id each time, so an answer for a browser that is gone is dropped silently.
 * m_ended records that the call is over; EndUnanswered, reached from Retire and the destructor,
 * tests it before it sends the end message.
 */
#include "JsMethodContext.h"

#include "protocol/BridgeMessages.h"
#include "ClientHandler.h"
#include "ClientHandlerRegistry.h"
#include "JsBridgeMessageWindow.h"
#include "TextConvert.h"
#include "include/cef_process_message.h"

CJsMethodContext::CJsMethodContext(int callId, const std::string& params, const std::string& method,
                                   const std::string& object, int browserId, const std::string& renderToken)
    : m_params(params),
      m_method(method),
      m_object(object),
      m_callId(callId),
      m_browserId(browserId),
      m_renderToken(renderToken),
      m_async(true) {}

CJsMethodContext::CJsMethodContext(const std::string& params) : m_params(params) {}

CJsMethodContext::~CJsMethodContext() { EndUnanswered(); }

void CJsMethodContext::EndUnanswered() {
    // The exchange lets one caller through, so the end message is sent at most once and not after
    // a success or failure reply.
    if (!m_async || m_ended.exchange(true)) return;
    // The destructor comes through here, and an exception leaving it would end the process.
    try {
        Reply(kJsBridgeEndMessageName, nullptr);
    } catch (...) {
    }
}

void CJsMethodContext::Retire() {
    EndUnanswered();
    // Must follow EndUnanswered: Reply sends nothing once m_async is false.
    m_async = false;
    // Swapping with a temporary gives the memory back, which clear() need not do.
    std::string().swap(m_result);
    std::string().swap(m_params);
    std::string().swap(m_method);
    std::string().swap(m_object);
    // The render process's token stays: a host thread may be reading it for a reply at this very moment.
}

void CJsMethodContext::CallbackSuccess(const char* data) {
    // Set before sending, so a later release adds no end message even when Reply finds no browser.
    m_ended = true;
    Reply(kJsBridgeSuccMessageName, data);
}

void CJsMethodContext::CallbackFail(const char* data) {
    m_ended = true;
    Reply(kJsBridgeFailMessageName, data);
}

// Leaves m_ended alone: listener replies can repeat, and the call still needs its final answer.
void CJsMethodContext::CallbackListen(const char* data) { Reply(kJsBridgeListenerMessageName, data); }

void CJsMethodContext::Reply(const char* messageName, const char* data) {
    if (!m_async) return;  // a synchronous call answers with its result only
    CefRefPtr<ClientHandler> handler = ClientHandlerRegistry::Find(m_browserId);
    if (!handler) return;
    CefRefPtr<CefBrowser> browser = handler->GetBrowser();
    if (!browser) return;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(messageName);
    if (!message) return;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    args->SetInt(0, m_callId);
    args->SetString(1, Utf8ToCefString(data ? data : ""));
    args->SetString(kJsBridgeReplyProcessIndex, Utf8ToCefString(m_renderToken));
    browser->SendProcessMessage(PID_RENDERER, message);
}

void __cdecl ReleaseJsMethodContext(IJsMethodContext* context) {
    if (!context) return;
    ReleaseOwnedJsMethodContext(context);
}
