// Start-up, shutdown, cookies and the application object, against the runtime in this process. The runtime
// starts once per process, so the steps of its life run in order within one test.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CEF.h"
#include "CefApp.h"
#include "ClientHandlerOsr.h"
#include "ClientHandlerRegistry.h"
#include "CookieDomain.h"
#include "JsBridgeMessageWindow.h"
#include "RuntimeSettings.h"
#include "SyncChannel.h"
#include "TestSupport.h"
#include "include/cef_command_line.h"
#include "include/cef_cookie.h"
#include "include/cef_task.h"
#include "testing/cef_testing.h"

namespace {

TEST(CookieDomain, IsTheHostAlone) {
    struct Case {
        const wchar_t* url;
        const wchar_t* domain;
    } cases[] = {
        {L"http://shop.example.com:8080/pay/index.html?x=1", L"shop.example.com"},
        {L"https://user:pw@shop.example.com/", L"shop.example.com"},
        {L"http://shop.example.com", L"shop.example.com"},
        {L"http://[::1]:80/a", L"[::1]"},
        {L"http://10.0.0.1?q", L"10.0.0.1"},
        {L"shop.example.com/path", L""},
        {L"://shop.example.com/", L""},
        {L"http:///path", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(CookieDomainOf(c.url), c.domain) << std::wstring(c.url).size();
}

std::wstring ExeFolder() {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder(exe);
    return folder.erase(folder.find_last_of(L'\\') + 1);
}

TEST(RuntimeSettings, AreTheOnesTheRuntimeIsStartedWith) {
    struct Case {
        const wchar_t* cachePath;
        const char* locale;
        const wchar_t* expectedCache;
    } cases[] = {
        {nullptr, "zh-CN", L""},
        {L"", "zh-CN", L""},
        {L"C:\\shop\\cef_cache\\", "en-US", L"C:\\shop\\cef_cache\\"},
        {L"cache", "", L"cache"},
    };
    for (const Case& c : cases) {
        CefSettings settings;
        FillRuntimeSettings(settings, c.cachePath, c.locale);
        // The tests link the library's objects into the program, so "beside the library" is the program's folder.
        EXPECT_EQ(CefString(&settings.browser_subprocess_path).ToWString(), ExeFolder() + L"external.exe");
        EXPECT_EQ(settings.multi_threaded_message_loop, 1);
        EXPECT_EQ(CefString(&settings.cache_path).ToWString(), c.expectedCache);
        EXPECT_EQ(CefString(&settings.locale).ToString(), c.locale);
        EXPECT_EQ(settings.log_severity, LOGSEVERITY_DISABLE);
        EXPECT_EQ(CefString(&settings.accept_language_list).ToString(), "zh-CN,zh-TW,en-US,en,ar");
        EXPECT_EQ(settings.single_process, 0);
        EXPECT_EQ(settings.windowless_rendering_enabled, 0);
        EXPECT_EQ(settings.remote_debugging_port, 0);
        EXPECT_EQ(CefString(&settings.user_agent).ToString(), "");
    }
}

class CookieCollector : public CefCookieVisitor {
public:
    bool Visit(const CefCookie& cookie, int, int, bool&) override {
        std::lock_guard<std::mutex> guard(lock);
        std::string domain = CefString(&cookie.domain).ToString();
        if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);  // a domain cookie of the host
        cookies.push_back(CefString(&cookie.name).ToString() + "=" + CefString(&cookie.value).ToString() + "@" +
                          domain + CefString(&cookie.path).ToString());
        return true;
    }
    std::vector<std::string> Cookies() {
        std::lock_guard<std::mutex> guard(lock);
        return cookies;
    }
    std::mutex lock;
    std::vector<std::string> cookies;
    IMPLEMENT_REFCOUNTING(CookieCollector);
};

// A message-only window whose posted message calls CEF::Shutdown, as a host's handler might while the
// shut-down serves messages. Test thread only.
struct NestedShutdown {
    static const UINT kMessage = WM_APP + 7;
    static HANDLE s_release;
    static int s_calls;
    static bool s_result;
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message != kMessage) return DefWindowProcW(window, message, wParam, lParam);
        SetEvent(s_release);  // the runtime may go on closing the browser
        ++s_calls;
        s_result = CEF::Shutdown();
        return 0;
    }
    static HWND Create() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = L"brovix_nested_shutdown";
        RegisterClassW(&wc);
        return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
};
HANDLE NestedShutdown::s_release = nullptr;
int NestedShutdown::s_calls = 0;
bool NestedShutdown::s_result = true;

