#pragma once

#include <mutex>
#include <set>
#include <vector>

#include "BrovixExport.h"
#include "include/cef_app.h"
#include "include/cef_browser_process_handler.h"
#include "include/cef_command_line.h"
#include "include/cef_values.h"

// The browser-process application handed to the runtime. Created once by the first CEF::Startup and kept
// for the rest of the process; its callbacks arrive on the runtime's threads, the delegate set may be
// changed from any thread.
class CCefApp : public CefApp, public CefBrowserProcessHandler {
public:
    // Observer of the three browser-process events; called on the runtime's threads.
    class BrowserDelegate : public virtual CefBase {
    public:
        virtual void OnContextInitialized(CefRefPtr<CCefApp> /*app*/) {}
        virtual void OnBeforeChildProcessLaunch(CefRefPtr<CCefApp> /*app*/,
                                                CefRefPtr<CefCommandLine> /*command_line*/) {}
        virtual void OnRenderProcessThreadCreated(CefRefPtr<CCefApp> /*app*/, CefRefPtr<CefListValue> /*extra_info*/) {}
    };

    CCefApp();
    ~CCefApp() override;

    // The application object of this process, created by the first CEF::Startup; null before it.
    BROVIX_API static CefRefPtr<CCefApp> __cdecl GetInstance();

    BROVIX_API void AddBrowserDelegateHandler(BrowserDelegate* delegate);
    BROVIX_API void RemoveBrowserDelegateHandler(BrowserDelegate* delegate);

    // CefApp
    void OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line) override;
    void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) override;
    CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() override { return nullptr; }
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return nullptr; }

    // CefBrowserProcessHandler
    void OnContextInitialized() override;
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) override;
    void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override;
    CefRefPtr<CefPrintHandler> GetPrintHandler() override { return nullptr; }

    // The schemes whose cookies the global cookie manager keeps ("http", "https").
    std::vector<CefString> GetCookieSchemes() const;

private:
    std::vector<CefRefPtr<BrowserDelegate>> SnapshotDelegates() const;

    mutable std::mutex m_lock;               // guards both containers below
    std::set<BrowserDelegate*> m_delegates;  // each entry holds one reference
    std::vector<CefString> m_cookieSchemes;

    IMPLEMENT_REFCOUNTING(CCefApp);
};
