// Life span, event forwarding and fallbacks of the client handlers.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "ClientHandler.h"
#include "ClientHandlerOsr.h"
#include "ClientHandlerRegistry.h"
#include "DownloadPath.h"
#include "SyncChannel.h"
#include "TestSupport.h"
#include "TextConvert.h"

namespace {

// The handlers' callbacks run on the runtime's threads, as the runtime calls them.
const auto* g_cefThreads = ::testing::AddGlobalTestEnvironment(new CefThreadsEnvironment());

// Waits for the callback to end, so callbacks may capture the test's locals by reference. A wait
// that gives up fails the test, but ASSERT_TRUE leaves only this helper: the calling test goes on
// with its next line.
void OnUi(const std::function<void()>& callback) { ASSERT_TRUE(RunOnCefThread(TID_UI, callback)); }

TEST(ClientHandlerLifeSpan, FirstBrowserIsRegisteredWithChannelUntilItCloses) {
    RecordingDelegate delegate;
    CefRefPtr<ClientHandler> handler = new ClientHandler(&delegate);
    // Both registries are looked up by browser id alone, without a handler, so each browser takes
    // an id of its own to keep its entries apart from those of other browsers.
    const int id = NextBrowserId(), otherId = NextBrowserId();
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(id);
    CefRefPtr<FakeBrowser> second = new FakeBrowser(otherId);

    OnUi([&] { handler->OnAfterCreated(browser.get()); });
    EXPECT_EQ(handler->GetBrowser().get(), browser.get());
    EXPECT_EQ(ClientHandlerRegistry::Find(id).get(), handler.get());
    EXPECT_NE(SyncChannelRegistry::Find(id), nullptr);

    // A second browser reported to the same handler is not served: no entry, no channel, no notice.
    OnUi([&] { handler->OnAfterCreated(second.get()); });
    EXPECT_EQ(ClientHandlerRegistry::Find(otherId).get(), nullptr);
    EXPECT_EQ(SyncChannelRegistry::Find(otherId), nullptr);
    OnUi([&] { handler->OnLoadStart(second.get(), nullptr); });  // its events still reach the delegate
    OnUi([&] { handler->OnBeforeClose(second.get()); });         // and its close changes nothing
    EXPECT_EQ(ClientHandlerRegistry::Find(id).get(), handler.get());
    // "created" stands here once although OnAfterCreated ran twice, and the "start" came from the
    // second browser: forwarding does not depend on which browser the handler registered.
    EXPECT_EQ(delegate.Events(), (std::vector<std::string>{"created:" + std::to_string(id), "start"}));

    OnUi([&] { handler->OnBeforeClose(browser.get()); });
    EXPECT_EQ(handler->GetBrowser().get(), nullptr);
    EXPECT_EQ(ClientHandlerRegistry::Find(id).get(), nullptr);
    EXPECT_EQ(SyncChannelRegistry::Find(id), nullptr);
    OnUi([&] { handler->OnLoadStart(browser.get(), nullptr); });  // the delegate hears nothing after the close
    EXPECT_EQ(delegate.Events().size(), 2u);
}

// OnBeforeClose is never called for the first handler, so its destruction alone has to clear both
// registries. This also shows that a registry entry does not keep its handler alive.
TEST(ClientHandlerLifeSpan, DestroyedHandlerLeavesNothingBehind) {
    const int id = NextBrowserId();
    {
        CefRefPtr<ClientHandler> handler = new ClientHandler(nullptr);
        OnUi([&] { handler->OnAfterCreated(new FakeBrowser(id)); });
        // Without this check the test could pass with a handler that was never registered. What
        // Find returns is a temporary that ends with the statement, so it does not prolong the
        // handler's life past the block.
        ASSERT_NE(ClientHandlerRegistry::Find(id).get(), nullptr);
    }
    EXPECT_EQ(ClientHandlerRegistry::Find(id).get(), nullptr);
    EXPECT_EQ(SyncChannelRegistry::Find(id), nullptr);
    // Never given a browser: removes nobody else's entry.
    RecordingDelegate delegate;
    CefRefPtr<ClientHandler> owner = new ClientHandler(&delegate);
    const int ownerId = NextBrowserId();
    OnUi([&] { owner->OnAfterCreated(new FakeBrowser(ownerId)); });
    { CefRefPtr<ClientHandler> unused = new ClientHandler(&delegate); }
    EXPECT_EQ(ClientHandlerRegistry::Find(ownerId).get(), owner.get());
    // Closing ends the registration while the delegate still exists. The browser is fetched from
    // the handler before the call, as GetBrowser gives null once the close is done.
    OnUi([&] { owner->OnBeforeClose(owner->GetBrowser()); });
}

TEST(ClientHandlerEvents, LoadEventsReachTheDelegateInOrder) {
    RecordingDelegate delegate;
    CefRefPtr<ClientHandler> handler = new ClientHandler(&delegate);
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(NextBrowserId());
    OnUi([&] { handler->OnAfterCreated(browser.get()); });
    OnUi([&] { handler->OnLoadingStateChange(browser.get(), true, false, false); });
    OnUi([&] { handler->OnLoadStart(browser.get(), nullptr); });
    // An aborted load is reported like any other error; the handler does not filter it out, and
    // the delegate still gets the OnLoadEnd that follows.
    OnUi([&] { handler->OnLoadError(browser.get(), nullptr, ERR_ABORTED, "aborted", "http://a/"); });
    OnUi([&] { handler->OnLoadEnd(browser.get(), nullptr, 200); });
    OnUi([&] { handler->OnLoadingStateChange(browser.get(), false, false, false); });
    EXPECT_EQ(
        delegate.Events(),
        (std::vector<std::string>{"created:" + std::to_string(browser->GetIdentifier()), "loading:1", "start",
                                  "error:" + std::to_string(static_cast<int>(ERR_ABORTED)), "end:200", "loading:0"}));
    // From here the recording delegate asks to cancel. OnBeforeBrowse passes that answer on, and
    // true tells the runtime to stop the navigation.
    delegate.cancelNavigation = true;
    EXPECT_TRUE(OnCefThread(TID_UI, [&] { return handler->OnBeforeBrowse(browser.get(), nullptr, nullptr, false); }));
    OnUi([&] { handler->OnBeforeClose(browser.get()); });
}

TEST(ClientHandlerEvents, WithoutDelegatePopupsGetAFreshHandlerAndNavigationProceeds) {
    CefRefPtr<ClientHandler> handler = new ClientHandler(nullptr);
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(NextBrowserId());
    CefPopupFeatures features;
    CefWindowInfo windowInfo;
    CefBrowserSettings settings;
    CefRefPtr<CefClient> client;
    bool noScript = false;
    // False lets the popup open. The client reference goes in null and is filled by the handler,
    // so the popup gets its own handler instead of sharing this one.
    EXPECT_FALSE(OnCefThread(TID_IO, [&] {
        return handler->OnBeforePopup(browser.get(), nullptr, "http://x/", "", WOD_NEW_POPUP, true, features,
                                      windowInfo, client, settings, &noScript);
    }));
    ASSERT_NE(client.get(), nullptr);
    // The cast compares both objects through the same base class; a handler with several bases can
    // have a different address for each of them.
    EXPECT_NE(client.get(), static_cast<CefClient*>(handler.get()));
    EXPECT_FALSE(OnCefThread(TID_UI, [&] { return handler->OnBeforeBrowse(browser.get(), nullptr, nullptr, false); }));
}

TEST(ClientHandlerEvents, WithoutDelegateDownloadsGoToTheDocumentsFolderWithTheDialog) {
    class RecordingCallback : public CefBeforeDownloadCallback {
    public:
        void Continue(const CefString& download_path, bool show_dialog) override {
            ++calls;
            path = CefStringToUtf8(download_path);
            dialog = show_dialog;
        }
        // The count tells a callback that was never continued from one continued with an empty
        // path, and lets the second half of the test show that no further call came.
        int calls = 0;
        std::string path;
        bool dialog = false;
        IMPLEMENT_REFCOUNTING(RecordingCallback);
    };
    CefRefPtr<RecordingCallback> callback = new RecordingCallback();
    CefRefPtr<ClientHandler> handler = new ClientHandler(nullptr);
    OnUi([&] { handler->OnBeforeDownload(nullptr, nullptr, "..\\price list.csv", callback.get()); });
    EXPECT_EQ(callback->calls, 1);
    // The folder part "..\" is gone: the result equals the path made from "price list.csv" alone.
    // The expectation uses MakeDownloadPath itself, so the actual folder is checked in the
    // DownloadPath test.
    EXPECT_EQ(callback->path, MakeDownloadPath("price list.csv"));
    EXPECT_TRUE(callback->dialog);

    // With a delegate the decision is the delegate's (the default continues nothing).
    RecordingDelegate delegate;
    CefRefPtr<ClientHandler> owned = new ClientHandler(&delegate);
    OnUi([&] { owned->OnBeforeDownload(nullptr, nullptr, "a.csv", callback.get()); });
    // Both handlers were given the same callback object, so the count stays at the 1 of the first
    // download.
    EXPECT_EQ(callback->calls, 1);
}

// A window of the detaching thread that notes each WM_APP it handles.
LRESULT CALLBACK NotingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The window carries its event handle in its user data, which lets this plain function reach
    // the event of the current case without a global.
    if (message == WM_APP) SetEvent(reinterpret_cast<HANDLE>(GetWindowLongPtrW(window, GWLP_USERDATA)));
    return DefWindowProcW(window, message, wParam, lParam);
}

