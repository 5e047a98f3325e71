/*
 * Supplies the runtime's start-up hooks for the browser process and passes three of them on to
 * registered delegates. Scheme registration fills the cookie scheme list, which context
 * initialization later hands to the global cookie manager. Each forwarded event does its own work
 * first, then calls a copy of the delegate set with the lock released.
 */
#include "CefApp.h"

#include <windows.h>

#include <string>

#include "protocol/BridgeMessages.h"
#include "BrovixState.h"
#include "SyncChannelKey.h"
#include "include/cef_cookie.h"
#include "include/wrapper/cef_helpers.h"

CCefApp::CCefApp() = default;

CCefApp::~CCefApp() {
    for (BrowserDelegate* delegate : m_delegates) delegate->Release();
}

CefRefPtr<CCefApp> CCefApp::GetInstance() { return BrovixState::Application(); }

void CCefApp::AddBrowserDelegateHandler(BrowserDelegate* delegate) {
    if (!delegate) return;
    std::lock_guard<std::mutex> guard(m_lock);
    // Adding a delegate twice takes no second reference, so a single removal undoes any number of
    // adds.
    if (m_delegates.insert(delegate).second) delegate->AddRef();
}

void CCefApp::RemoveBrowserDelegateHandler(BrowserDelegate* delegate) {
    if (!delegate) return;
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_delegates.erase(delegate) == 0) return;
    // Release may destroy the delegate, and its destructor could call back into this object; the
    // mutex is not recursive, so it is unlocked first.
    guard.unlock();
    delegate->Release();
}

// The copies hold references, so a delegate removed during a round of calls stays alive and may
// still get that event. Callbacks may add or remove delegates without deadlock.
std::vector<CefRefPtr<CCefApp::BrowserDelegate>> CCefApp::SnapshotDelegates() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::vector<CefRefPtr<BrowserDelegate>>(m_delegates.begin(), m_delegates.end());
}

std::vector<CefString> CCefApp::GetCookieSchemes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cookieSchemes;
}

void CCefApp::OnBeforeCommandLineProcessing(const CefString& /*process_type*/, CefRefPtr<CefCommandLine> command_line) {
    if (!command_line) return;
    command_line->AppendSwitch("disable-gpu");
    command_line->AppendSwitch("disable-gpu-compositing");
    command_line->AppendSwitch("disable-pdf-extension");
}

void CCefApp::OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> /*registrar*/) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_cookieSchemes.push_back("http");
    m_cookieSchemes.push_back("https");
}

void CCefApp::OnContextInitialized() {
    CEF_REQUIRE_UI_THREAD();
    CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
    if (manager) manager->SetSupportedSchemes(GetCookieSchemes(), nullptr);
    for (auto& delegate : SnapshotDelegates()) delegate->OnContextInitialized(this);
}

void CCefApp::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) {
    // The UI thread for a render process, the IO thread for a GPU or plug-in process.
    DCHECK(CefCurrentlyOn(TID_UI) || CefCurrentlyOn(TID_IO));
    if (command_line)
        command_line->AppendSwitchWithValue(kBrowserProcessIdSwitch, std::to_wstring(GetCurrentProcessId()));
    // Delegates are called even when command_line is null, so they must check it.
    for (auto& delegate : SnapshotDelegates()) delegate->OnBeforeChildProcessLaunch(this, command_line);
}

void CCefApp::OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) {
    CEF_REQUIRE_IO_THREAD();
    // The secret of the sync channels' object names goes to the render process only on this path.
    if (extra_info && extra_info->GetSize() <= static_cast<size_t>(kChannelKeyExtraInfoIndex))
        extra_info->SetString(kChannelKeyExtraInfoIndex, BrowserProcessChannelKey());
    for (auto& delegate : SnapshotDelegates()) delegate->OnRenderProcessThreadCreated(this, extra_info);
}
