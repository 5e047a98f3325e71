// The browser control with the real runtime and render process: a page loaded from the "url" attribute,
// its load notifications, the child window's place, and the page queries and element updates.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BrovixBrowserUI.h"
#include "CEF.h"
#include "ClientHandler.h"
#include "ClientHandlerRegistry.h"
#include "JsMethodContext.h"
#include "JsNativeObj.h"
#include "PageWindow.h"
#include "TestSupport.h"
#include "include/cef_task.h"
#include "runtime_support/ClosureTask.h"
#include "testing/cef_testing.h"

namespace {

bool PumpFor(const std::function<bool()>& done, DWORD timeoutMs = 15000) { return PumpUntil(done, timeoutMs); }

// Writes a layout of one windowed control "web" at pos that shows url from its "url" attribute.
void WriteWindowedLayout(const std::wstring& folder, const std::string& layout, const std::string& size,
                         const std::string& pos, const std::wstring& url) {
    WriteLayout(folder, layout, size,
                "{ \"class\": \"BrovixBrowser\", \"name\": \"web\", \"pos\": \"" + pos + "\", \"url\": \"" +
                    Narrow(url) + "\" }");
}

// Writes html as the page name in folder and a layout of one windowed control "web" at pos that shows it from its
// "url" attribute; returns the page's address.
std::wstring WritePageInLayout(const std::wstring& folder, const std::string& name, const std::string& html,
                               const std::string& layout, const std::string& size, const std::string& pos) {
    const std::wstring url = WritePage(folder, name, html);
    WriteWindowedLayout(folder, layout, size, pos, url);
    return url;
}

// Host method "echo": answers the page's parameters with a prefix. Called on the IPC thread.
class EchoDelegate : public CDelegateBase {
public:
    EchoDelegate() : CDelegateBase(this, nullptr) {}
    EchoDelegate(const EchoDelegate& other) : CDelegateBase(other) {}
    bool Invoke(void* parameter) override {
        IJsMethodContext* context = static_cast<IJsMethodContext*>(parameter);
        context->SetResult((std::string("echo:") + context->GetParams()).c_str());
        return true;
    }
    CDelegateBase* Copy() const override { return new EchoDelegate(*this); }
};

class EchoObject : public JsNativeObj {
public:
    void OnCreateJsNativeObj() override { AddJsMethod("echo", EchoDelegate(), false); }
};

// A 400 x 300 window of the layout `layout` written into folder, holding one windowed control "web" at
// 10, 40, 300 x 200 that loads url from its "url" attribute.
void OpenWindowedPage(const std::wstring& folder, const std::string& layout, const std::wstring& url,
                      std::unique_ptr<PageWindow>* window, CBrovixBrowserUI** control) {
    WriteWindowedLayout(folder, layout, "400,300", "LT|10,40,300,200", url);
    const std::wstring name(layout.begin(), layout.end());
    ASSERT_NO_FATAL_FAILURE(OpenPageWindow(name.c_str(), 400, 300, window, control));
}

TEST(BrowserControlPage, WindowlessPageIsDrawnTakesInputAndCallsHostObjects) {
    ASSERT_TRUE(CEF::Startup(nullptr));
    std::wstring folder = TempFolder(L"brovix_page_");
    const std::wstring url =
        WritePage(folder, "osr.html",
                  "<html><body style=\"background-color:#0000ff\">"
                  "<div id=\"box\" style=\"position:absolute;left:10px;top:10px;width:20px;height:20px;"
                  "background-color:#00ff00\"></div><p id=\"answer\"></p><p id=\"click\"></p>"
                  "<script>PCInterface.require('ShopObject');"
                  "document.getElementById('answer').innerText=PCInterface.invokeMethod('ShopObject','echo','hi');"
                  "document.getElementById('box').addEventListener('mousedown',function(e){"
                  "document.getElementById('click').innerText=e.clientX+','+e.clientY;});</script>"
                  "</body></html>");
    WriteLayout(folder, "osrtest", "400,300",
                "{ \"class\": \"BrovixBrowser\", \"name\": \"web\", \"pos\": \"LT|100,50,200,100\", "
                "\"windowless\": \"1\" }");
    std::unique_ptr<PageWindow> window;
    CBrovixBrowserUI* control = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPageWindow(L"osrtest", 400, 300, &window, &control));
    EchoObject echo;
    control->InjectToJs("ShopObject", &echo);
    control->LoadUrl(url.c_str());
    ASSERT_TRUE(PumpFor([&] { return window->Saw(BrowserNotifyLoadEnd); }));

