// Browsers of browser controls that are still being created when their control goes or the runtime shuts
// down, with the real runtime: a browser whose control went away is closed as soon as it arrives, and the
// shut-down waits for a browser under way (serving the messages the runtime's UI thread sends to the
// parent window meanwhile) and closes it before the runtime goes, without waiting for a system program that hangs
// with a pop-up's address.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "CEF.h"
#include "CefApp.h"
#include "ClientHandlerRegistry.h"
#include "PageWindow.h"
#include "TestSupport.h"
#include "testing/cef_testing.h"

namespace {

const DWORD kWaitMs = 15000;

// While armed, holds the runtime's UI thread inside a browser's creation, at its render process launch,
// until released. Called on the runtime's UI thread; owned by the test.
class CreationGate : public CCefApp::BrowserDelegate {
public:
    CreationGate()
        : entered(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~CreationGate() override {
        CloseHandle(entered);
        CloseHandle(release);
    }
    void OnBeforeChildProcessLaunch(CefRefPtr<CCefApp>, CefRefPtr<CefCommandLine>) override {
        if (!armed.exchange(false)) return;
        SetEvent(entered);
        WaitForSingleObject(release, 30000);
    }
    std::atomic<bool> armed{false};
    HANDLE entered;
    HANDLE release;
    IMPLEMENT_REFCOUNTING(CreationGate);
};

// Ends the process with a message when the test has not finished in time: a hung shut-down is a failure,
// not a stuck test run.
class Watchdog {
public:
    explicit Watchdog(DWORD timeoutMs) : m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        m_thread = std::thread([this, timeoutMs] {
            if (WaitForSingleObject(m_done, timeoutMs) == WAIT_OBJECT_0) return;
            std::fprintf(stderr, "hung: the runtime's shut-down did not return\n");
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        });
    }
    ~Watchdog() {
        SetEvent(m_done);
        m_thread.join();
        CloseHandle(m_done);
    }

private:
    HANDLE m_done;
    std::thread m_thread;
};

bool EventSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// A system program that hangs with the address it was handed until the test lets it go (at most 30 s).
HANDLE g_systemEntered = nullptr;
HANDLE g_systemRelease = nullptr;
std::atomic<bool> g_systemReturned{false};
void HungSystemOpener(const std::wstring&) {
    SetEvent(g_systemEntered);
    WaitForSingleObject(g_systemRelease, 30000);
    g_systemReturned = true;
}

// A control that hands its pop-ups to the hung system program; its pop-up requests are reachable from the test.
// Test thread.
class HungSystemControl : public CBrovixBrowserUI {
public:
    HungSystemControl() : CBrovixBrowserUI(&HungSystemOpener) {}
    using CBrovixBrowserUI::OnBeforePopup;
};

TEST(BrowserShutdown, ClosesBrowsersStillBeingCreated) {
    Watchdog watchdog(90000);
    ASSERT_TRUE(CEF::Startup(nullptr));
    CefRefPtr<CreationGate> gate = new CreationGate();
    CCefApp::GetInstance()->AddBrowserDelegateHandler(gate.get());
    const std::wstring folder = TempFolder(L"brovix_page_");
    const std::wstring url = WritePage(folder, "shutdown.html", "<html><body><p id=\"title\">shop</p></body></html>");
    WriteLayout(folder, "shutdowntest", "300,200",
                "{ \"class\": \"BrovixBrowser\", \"name\": \"web\", \"pos\": \"LT|0,0,200,100\" }");

    // The control goes away while its browser waits to be created: the browser is closed on arrival.
    {
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_TRUE(CefPostTask(TID_UI, HoldTask(release)));
        std::unique_ptr<PageWindow> window;
        CBrovixBrowserUI* control = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenPageWindow(L"shutdowntest", 300, 200, &window, &control));
        control->LoadUrl(url.c_str());
        EXPECT_EQ(ClientHandlerRegistry::CreationsPending(), 1u);
        {
            // A copy shares the creation under way: it starts no browser of its own.
            CBrovixBrowserUI copy(*control);
            copy.LoadUrl(url.c_str());
            EXPECT_EQ(ClientHandlerRegistry::CreationsPending(), 1u);
            copy.OnDestroy();
        }
        DestroyWindow(window->GetHWND());
        SetEvent(release);
        EXPECT_TRUE(PumpUntil(
            [] { return ClientHandlerRegistry::CreationsPending() == 0 && ClientHandlerRegistry::Count() == 0; },
            kWaitMs))
            << "pending " << ClientHandlerRegistry::CreationsPending() << ", open " << ClientHandlerRegistry::Count();
        EXPECT_FALSE(window->Saw(BrowserNotifyCreated));
        window.reset();
        CloseHandle(release);
    }

