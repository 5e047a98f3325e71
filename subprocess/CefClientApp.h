// The render-process application of `external`: hands every render-process callback of the runtime to
// its render delegates and keeps the process's browsers by id. Called on the renderer thread only;
// created by main, reference counted.
#pragma once

#include <functional>
#include <map>
#include <set>

#include "include/cef_app.h"
#include "include/cef_render_process_handler.h"

class CefClientApp : public CefApp, public CefRenderProcessHandler {
public:
    // Interface of the objects that receive the render-process callbacks. Every operation has a default
    // body, so a delegate overrides only what it needs. Reference counted.
    class RenderDelegate : public virtual CefBase {
    public:
        virtual void OnRenderThreadCreated(CefRefPtr<CefClientApp> /*app*/, CefRefPtr<CefListValue> /*extra_info*/) {}
        virtual void OnWebKitInitialized(CefRefPtr<CefClientApp> /*app*/) {}
        virtual void OnBrowserCreated(CefRefPtr<CefClientApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/) {}
        virtual void OnBrowserDestroyed(CefRefPtr<CefClientApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/) {}
        virtual CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<CefClientApp> /*app*/) { return nullptr; }
        virtual bool OnBeforeNavigation(CefRefPtr<CefClientApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                        CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefRequest> /*request*/,
                                        cef_navigation_type_t /*navigation_type*/, bool /*is_redirect*/) {
            return false;
        }
        virtual void OnContextCreated(CefRefPtr<CefClientApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                      CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefV8Context> /*context*/) {}
        virtual void OnContextReleased(CefRefPtr<CefClientApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                       CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefV8Context> /*context*/) {}
        virtual void OnUncaughtException(CefRefPtr<CefClientApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                         CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefV8Context> /*context*/,
                                         CefRefPtr<CefV8Exception> /*exception*/,
                                         CefRefPtr<CefV8StackTrace> /*stackTrace*/) {}
        virtual void OnFocusedNodeChanged(CefRefPtr<CefClientApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                          CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefDOMNode> /*node*/) {}
        virtual bool OnProcessMessageReceived(CefRefPtr<CefClientApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                              CefProcessId /*source_process*/,
                                              CefRefPtr<CefProcessMessage> /*message*/) {
            return false;
        }
    };

    // Delegates ordered by object identity.
    struct RenderDelegateLess {
        bool operator()(const CefRefPtr<RenderDelegate>& a, const CefRefPtr<RenderDelegate>& b) const {
            return a.get() < b.get();
        }
    };
    typedef std::set<CefRefPtr<RenderDelegate>, RenderDelegateLess> RenderDelegateSet;

    // Fills the delegate set of a render process; run once the render thread exists.
    typedef std::function<void(RenderDelegateSet& delegates)> DelegateFactory;

    explicit CefClientApp(DelegateFactory createDelegates = &CefClientApp::CreateRenderDelegates);
    ~CefClientApp() override;

    // The browser registered under browserId, or null. Renderer thread only.
    static CefRefPtr<CefBrowser> GetBrowser(int browserId);
    // Releases every registered browser. main calls it before it returns, while the runtime still exists.
    static void ClearBrowserRegistry();
    // The one place that decides which delegates a render process has.
    static void CreateRenderDelegates(RenderDelegateSet& delegates);

    // CefApp
    CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() override { return nullptr; }
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return nullptr; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    // CefRenderProcessHandler
    void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override;
    void OnWebKitInitialized() override;
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
    CefRefPtr<CefLoadHandler> GetLoadHandler() override;
    bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                            NavigationType navigation_type, bool is_redirect) override;
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                             CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> stackTrace) override;
    void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefDOMNode> node) override;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) override;

private:
    typedef std::map<int, CefRefPtr<CefBrowser>> BrowserRegistry;
    static BrowserRegistry m_browserRegistry;

    DelegateFactory m_createDelegates;
    RenderDelegateSet m_delegates;

    IMPLEMENT_REFCOUNTING(CefClientApp);
};