    auto pixel = [&](int x, int y) {
        DibObj* dib = window->GetDibObj();
        return reinterpret_cast<const DWORD*>(dib->GetBits())[y * dib->GetWidth() + x] & 0x00FFFFFF;
    };
    EXPECT_TRUE(PumpFor([&] { return pixel(115, 65) == 0x00FF00u; }, 5000));
    EXPECT_EQ(pixel(100, 50), 0x0000FFu);
    EXPECT_EQ(pixel(299, 149), 0x0000FFu);
    EXPECT_EQ(pixel(131, 81), 0x0000FFu);

    // An open pop-up widget (a select list) is drawn over the page at its place; the page stays around it and
    // shows again under it once it closes.
    CefRefPtr<CefBrowser> browser = control->GetCefBrowser();
    cef_testing_show_popup_widget(&browser, 50, 20, 40, 30, 0xFF0000u);
    EXPECT_TRUE(PumpFor([&] { return pixel(155, 75) == 0xFF0000u; }, 5000));
    EXPECT_EQ(pixel(189, 99), 0xFF0000u);
    EXPECT_EQ(pixel(190, 100), 0x0000FFu);
    EXPECT_EQ(pixel(115, 65), 0x00FF00u);
    EXPECT_EQ(pixel(299, 149), 0x0000FFu);
    cef_testing_hide_popup_widget(&browser);
    EXPECT_TRUE(PumpFor([&] { return pixel(155, 75) == 0x0000FFu; }, 5000));
    EXPECT_EQ(pixel(115, 65), 0x00FF00u);

    EXPECT_STREQ(control->GetElementInnerText("answer"), "echo:hi");

    // A press inside the box reaches the page's handler at view coordinates, with the window's capture.
    SendMessageW(window->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, 70));
    EXPECT_EQ(GetCapture(), window->GetHWND());
    EXPECT_TRUE(PumpFor([&] { return std::string(control->GetElementInnerText("click")) == "20,20"; }, 5000));
    SendMessageW(window->GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_NE(GetCapture(), window->GetHWND());

    ClosePageWindow(window);
}