// The owner detaches while a callback runs on another thread that sends to the owner's window: the detach
// serves it and returns once the callback is done; later callbacks reach nobody. What the callback posts to
// the owner (a window message, a quit) is not run inside the detach (it may run inside a window's
// destruction): it stays queued for the owner's own loop.
TEST(ClientHandlerEvents, DetachServesSentMessagesAndLeavesPostedOnesQueued) {
    struct Case {
        const char* what;
        bool posted;
    } cases[] = {{"sent", false}, {"posted, with a quit", true}};
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = NotingWindowProc;
    windowClass.lpszClassName = L"BrovixTestNotingWindow";
    RegisterClassW(&windowClass);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Its OnLoadStart runs on the runtime's UI thread while the test's thread detaches. The
        // flags that both threads touch are therefore atomic, and the events are manual-reset so
        // that they stay set until they are checked.
        class BlockingDelegate : public ClientHandlerDelegate {
        public:
            void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) override {
                // Tells the test's thread that the callback is inside the delegate. Detaching
                // earlier could find no call in progress, and nothing would be tested.
                SetEvent(entered);
                if (posted) {
                    PostMessageW(window, WM_APP, 0, 0);
                    PostThreadMessageW(owner, WM_QUIT, 7, 0);
                }
                // Served only once the owner waits in the detach (it sends nothing before).
                DWORD_PTR result = 0;
                // In the posted case the harmless WM_NULL is sent instead of WM_APP, so that only
                // the posted WM_APP could set the handled event. The time limit turns a detach
                // that serves nothing into a failed check instead of a hang.
                served = SendMessageTimeoutW(window, posted ? WM_NULL : WM_APP, 0, 0, SMTO_NORMAL, 10000, &result) != 0;
                // Widens the gap between the served message and the end of the callback: a detach
                // that returned right after serving the message would find done still false.
                Sleep(50);
                done = true;
            }
            void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) override { ++afterDetach; }
            HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            HANDLE handled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            HWND window = nullptr;
            // The initializer runs where the delegate is constructed, on the test's thread, so
            // this is the id of the detaching thread and not of the one that runs the callback.
            DWORD owner = GetCurrentThreadId();
            bool posted = false;
            std::atomic<bool> served{false};
            std::atomic<bool> done{false};
            std::atomic<int> afterDetach{0};
        } delegate;
        delegate.posted = c.posted;
        delegate.window =
            CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(delegate.window, nullptr);
        SetWindowLongPtrW(delegate.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(delegate.handled));
        CefRefPtr<ClientHandler> handler = new ClientHandler(&delegate);
        // Posted without waiting. OnUi would wait for the callback to end, and the callback has to
        // be still running when DetachDelegate is called.
        ASSERT_TRUE(CefPostTask(TID_UI, new ClosureTask([&] { handler->OnLoadStart(nullptr, nullptr); })));
        ASSERT_EQ(WaitForSingleObject(delegate.entered, 5000), WAIT_OBJECT_0);
        handler->DetachDelegate();
        EXPECT_TRUE(delegate.done);
        EXPECT_TRUE(delegate.served);
        // The sent WM_APP ran inside the detach; the posted one did not.
        EXPECT_EQ(WaitForSingleObject(delegate.handled, 0) == WAIT_OBJECT_0, !c.posted);
        MSG queued = {};
        // Peeking also dispatches pending sent messages, so the handled event has to be checked
        // before this line. PM_REMOVE takes the posted message out without dispatching it to the
        // window procedure.
        EXPECT_EQ(PeekMessageW(&queued, delegate.window, WM_APP, WM_APP, PM_REMOVE) != FALSE, c.posted);
        // Removing the quit also keeps it from ending a message loop that this thread runs later.
        // Its exit code 7, checked below, shows that it is the one the callback posted.
        EXPECT_EQ(PeekMessageW(&queued, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE, c.posted);
        if (c.posted) {
            EXPECT_EQ(queued.wParam, 7u);
        }
        // Runs behind the posted OnLoadStart task on the same thread, so once it returns, that
        // task's references to this block's locals are no longer in use.
        OnUi([&] { handler->OnLoadEnd(nullptr, nullptr, 200); });
        EXPECT_EQ(delegate.afterDetach, 0);
        DestroyWindow(delegate.window);
        CloseHandle(delegate.entered);
        CloseHandle(delegate.handled);
    }
}