    // A creation the runtime accepted and then dropped unreported does not leave the control waiting for
    // ever: the next address starts a new browser.
    {
        std::unique_ptr<PageWindow> window;
        CBrovixBrowserUI* control = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenPageWindow(L"shutdowntest", 300, 200, &window, &control));
        cef_testing_drop_next_creation();
        control->LoadUrl(url.c_str());
        HANDLE passed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_TRUE(CefPostTask(
            TID_UI, new ClosureTask([passed]() { SetEvent(passed); })));  // queued behind the dropped creation
        ASSERT_EQ(WaitForSingleObject(passed, kWaitMs), WAIT_OBJECT_0);
        CloseHandle(passed);
        control->LoadUrl(url.c_str());
        EXPECT_TRUE(PumpUntil([&] { return window->Saw(BrowserNotifyLoadEnd); }, kWaitMs));
        EXPECT_STREQ(control->GetElementInnerText("title"), "shop");
        DestroyWindow(window->GetHWND());
        EXPECT_TRUE(PumpUntil(
            [] { return ClientHandlerRegistry::CreationsPending() == 0 && ClientHandlerRegistry::Count() == 0; },
            kWaitMs));
        window.reset();
    }

    // As in the shop when its message loop has ended: the window still stands and its browser is half
    // created when the runtime shuts down.
    std::unique_ptr<PageWindow> window;
    CBrovixBrowserUI* control = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPageWindow(L"shutdowntest", 300, 200, &window, &control));
    gate->armed = true;
    control->LoadUrl(url.c_str());
    ASSERT_TRUE(PumpUntil([&] { return EventSet(gate->entered); }, kWaitMs));
    // Meanwhile a pop-up went to the system, whose program hangs: the shut-down does not wait for it.
    g_systemEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_systemRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HungSystemControl popupOpener;
    popupOpener.SetEnableNewWindow(true);
    popupOpener.SetEnableNativeWeb(false);
    EXPECT_TRUE(RunOnCefThread(TID_IO, [&] {
        CefWindowInfo info;
        CefRefPtr<CefClient> client;
        CefBrowserSettings settings;
        bool noScript = false;
        popupOpener.OnBeforePopup(nullptr, nullptr, "http://pay.test/", "", WOD_NEW_POPUP, true, CefPopupFeatures(),
                                  info, client, settings, &noScript);
    }));
    std::thread releaser([&] {
        Sleep(300);
        SetEvent(gate->release);
    });
    EXPECT_TRUE(PumpUntil([&] { return EventSet(g_systemEntered); }, kWaitMs));
    EXPECT_TRUE(CEF::Shutdown());
    releaser.join();
    EXPECT_FALSE(g_systemReturned.load()) << "the shut-down waited for the system's program";
    SetEvent(g_systemRelease);
    EXPECT_TRUE(PumpUntil([] { return g_systemReturned.load(); }, kWaitMs));
    popupOpener.OnDestroy();
    CloseHandle(g_systemEntered);
    CloseHandle(g_systemRelease);
    EXPECT_EQ(cef_testing_browsers_open_at_shutdown(), 0);
    EXPECT_EQ(ClientHandlerRegistry::Count(), 0u);
    EXPECT_EQ(ClientHandlerRegistry::CreationsPending(), 0u);
    EXPECT_EQ(cef_testing_threads_alive(), 0);
    EXPECT_EQ(cef_testing_render_processes_alive(), 0);

    ClosePageWindow(window);
    CCefApp::GetInstance()->RemoveBrowserDelegateHandler(gate.get());
}

}  // namespace