TEST(BrowserControlPage, LoadsTheUrlAttributeAndAnswersQueries) {
    ASSERT_TRUE(CEF::Startup(nullptr));
    std::wstring folder = TempFolder(L"brovix_page_");
    std::wstring url = WritePageInLayout(
        folder, "page.html", "<html><body><p id=\"title\">Shop</p><div id=\"box\"><b>bold</b> text</div></body></html>",
        "pagetest", "400,300", "LT|10,40,300,200");
    std::unique_ptr<PageWindow> window;
    CBrovixBrowserUI* control = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPageWindow(L"pagetest", 400, 300, &window, &control));

    ASSERT_TRUE(PumpFor([&] { return window->Saw(BrowserNotifyLoadEnd); }));
    EXPECT_TRUE(window->Saw(BrowserNotifyCreated));
    EXPECT_TRUE(window->Saw(BrowserNotifyLoadStart));
    for (DWORD thread : window->threads) EXPECT_EQ(thread, GetCurrentThreadId());

    // The browser's own window sits at the control's rectangle.
    CefRefPtr<CefBrowser> browser = control->GetCefBrowser();
    ASSERT_TRUE(browser);
    HWND child = browser->GetHost()->GetWindowHandle();
    ASSERT_NE(child, nullptr);
    RECT rect = RectInWindow(child, window->GetHWND());
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.right, 310);
    EXPECT_EQ(rect.bottom, 240);

    EXPECT_STREQ(control->GetElementInnerText("title"), "Shop");
    EXPECT_STREQ(control->GetElementInnerHtml("box"), "<b>bold</b> text");
    EXPECT_STREQ(control->GetElementInnerHtml("missing"), "");
    EXPECT_FALSE(control->HaveSelection());

    // Navigation: a second page, back, forward, and an unreachable address.
    std::wstring second = WritePage(folder, "second.html", "<html><body><p id=\"title\">Second</p></body></html>");
    int ends = window->Count(BrowserNotifyLoadEnd);
    control->LoadUrl(second.c_str());
    ASSERT_TRUE(PumpFor([&] { return window->Count(BrowserNotifyLoadEnd) > ends; }));
    EXPECT_EQ(std::wstring(control->GetURL()), second);
    EXPECT_TRUE(control->CanGoBack());
    ends = window->Count(BrowserNotifyLoadEnd);
    control->GoBack();
    ASSERT_TRUE(PumpFor([&] { return window->Count(BrowserNotifyLoadEnd) > ends; }));
    EXPECT_EQ(std::wstring(control->GetURL()), url);
    EXPECT_TRUE(control->CanForward());
    ends = window->Count(BrowserNotifyLoadEnd);
    control->Forward();
    ASSERT_TRUE(PumpFor([&] { return window->Count(BrowserNotifyLoadEnd) > ends; }));
    EXPECT_EQ(std::wstring(control->GetURL()), second);
    ends = window->Count(BrowserNotifyLoadEnd);
    control->Refresh();
    ASSERT_TRUE(PumpFor([&] { return window->Count(BrowserNotifyLoadEnd) > ends; }));
    control->Stop();
    control->LoadUrl(L"http://127.0.0.1:1/");
    ASSERT_TRUE(PumpFor([&] { return window->Saw(BrowserNotifyLoadError); }));
    EXPECT_LT(window->lastError, 0);
    EXPECT_NE(window->lastError, -3);

    // A pop-up request while new windows are off navigates the control itself.
    control->SetEnableNewWindow(false);
    ends = window->Count(BrowserNotifyLoadEnd);
    cef_testing_request_popup(&browser, Narrow(url).c_str(), "");
    ASSERT_TRUE(PumpFor([&] { return window->Count(BrowserNotifyLoadEnd) > ends; }));
    EXPECT_EQ(std::wstring(control->GetURL()), url);

    // The context menu, when disabled, is reported at window coordinates.
    control->EnableContextMenu(false);
    cef_testing_show_context_menu(&browser, 5, 7);
    ASSERT_TRUE(PumpFor([&] { return window->Saw(BrowserNotifyContextMenu); }, 5000));
    EXPECT_EQ(window->menuPoint.x, 15);
    EXPECT_EQ(window->menuPoint.y, 47);

    const char* text = "say \"hi\" \\ and\nbye";
    EXPECT_TRUE(control->SetElementInnerText("title", text));
    EXPECT_TRUE(PumpFor([&] { return std::string(control->GetElementInnerText("title")) == text; }, 5000));

    control->SelectAll();
    EXPECT_TRUE(PumpFor([&] { return control->HaveSelection(); }, 5000));
    const std::string selectedText = control->GetSelectionText();
    EXPECT_NE(selectedText.find("bold text"), std::string::npos) << selectedText;
    EXPECT_NE(selectedText.find("bye"), std::string::npos) << selectedText;
    const std::string selectedHtml = control->GetSelectionHtml();
    EXPECT_NE(selectedHtml.find("<b>bold</b>"), std::string::npos) << selectedHtml;

    ClosePageWindow(window);
}

// The runtime reports the loads of every frame; the owner hears of the page's own only, however its
// iframes load or fail (here after the page has ended).
TEST(BrowserControlPage, OwnerHearsThePagesLoadsNotThoseOfItsFrames) {
    ASSERT_TRUE(CEF::Startup(nullptr));
    std::wstring folder = TempFolder(L"brovix_page_");
    WritePage(folder, "frame.html", "<html><body>frame</body></html>");
    std::wstring url = WritePage(folder, "framed.html",
                                 "<html><body><iframe src=\"frame.html\"></iframe>"
                                 "<iframe src=\"missing.html\"></iframe></body></html>");
    std::unique_ptr<PageWindow> window;
    CBrovixBrowserUI* control = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenWindowedPage(folder, "framedtest", url, &window, &control));
    // Notifications come on this thread, where the loading state is read.
    ASSERT_TRUE(PumpFor([&] { return window->Count(BrowserNotifyLoadEnd) > 0 && !window->loading; }));
    CefRefPtr<CefBrowser> browser = control->GetCefBrowser();
    ASSERT_TRUE(browser);
    EXPECT_EQ(3u, browser->GetFrameCount()) << "the page's iframes did not load";
    EXPECT_EQ(1, window->Count(BrowserNotifyLoadStart));
    EXPECT_EQ(1, window->Count(BrowserNotifyLoadEnd));
    EXPECT_EQ(200, window->lastStatus);
    EXPECT_EQ(0, window->Count(BrowserNotifyLoadError));
    ClosePageWindow(window);
}