TEST(ClientHandlerOsr, ScreenInfoTakesTheViewRectOrZero) {
    class ViewDelegate : public ClientHandlerOsrDelegate {
    public:
        bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
            rect = CefRect(0, 0, 640, 480);
            return true;
        }
    } view;
    // The general delegate is null: the screen information needs only the view delegate.
    CefRefPtr<ClientHandlerOsr> handler = new ClientHandlerOsr(nullptr, &view);
    CefScreenInfo info;
    // Set beforehand to show that GetScreenInfo fills in the rectangles and leaves the scale
    // factor as it found it.
    info.device_scale_factor = 2.0f;
    EXPECT_TRUE(OnCefThread(TID_UI, [&] { return handler->GetScreenInfo(nullptr, info); }));
    EXPECT_EQ(CefRect(info.rect), CefRect(0, 0, 640, 480));
    EXPECT_EQ(CefRect(info.available_rect), CefRect(0, 0, 640, 480));
    EXPECT_EQ(info.device_scale_factor, 2.0f);
    EXPECT_EQ(handler->GetRenderHandler().get(), static_cast<CefRenderHandler*>(handler.get()));

    handler->DetachDelegate();  // the owner leaves
    CefScreenInfo empty;
    // Without a delegate the call still succeeds, with a zero rectangle, while GetViewRect below
    // reports failure. The two fallbacks differ.
    EXPECT_TRUE(OnCefThread(TID_UI, [&] { return handler->GetScreenInfo(nullptr, empty); }));
    EXPECT_EQ(CefRect(empty.rect), CefRect(0, 0, 0, 0));
    CefRect rect;
    EXPECT_FALSE(OnCefThread(TID_UI, [&] { return handler->GetViewRect(nullptr, rect); }));
}

