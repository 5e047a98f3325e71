#include "JsBridgeHandler.h"

#include "JsBridgeRenderDelegate.h"
#include "SyncRequest.h"
#include "include/wrapper/cef_helpers.h"

CJsBridgeHandler::CJsBridgeHandler(CefRefPtr<CJsBridgeRenderDelegate> delegate, CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context)
    : m_delegate(delegate), m_browser(browser), m_frame(frame), m_context(context) {}

CJsBridgeHandler::~CJsBridgeHandler() {
    m_delegate = nullptr;
    m_context = nullptr;
    m_frame = nullptr;
    m_browser = nullptr;
}

bool CJsBridgeHandler::Execute(const CefString& /*name*/, CefRefPtr<CefV8Value> /*object*/,
                               const CefV8ValueList& /*arguments*/, CefRefPtr<CefV8Value>& /*retval*/,
                               CefString& /*exception*/) {
    CEF_REQUIRE_RENDERER_THREAD();
    return false;
}

bool CJsBridgeHandler::HasChannel() const {
    return m_browser && SyncChannelRegistry::Find(m_browser->GetIdentifier()) != nullptr;
}

SyncRequestResult CJsBridgeHandler::SendRequest(int type, const SyncMessageBuffer& payload, SyncMessage* answer) const {
    if (!m_browser) return SyncRequestResult::NotSent;
    return RunSyncRequest(m_browser->GetIdentifier(), type, payload, answer);
}