TEST(BrowserControlPage, AddressGivenWhileTheBrowserIsCreatedIsLoadedByThatBrowser) {
    ASSERT_TRUE(CEF::Startup(nullptr));
    std::wstring folder = TempFolder(L"brovix_page_");
    for (const std::string name : {"first.html", "newest.html"})
        WritePage(folder, name, "<html><body><p id=\"title\">" + name + "</p></body></html>");
    WriteLayout(folder, "pendingtest", "300,200",
                "{ \"class\": \"BrovixBrowser\", \"name\": \"web\", \"pos\": \"LT|0,0,200,100\" }");
    std::unique_ptr<PageWindow> window;
    CBrovixBrowserUI* control = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPageWindow(L"pendingtest", 300, 200, &window, &control));
    std::wstring base = FileUrl(folder);
    control->LoadUrl((base + L"first.html").c_str());
    control->LoadUrl((base + L"newest.html").c_str());
    EXPECT_TRUE(PumpFor([&] { return std::string(control->GetElementInnerText("title")) == "newest.html"; }))
        << CefString(control->GetURL()).ToString() << " / " << control->GetElementInnerText("title") << " / "
        << window->Count(BrowserNotifyLoadEnd);
    PumpFor([] { return false; }, 200);
    EXPECT_EQ(window->Count(BrowserNotifyCreated), 1) << CefString(control->GetURL()).ToString();  // one browser only

    ClosePageWindow(window);
}

// Each text query has one result buffer: the same pointer on every call, its text replaced by each answer
// and kept when no request could be made. A page whose script runs on does not hold the window's thread:
// the query gives up within its bound, and the page's late answer never passes for a later query's.
TEST(BrowserControlPage, QueriesKeepTheirBuffersAndGiveUpOnABusyPage) {
    ASSERT_TRUE(CEF::Startup(nullptr));
    std::wstring folder = TempFolder(L"brovix_page_");
    const std::wstring url =
        WritePage(folder, "busy.html",
                  "<html><body><p id=\"title\">Shop</p><div id=\"box\"><b>bold</b> text</div></body></html>");
    WriteLayout(folder, "busytest", "300,200",
                "{ \"class\": \"BrovixBrowser\", \"name\": \"web\", \"pos\": \"LT|0,0,200,100\" }");
    std::unique_ptr<PageWindow> window;
    CBrovixBrowserUI* control = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPageWindow(L"busytest", 300, 200, &window, &control));
    // Host method "busy" tells the test that the page's script got there (on the IPC thread).
    HANDLE busyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    TestObject busy({{"busy", false, [busyEvent](IJsMethodContext*) { SetEvent(busyEvent); }}});
    control->InjectToJs("ShopObject", &busy);
    control->LoadUrl(url.c_str());
    ASSERT_TRUE(PumpFor([&] { return window->Saw(BrowserNotifyLoadEnd); }));

    const char* title = control->GetElementInnerText("title");
    EXPECT_STREQ(title, "Shop");
    EXPECT_EQ(control->GetElementInnerText("missing"), title);
    EXPECT_STREQ(title, "");
    EXPECT_EQ(control->GetElementInnerText("title"), title);
    EXPECT_STREQ(title, "Shop");
    const char* markup = control->GetElementInnerHtml("box");
    EXPECT_STREQ(markup, "<b>bold</b> text");
    EXPECT_NE(markup, title);

    // The page's script runs for 15 s, longer than a query waits.
    control->ExecuteJavaScript(
        "PCInterface.require('ShopObject');PCInterface.invokeMethod('ShopObject','busy','');"
        "var end=new Date().getTime()+15000;while(new Date().getTime()<end){}");
    ASSERT_TRUE(PumpFor([&] { return WaitForSingleObject(busyEvent, 0) == WAIT_OBJECT_0; }));
    const DWORD start = GetTickCount();
    const char* stalled = control->GetElementInnerHtml("box");
    EXPECT_LT(GetTickCount() - start, 10000u);
    EXPECT_STREQ(stalled, "");
    EXPECT_NE(stalled, markup);
    EXPECT_STREQ(markup, "<b>bold</b> text");  // no request could be made: the buffer is as it was

    // Until the page answers again, queries end without touching their buffer; the late markup answer is
    // never taken for the title's text.
    std::vector<std::string> seen;
    EXPECT_TRUE(PumpFor(
        [&] {
            const char* text = control->GetElementInnerText("title");
            seen.push_back(text);
            return text == title;
        },
        60000));
    EXPECT_STREQ(title, "Shop");
    for (const std::string& text : seen) EXPECT_TRUE(text == "" || text == "Shop") << text;
    EXPECT_STREQ(control->GetElementInnerHtml("box"), "<b>bold</b> text");

    ClosePageWindow(window);
    CloseHandle(busyEvent);
}

