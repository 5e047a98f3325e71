#include "CEF.h"

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "runtime_support/ClosureTask.h"
#include "runtime_support/ModuleFolder.h"
#include "BrovixState.h"
#include "CefApp.h"
#include "ClientHandler.h"
#include "ClientHandlerRegistry.h"
#include "RuntimeSettings.h"
#include "JsBridgeMessageWindow.h"
#include "Orvane.h"
#include "CookieDomain.h"
#include "TextConvert.h"
#include "include/cef_app.h"
#include "include/cef_cookie.h"
#include "include/wrapper/cef_helpers.h"

namespace {

// Failed: CefInitialize refused; the runtime is not asked again (a later start would run without the
// caller's cache folder, and the host, told it failed, would never shut it down).
// ShuttingDown: Shutdown is closing the browsers and dispatches messages meanwhile; a call made from one
// of them finds the shut-down under way.
enum class RuntimeState { NotStarted, Running, Failed, ShuttingDown, ShutDown };

HINSTANCE g_module = nullptr;
RuntimeState g_state = RuntimeState::NotStarted;
DWORD g_startThread = 0;           // the thread that started the runtime: the runtime shuts down there only
std::string* g_locale = nullptr;   // freed when the library unloads
CCefApp* g_application = nullptr;  // one reference of the library's own, kept for the process

struct LocaleHolder {
    LocaleHolder() { g_locale = new std::string("zh-CN"); }
    ~LocaleHolder() {
        delete g_locale;
        g_locale = nullptr;
    }
} g_localeHolder;

const DWORD kBrowserCloseWaitMs = 5000;
// A creation that completes after the runtime has begun to shut down would deadlock it (its UI thread sends to
// our windows while this thread waits for that UI thread), so browsers being created get a longer wait.
const DWORD kBrowserCreationWaitMs = 20000;
const DWORD kBrowserPollMs = 20;

bool BrowsersLeft() { return ClientHandlerRegistry::Count() != 0 || ClientHandlerRegistry::CreationsPending() != 0; }

// Asks each browser a client handler serves to close, once.
void CloseRegisteredBrowsers(std::set<int>& asked) {
    for (CefRefPtr<ClientHandler>& handler : ClientHandlerRegistry::All()) {
        CefRefPtr<CefBrowser> browser = handler->GetBrowser();
        if (!browser || !asked.insert(browser->GetIdentifier()).second) continue;
        handler->CloseBrowserByOwner(browser);
    }
}

// Closes every browser a client handler serves, including those still being created, and waits, serving
// this thread's messages (the runtime's UI thread sends to the browsers' parent windows), until the runtime
// reported them all closed or the wait bound passed.
void CloseAllBrowsers() {
    std::set<int> asked;
    bool quit = false;
    int quitCode = 0;
    DWORD start = GetTickCount();
    for (;;) {
        CloseRegisteredBrowsers(asked);
        if (!BrowsersLeft() && !ClientHandler::ChannelsEnding()) break;
        const DWORD limit =
            ClientHandlerRegistry::CreationsPending() > 0 ? kBrowserCreationWaitMs : kBrowserCloseWaitMs;
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= limit) break;
        // Short waits: a browser created meanwhile is noticed only by looking again.
        DWORD wait = limit - elapsed;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, wait < kBrowserPollMs ? wait : kBrowserPollMs, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (quit) PostQuitMessage(quitCode);  // the caller's loop still sees its quit request
}

}  // namespace

namespace BrovixState {
void SetModule(HINSTANCE module) { g_module = module; }
HINSTANCE Module() { return g_module; }
std::wstring ModuleFolder() { return FolderOfModule(g_module); }
CefRefPtr<CCefApp> Application() { return g_application; }
}  // namespace BrovixState

void FillRuntimeSettings(CefSettings& settings, const wchar_t* cachePath, const std::string& locale) {
    AssignCefString(&settings.browser_subprocess_path, BrovixState::ModuleFolder() + L"external.exe");
    settings.multi_threaded_message_loop = 1;
    if (cachePath && *cachePath) AssignCefString(&settings.cache_path, cachePath);
    AssignCefString(&settings.locale, Utf8ToWide(locale));
    settings.log_severity = LOGSEVERITY_DISABLE;
    AssignCefString(&settings.accept_language_list, L"zh-CN,zh-TW,en-US,en,ar");
}

bool CEF::Startup(const wchar_t* cachePath) {
    if (g_state == RuntimeState::Running) return true;
    // The runtime cannot be started a second time, nor again after it refused to start.
    if (g_state != RuntimeState::NotStarted) return false;

    CreateJsBridgeMessageWindow();

    CUIEngine* engine = GetUIEngine();
    if (engine && engine->IsHighDpiEnabled()) CefEnableHighDPISupport();
    CefMainArgs mainArgs(engine ? engine->GetInstanceHandle() : GetModuleHandleW(nullptr));

    if (!g_application) {
        g_application = new CCefApp();
        g_application->AddRef();
    }

    CefSettings settings;
    FillRuntimeSettings(settings, cachePath, g_locale ? *g_locale : std::string());

    if (!CefInitialize(mainArgs, settings, g_application, nullptr)) {
        DestroyJsBridgeMessageWindow();
        g_state = RuntimeState::Failed;
        return false;
    }
    g_state = RuntimeState::Running;
    g_startThread = GetCurrentThreadId();
    return true;
}

bool CEF::Shutdown() {
    if (g_state != RuntimeState::Running) return false;
    if (GetCurrentThreadId() != g_startThread) {
        // The runtime shuts down only on the thread that started it (elsewhere it does nothing).
        OutputDebugStringW(L"CEF::Shutdown: not the thread that started the runtime; the runtime keeps running\n");
        return false;
    }
    g_state = RuntimeState::ShuttingDown;
    CloseAllBrowsers();
    if (BrowsersLeft()) {
        // The runtime would destroy the browsers left on its UI thread while this thread waits without serving
        // its messages, and their clients may need this thread: it keeps running, and the process's end takes it.
        OutputDebugStringW(L"CEF::Shutdown: browsers are still open after the wait; the runtime keeps running\n");
        g_state = RuntimeState::Running;
        return false;
    }
    DestroyJsBridgeMessageWindow();
    CefShutdown();
    g_state = RuntimeState::ShutDown;
    return true;
}

void CEF::SetLocale(const char* locale) {
    if (g_locale) *g_locale = locale ? locale : "";
}

bool CEF::SetCookie(const wchar_t* url, const wchar_t* name, const wchar_t* value) {
    if (!url || !name || !value) return false;
    std::wstring domain = CookieDomainOf(url);
    if (domain.empty()) return false;
    CefCookie cookie;
    AssignCefString(&cookie.name, name);
    AssignCefString(&cookie.value, value);
    AssignCefString(&cookie.domain, domain);
    AssignCefString(&cookie.path, L"/");
    cookie.secure = false;
    cookie.httponly = false;
    cookie.has_expires = false;
    CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
    if (!manager) return false;
    const CefString target(url);
    return CefPostTask(TID_IO, new ClosureTask([manager, target, cookie]() {
                           CEF_REQUIRE_IO_THREAD();
                           manager->SetCookie(target, cookie, nullptr);
                       }));
}

CEF& CEF::operator=(const CEF& /*other*/) { return *this; }