TEST(CefLifeCycle, StartCookiesAndShutdownInOrder) {
    EXPECT_FALSE(CEF::Shutdown());
    EXPECT_FALSE(CEF::SetCookie(L"http://shop.example.com/", L"a", L"b"));  // runtime not running
    CEF::SetLocale("en-US");

    ASSERT_TRUE(CEF::Startup(L""));
    HWND window = GetJsBridgeMessageWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
    EXPECT_TRUE(CEF::Startup(L"C:\\other_cache\\"));  // already running: nothing changes
    EXPECT_EQ(GetJsBridgeMessageWindow(), window);
    ASSERT_NE(CCefApp::GetInstance().get(), nullptr);

    CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
    ASSERT_NE(global.get(), nullptr);
    for (const char* name : {"disable-gpu", "disable-gpu-compositing", "disable-pdf-extension"})
        EXPECT_TRUE(global->HasSwitch(name)) << name;

    EXPECT_TRUE(CEF::SetCookie(L"http://shop.example.com:8080/pay/?x=1", L"token", L"abc"));
    EXPECT_FALSE(CEF::SetCookie(L"no-scheme/path", L"token", L"abc"));
    CefRefPtr<CookieCollector> collector = new CookieCollector();
    std::vector<std::string> expected{"token=abc@shop.example.com/"};  // the host, as domain cookie or not
    bool seen = PumpUntil([&] {
        CefRefPtr<CookieCollector> pass = new CookieCollector();
        CefCookieManager::GetGlobalManager(nullptr)->VisitAllCookies(pass.get());
        Sleep(20);
        collector = pass;
        return collector->Cookies() == expected;
    });
    EXPECT_TRUE(seen) << (collector->Cookies().empty() ? "" : collector->Cookies()[0]);

    // A browser of the runtime: reported to its handler, registered with its channel; its render process got
    // the browser process id. Shutdown closes it before the runtime goes.
    CefRefPtr<CountingDelegate> children = new CountingDelegate();
    CCefApp::GetInstance()->AddBrowserDelegateHandler(children.get());
    RecordingDelegate delegate;
    CefRefPtr<ClientHandlerOsr> handler = new ClientHandlerOsr(&delegate, nullptr);
    CefWindowInfo windowInfo;
    windowInfo.SetAsWindowless(nullptr, false);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(windowInfo, handler.get(), "about:blank", CefBrowserSettings(), nullptr));
    ASSERT_TRUE(PumpUntil([&] { return !delegate.Events().empty(); }));  // the delegate hears last
    const int id = handler->GetBrowserId();
    EXPECT_EQ(ClientHandlerRegistry::Find(id).get(), static_cast<ClientHandler*>(handler.get()));
    EXPECT_NE(SyncChannelRegistry::Find(id), nullptr);
    EXPECT_EQ(delegate.Events().at(0), "created:" + std::to_string(id));
    EXPECT_GE(children->launches, 1);

    // Zoom from the host's thread is applied on the runtime's UI thread (where alone the runtime tells it).
    handler->SetZoomLevel(1.5);
    EXPECT_TRUE(PumpUntil(
        [&] { return OnCefThread(TID_UI, [&] { return handler->GetBrowser()->GetHost()->GetZoomLevel(); }) == 1.5; }));
    EXPECT_EQ(children->processIdSwitch, std::to_wstring(GetCurrentProcessId()));

    // A browser that cannot close within the shut-down's bound (the runtime's UI thread is held for longer): the
    // runtime is not shut down under it, since its clients would hear of it on the UI thread while this thread
    // served nothing. It keeps running; a later shut-down closes the browser.
    {
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_TRUE(CefPostTask(TID_UI, HoldTask(release)));
        EXPECT_FALSE(CEF::Shutdown());
        EXPECT_EQ(GetJsBridgeMessageWindow(), window);
        EXPECT_EQ(ClientHandlerRegistry::Find(id).get(), static_cast<ClientHandler*>(handler.get()));
        SetEvent(release);
        EXPECT_TRUE(PumpUntil([&] { return !ClientHandlerRegistry::Find(id); }, 10000));  // the close asked goes on
        CloseHandle(release);
    }
    // Another browser for the steps below.
    handler = new ClientHandlerOsr(&delegate, nullptr);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(windowInfo, handler.get(), "about:blank", CefBrowserSettings(), nullptr));
    ASSERT_TRUE(PumpUntil([&] { return handler->GetBrowserId() != 0; }));
    const int second = handler->GetBrowserId();

    // Only the thread that started the runtime shuts it down: from any other nothing is closed and the runtime
    // keeps running.
    bool elsewhere = true;
    std::thread([&] { elsewhere = CEF::Shutdown(); }).join();
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(GetJsBridgeMessageWindow(), window);
    PumpUntil([] { return false; }, 300);  // a close asked by it would have reached the browser by now
    EXPECT_EQ(ClientHandlerRegistry::Find(second).get(), static_cast<ClientHandler*>(handler.get()));

    // Shutdown serves messages while the browser closes (held open here by the runtime's busy UI thread); a
    // handler that calls Shutdown meanwhile finds it under way and the runtime is shut down once.
    NestedShutdown::s_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND nested = NestedShutdown::Create();
    ASSERT_NE(nested, nullptr);
    ASSERT_TRUE(CefPostTask(TID_UI, HoldTask(NestedShutdown::s_release)));
    PostMessageW(nested, NestedShutdown::kMessage, 0, 0);
    EXPECT_TRUE(CEF::Shutdown());
    EXPECT_EQ(NestedShutdown::s_calls, 1);
    EXPECT_FALSE(NestedShutdown::s_result);
    SetEvent(NestedShutdown::s_release);
    DestroyWindow(nested);
    CloseHandle(NestedShutdown::s_release);
    EXPECT_EQ(cef_testing_browsers_open_at_shutdown(), 0);
    EXPECT_EQ(handler->GetBrowser().get(), nullptr);
    EXPECT_EQ(ClientHandlerRegistry::Count(), 0u);
    EXPECT_EQ(SyncChannelRegistry::Find(id), nullptr);
    EXPECT_EQ(SyncChannelRegistry::Find(second), nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetJsBridgeMessageWindow(), nullptr);
    EXPECT_FALSE(CEF::Shutdown());
    EXPECT_FALSE(CEF::Startup(nullptr));  // the runtime does not start a second time
    EXPECT_EQ(GetJsBridgeMessageWindow(), nullptr);
}

}  // namespace