TEST(BrowserControlPage, CopiesShareTheBrowserOfTheControlTheyWereMadeFrom) {
    ASSERT_TRUE(CEF::Startup(nullptr));
    std::wstring folder = TempFolder(L"brovix_page_");
    for (const std::string name : {"a.html", "b.html", "next.html"})
        WritePage(folder, name, "<html><body><p id=\"title\">" + name + "</p></body></html>");
    const std::wstring base = FileUrl(folder);
    WriteLayout(folder, "copytest", "400,200",
                "{ \"class\": \"BrovixBrowser\", \"name\": \"a\", \"pos\": \"LT|0,0,200,100\", \"url\": \"" +
                    Narrow(base) +
                    "a.html\" }, "
                    "{ \"class\": \"BrovixBrowser\", \"name\": \"b\", \"pos\": \"LT|200,0,200,100\", \"url\": \"" +
                    Narrow(base) + "b.html\" }");
    std::unique_ptr<PageWindow> window;
    CBrovixBrowserUI* a = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPageWindow(L"copytest", 400, 200, &window, &a, L"a"));
    CBrovixBrowserUI* b = dynamic_cast<CBrovixBrowserUI*>(window->FindControl(L"b"));
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(PumpFor([&] { return window->Count(BrowserNotifyLoadEnd) >= 2; }));
    CefRefPtr<CefBrowser> shared = a->GetCefBrowser();
    CefRefPtr<CefBrowser> replaced = b->GetCefBrowser();
    ASSERT_TRUE(shared);
    ASSERT_TRUE(replaced);

    // A copy made and destroyed leaves the source's browser open and its events flowing to the source.
    {
        CBrovixBrowserUI copy(*a);
        EXPECT_TRUE(copy.GetCefBrowser()->IsSame(shared));
        copy.OnDestroy();
    }
    // Assignment: b shows a's browser; the browser b made is closed, so its handler calls b no more.
    *b = *a;
    EXPECT_TRUE(b->GetCefBrowser()->IsSame(shared));
    const int replacedId = replaced->GetIdentifier();
    EXPECT_TRUE(PumpFor([&] { return !ClientHandlerRegistry::Find(replacedId); }, 5000));
    b->OnDestroy();
    EXPECT_TRUE(shared->GetHost() && ClientHandlerRegistry::Find(shared->GetIdentifier()));

    const int ends = window->Count(BrowserNotifyLoadEnd);
    a->LoadUrl((base + L"next.html").c_str());
    EXPECT_TRUE(PumpFor([&] { return window->Count(BrowserNotifyLoadEnd) > ends; }, 5000));
    EXPECT_STREQ(a->GetElementInnerText("title"), "next.html");

    ClosePageWindow(window);
}

