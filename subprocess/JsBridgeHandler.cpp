/*
 * Checks the caller of every PCInterface function in Execute before the subclass's Serve sees the
 * call, and gives subclasses their way to the sync channel. The channel is addressed by browser id
 * on each use and no pointer to it is kept here, since it goes away with its browser.
 */
#include "JsBridgeHandler.h"

#include "JsBridgeRenderDelegate.h"
#include "SyncRequest.h"
#include "include/wrapper/cef_helpers.h"

const char kCallerRefused[] = "PCInterface refused: the calling frame is not of the page's origin";

CJsBridgeHandler::CJsBridgeHandler(CefRefPtr<CJsBridgeRenderDelegate> delegate, CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context)
    : m_delegate(delegate), m_browser(browser), m_frame(frame), m_context(context) {}

CJsBridgeHandler::~CJsBridgeHandler() {
    m_delegate = nullptr;
    m_context = nullptr;
    m_frame = nullptr;
    m_browser = nullptr;
}

bool CJsBridgeHandler::Execute(const CefString& name, CefRefPtr<CefV8Value> /*object*/, const CefV8ValueList& arguments,
                               CefRefPtr<CefV8Value>& retval, CefString& exception) {
    CEF_REQUIRE_RENDERER_THREAD();
    if (!IsCallerServed()) {
        exception = kCallerRefused;
        // The runtime raises the exception only when the call counts as handled; with false the
        // page would just see undefined.
        return true;
    }
    return Serve(name, arguments, retval);
}

bool CJsBridgeHandler::IsCallerServed() const {
    // The current context would be that of the frame holding the function, not that of the calling
    // script.
    CefRefPtr<CefV8Context> caller = CefV8Context::GetEnteredContext();
    // A caller that cannot be determined is refused.
    if (!caller || !caller->IsValid() || !m_browser) return false;
    CefRefPtr<CefBrowser> browser = caller->GetBrowser();
    CefRefPtr<CefFrame> frame = caller->GetFrame();
    // A frame of another browser (a pop-up reaching its opener's page) is no frame of this page.
    return browser && frame && browser->IsSame(m_browser) && CJsBridgeRenderDelegate::IsBridgeFrame(m_browser, frame);
}

bool CJsBridgeHandler::HasChannel() const {
    return m_browser && SyncChannelRegistry::Find(m_browser->GetIdentifier()) != nullptr;
}

SyncRequestResult CJsBridgeHandler::SendRequest(int type, const SyncMessageBuffer& payload, SyncMessage* answer) const {
    // Reported like a request that never left, so callers need no check of their own.
    if (!m_browser) return SyncRequestResult::NotSent;
    return RunSyncRequest(m_browser->GetIdentifier(), type, payload, answer);
}