// A test's wait for the runtime's thread that gave up leaves nothing behind that writes into the test's stack
// later: the task that had not started by then never runs.
TEST(RunOnCefThread, TaskThatMissedItsWaitNeverRuns) {
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Occupies the UI thread until release is set, so the next task cannot start within its wait.
    // The handles are captured by value because this task outlives the statement that posts it.
    ASSERT_TRUE(CefPostTask(TID_UI, new ClosureTask([held, release] {
                                SetEvent(held);
                                WaitForSingleObject(release, 10000);
                            })));
    ASSERT_EQ(WaitForSingleObject(held, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Shared with the task by value: if the abandoned task did run late, it would write to memory
    // that still exists, and the test could report it.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(RunOnCefThread(
        TID_UI, [ran] { *ran = true; }, 100));
    SetEvent(release);
    // Tasks of one thread run in order, so when this empty one has finished, the abandoned one has
    // had its turn and the flag below is final. The first task is then done with the handles as
    // well.
    EXPECT_TRUE(RunOnCefThread(TID_UI, [] {}));
    EXPECT_FALSE(ran->load()) << "the abandoned task ran after its wait gave up";
    CloseHandle(held);
    CloseHandle(release);
}

// The cases fix these rules: folders and a drive prefix are dropped, a name with nothing usable
// left becomes "download", a device name gets a leading underscore even with an extension, and
// each forbidden character becomes one underscore. So "a<b>|c?.txt", with four of them, gives
// "a_b__c_.txt".
TEST(DownloadPath, KeepsOnlyASafeBaseName) {
    struct Case {
        const char* suggested;
        const char* expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"..\\..\\Windows\\system.ini", "system.ini"},
        {"../../etc/passwd", "passwd"},
        {"C:evil.exe", "evil.exe"},
        {"..", "download"},
        {"", "download"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"lpt1", "_lpt1"},
        {"COM0.txt", "_COM0.txt"},
        // Windows reserves COM and LPT with the superscript digits one to three as well (UTF-8 C2 B9/B2/B3).
        {"COM\xc2\xb9", "_COM\xc2\xb9"},
        {"com\xc2\xb2.log", "_com\xc2\xb2.log"},
        {"LPT\xc2\xb3 .txt", "_LPT\xc2\xb3 .txt"},
        {"lpt\xc2\xb9", "_lpt\xc2\xb9"},
        {"COM\xc2\xb4", "COM\xc2\xb4"},    // an acute accent, not a digit
        {"COM\xc2\xb9x", "COM\xc2\xb9x"},  // longer than a device name
        {"COM\xc2\xb9\xc2\xb9", "COM\xc2\xb9\xc2\xb9"},
        {"a<b>|c?.txt", "a_b__c_.txt"},
        {"\xe6\x96\x87\xe4\xbb\xb6.txt", "\xe6\x96\x87\xe4\xbb\xb6.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeDownloadFileName(c.suggested), c.expected) << c.suggested;

    wchar_t documents[MAX_PATH] = {};
    // The documents folder is asked from the system independently of MakeDownloadPath, and created
    // if it is missing, so the comparison below does not depend on the account's state.
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, documents)));
    EXPECT_EQ(MakeDownloadPath("..\\a.zip"), WideToUtf8(documents) + "\\a.zip");
}

}  // namespace