// Plays the runtime's UI thread inside a call of a control (a download the control continues): once in, it
// waits until the control's window is being destroyed, then sends to the window's thread (served only while
// that thread waits for this call to end) and returns.
class DownloadInFlight : public CefBeforeDownloadCallback {
public:
    DownloadInFlight(HANDLE windowDestroying, HWND windowThreadProbe)
        : entered(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_windowDestroying(windowDestroying),
          m_probe(windowThreadProbe) {}
    ~DownloadInFlight() override { CloseHandle(entered); }
    void Continue(const CefString&, bool) override {
        SetEvent(entered);
        if (WaitForSingleObject(m_windowDestroying, 15000) != WAIT_OBJECT_0) return;
        DWORD_PTR result = 0;
        servedDuringDestruction = SendMessageTimeoutW(m_probe, WM_NULL, 0, 0, SMTO_NORMAL, 15000, &result) != 0;
    }
    HANDLE entered;
    std::atomic<bool> servedDuringDestruction{false};

private:
    HANDLE m_windowDestroying;
    HWND m_probe;
    IMPLEMENT_REFCOUNTING(DownloadInFlight);
};

// A page window that notes when its destruction begins and counts destructions begun while one still runs
// (such a second pass is kept from destroying the controls again, so that the test reports it).
class ClosingPageWindow : public PageWindow {
public:
    ~ClosingPageWindow() override { CloseHandle(destroying); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_NCDESTROY) return PageWindow::WindowProc(message, wParam, lParam);
        if (m_inDestruction) {
            ++nestedDestructions;
            return 0;
        }
        m_inDestruction = true;
        SetEvent(destroying);
        const LRESULT result = PageWindow::WindowProc(message, wParam, lParam);
        m_inDestruction = false;
        return result;
    }
    HANDLE destroying = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int nestedDestructions = 0;

private:
    bool m_inDestruction = false;
};

