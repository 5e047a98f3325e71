/*
 * Passes the render-process callbacks on to a set of delegates, which stays empty until
 * OnRenderThreadCreated fills it through the factory. Plain notifications go to every delegate,
 * while the load handler, navigation and process-message callbacks stop at the first delegate that
 * gives an answer. The browser registry is static and so shared by the whole process:
 * OnBrowserCreated and OnBrowserDestroyed keep it current, and GetBrowser lets code that holds
 * only an id reach the browser.
 */
#include "CefClientApp.h"

#include <utility>

#include "JsBridgeRenderDelegate.h"
#include "include/wrapper/cef_helpers.h"

// Each entry holds a counted reference, so a browser stays alive at least until its entry is
// erased or the registry is cleared.
CefClientApp::BrowserRegistry CefClientApp::m_browserRegistry;

CefClientApp::CefClientApp(DelegateFactory createDelegates) : m_createDelegates(std::move(createDelegates)) {}

CefClientApp::~CefClientApp() {
    // The registry is static, so the end of one instance empties it for the whole process.
    ClearBrowserRegistry();
    m_delegates.clear();
}

CefRefPtr<CefBrowser> CefClientApp::GetBrowser(int browserId) {
    CEF_REQUIRE_RENDERER_THREAD();
    const auto it = m_browserRegistry.find(browserId);
    // Uses find rather than operator[], so asking for an unknown id does not leave a null entry
    // behind.
    return it == m_browserRegistry.end() ? nullptr : it->second;
}

void CefClientApp::ClearBrowserRegistry() {
    // Swap first: releasing a browser must not find the registry half-emptied.
    BrowserRegistry released(std::move(m_browserRegistry));
    // A moved-from map is valid but not guaranteed empty, hence the explicit clear. The browsers
    // themselves are let go when the local map goes out of scope.
    m_browserRegistry.clear();
}

void CefClientApp::CreateRenderDelegates(RenderDelegateSet& delegates) {
    delegates.insert(new CJsBridgeRenderDelegate());
}

void CefClientApp::OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) {
    CEF_REQUIRE_RENDERER_THREAD();
    // Has to come before the loop, or the new delegates would miss this first callback. With an
    // empty factory the set stays empty and later callbacks reach no one.
    if (m_createDelegates) m_createDelegates(m_delegates);
    for (const auto& d : m_delegates) d->OnRenderThreadCreated(this, extra_info);
}

void CefClientApp::OnWebKitInitialized() {
    CEF_REQUIRE_RENDERER_THREAD();
    for (const auto& d : m_delegates) d->OnWebKitInitialized(this);
}

void CefClientApp::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
    CEF_REQUIRE_RENDERER_THREAD();
    // Registered before the delegates are told, so GetBrowser already finds the browser while they
    // set up what depends on its id, such as the sync channel.
    if (browser) m_browserRegistry[browser->GetIdentifier()] = browser;
    for (const auto& d : m_delegates) d->OnBrowserCreated(this, browser);
}

void CefClientApp::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
    CEF_REQUIRE_RENDERER_THREAD();
    // Erased before the delegates are told: from here GetBrowser gives null for this id, while the
    // parameter still keeps the browser alive for the loop.
    if (browser) m_browserRegistry.erase(browser->GetIdentifier());
    for (const auto& d : m_delegates) d->OnBrowserDestroyed(this, browser);
}

CefRefPtr<CefLoadHandler> CefClientApp::GetLoadHandler() {
    CEF_REQUIRE_RENDERER_THREAD();
    CefRefPtr<CefLoadHandler> handler;
    // The first handler that is not null wins. The set is ordered by address, so with several
    // candidates the order of insertion does not decide.
    for (auto it = m_delegates.begin(); it != m_delegates.end() && !handler; ++it)
        handler = (*it)->GetLoadHandler(this);
    return handler;
}

bool CefClientApp::OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefRequest> request, NavigationType navigation_type, bool is_redirect) {
    CEF_REQUIRE_RENDERER_THREAD();
    for (const auto& d : m_delegates) {
        // True cancels the navigation, and the remaining delegates are not asked.
        if (d->OnBeforeNavigation(this, browser, frame, request, navigation_type, is_redirect)) return true;
    }
    return false;
}

void CefClientApp::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefV8Context> context) {
    CEF_REQUIRE_RENDERER_THREAD();
    for (const auto& d : m_delegates) d->OnContextCreated(this, browser, frame, context);
}

void CefClientApp::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context) {
    CEF_REQUIRE_RENDERER_THREAD();
    for (const auto& d : m_delegates) d->OnContextReleased(this, browser, frame, context);
}

void CefClientApp::OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                       CefRefPtr<CefV8StackTrace> stackTrace) {
    CEF_REQUIRE_RENDERER_THREAD();
    for (const auto& d : m_delegates) d->OnUncaughtException(this, browser, frame, context, exception, stackTrace);
}

void CefClientApp::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefDOMNode> node) {
    CEF_REQUIRE_RENDERER_THREAD();
    for (const auto& d : m_delegates) d->OnFocusedNodeChanged(this, browser, frame, node);
}

bool CefClientApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                            CefRefPtr<CefProcessMessage> message) {
    CEF_REQUIRE_RENDERER_THREAD();
    for (const auto& d : m_delegates) {
        // True ends the search. CJsBridgeRenderDelegate also returns true for message names it
        // does not know, so a delegate that comes after it in the set does not see those.
        if (d->OnProcessMessageReceived(this, browser, source_process, message)) return true;
    }
    return false;
}