// The page's close button clicked twice queues two WM_CLOSE. The first destroys the window while the runtime's
// UI thread is inside a call of the control: the control's clean-up waits for that call inside the window's
// destruction, serving what the call sends to this thread but not the second WM_CLOSE, which would destroy
// the window and its controls a second time under the first destruction.
TEST(BrowserControlPage, SecondCloseWaitsUntilTheWindowIsGoneWhileACallIsInFlight) {
    ASSERT_TRUE(CEF::Startup(nullptr));
    std::wstring folder = TempFolder(L"brovix_page_");
    const std::wstring url = WritePage(folder, "close.html", "<html><body><p id=\"title\">Shop</p></body></html>");
    WriteLayout(folder, "closetest", "300,200",
                "{ \"class\": \"BrovixBrowser\", \"name\": \"web\", \"pos\": \"LT|0,0,200,100\", "
                "\"windowless\": \"1\" }");
    std::unique_ptr<ClosingPageWindow> window(new ClosingPageWindow());
    ASSERT_NE(window->Create(nullptr, L"closetest", 0, 0, 300, 200), nullptr);
    CBrovixBrowserUI* control = dynamic_cast<CBrovixBrowserUI*>(window->FindControl(L"web"));
    ASSERT_NE(control, nullptr);
    control->LoadUrl(url.c_str());
    ASSERT_TRUE(PumpFor([&] { return window->Saw(BrowserNotifyLoadEnd); }));
    CefRefPtr<CefBrowser> browser = control->GetCefBrowser();
    ASSERT_TRUE(browser);
    CefRefPtr<ClientHandler> handler = ClientHandlerRegistry::Find(browser->GetIdentifier());
    ASSERT_TRUE(handler);

    HWND probe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(probe, nullptr);
    CefRefPtr<DownloadInFlight> download = new DownloadInFlight(window->destroying, probe);
    // The call runs where the runtime makes it: on its UI thread.
    HANDLE callDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CefPostTask(TID_UI, new ClosureTask([&] {
                                handler->OnBeforeDownload(browser, nullptr, "shop.bin", download.get());
                                SetEvent(callDone);
                            })));
    // Served meanwhile: the UI thread may first send this thread a frame of the page.
    const bool inCall = PumpFor([&] { return WaitForSingleObject(download->entered, 0) == WAIT_OBJECT_0; });
    EXPECT_TRUE(inCall);
    const HWND hwnd = window->GetHWND();
    if (inCall) {
        window->CloseWindow(1);
        window->CloseWindow(1);
        EXPECT_TRUE(PumpFor([&] { return !IsWindow(hwnd); }));
    }
    EXPECT_EQ(WaitForSingleObject(callDone, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(callDone);
    EXPECT_TRUE(download->servedDuringDestruction.load());  // the call did wait inside the destruction
    EXPECT_EQ(window->nestedDestructions, 0) << "the second WM_CLOSE ran inside the first destruction";
    PumpUntil([] { return false; }, 200);  // the second WM_CLOSE, if still queued, finds no window
    EXPECT_FALSE(IsWindow(hwnd));
    DestroyWindow(probe);
    handler = nullptr;
    browser = nullptr;
    window.reset();
}

// A control that leaves a live window (removed from its layout) ends its own browser: the browser closes (its
// handler heard OnBeforeClose and left the registry) and the window that held it stays open. The zoom level the
// control set is what it reports on its window's thread, and what the runtime ends with.
TEST(BrowserControlPage, ControlRemovedFromALiveWindowClosesItsBrowserAndNotTheWindow) {
    ASSERT_TRUE(CEF::Startup(nullptr));
    std::wstring folder = TempFolder(L"brovix_page_");
    WritePageInLayout(folder, "removed.html", "<html><body><p id=\"title\">x</p></body></html>", "removetest",
                      "300,200", "LT|0,0,200,100");
    std::unique_ptr<PageWindow> window;
    CBrovixBrowserUI* control = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPageWindow(L"removetest", 300, 200, &window, &control));
    ASSERT_TRUE(PumpFor([&] { return window->Saw(BrowserNotifyLoadEnd); }));
    CefRefPtr<CefBrowser> browser = control->GetCefBrowser();
    ASSERT_TRUE(browser);
    const int id = browser->GetIdentifier();
    HWND browserWindow = browser->GetHost()->GetWindowHandle();
    ASSERT_TRUE(IsWindow(browserWindow));

    EXPECT_EQ(control->GetZoomLevel(), 0.0);
    control->SetZoomLevel(1.5);
    EXPECT_EQ(control->GetZoomLevel(), 1.5);
    const auto runtimeZoom = [&] { return OnCefThread(TID_UI, [&] { return browser->GetHost()->GetZoomLevel(); }); };
    EXPECT_TRUE(PumpFor([&] { return runtimeZoom() == 1.5; }, 5000));

    // Two threads set the zoom at once: this one stores its level first, and the runtime's UI thread, held until
    // then, stores the last one. The runtime ends with the level the control reports, the last one stored.
    HANDLE thisThreadStored = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE uiThreadStored = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CefPostTask(TID_UI, new ClosureTask([&] {
                                WaitForSingleObject(thisThreadStored, 10000);
                                control->SetZoomLevel(1.135);
                                SetEvent(uiThreadStored);
                            })));
    control->SetZoomLevel(1.130);
    SetEvent(thisThreadStored);
    EXPECT_TRUE(PumpFor([&] { return WaitForSingleObject(uiThreadStored, 0) == WAIT_OBJECT_0; }, 10000));
    EXPECT_EQ(control->GetZoomLevel(), 1.135);
    EXPECT_EQ(runtimeZoom(), 1.135) << "the runtime applied the levels in another order than they were stored";
    CloseHandle(thisThreadStored);
    CloseHandle(uiThreadStored);

    ASSERT_TRUE(window->GetRoot()->Remove(control));
    EXPECT_TRUE(PumpFor([&] { return !ClientHandlerRegistry::Find(id) && !IsWindow(browserWindow); }, 10000));
    PumpFor([] { return false; }, 300);  // a close request to the window would have arrived by now
    EXPECT_TRUE(IsWindow(window->GetHWND()));
    browser = nullptr;

    ClosePageWindow(window);
}

class RuntimeEnvironment : public ::testing::Environment {
public:
    // Every browser the tests opened is closed by the shut-down, before the runtime goes.
    void TearDown() override {
        CEF::Shutdown();
        EXPECT_EQ(cef_testing_browsers_open_at_shutdown(), 0);
    }
};
const auto* g_runtime = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment());

}  // namespace
