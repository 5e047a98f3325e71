// The browser control with the real runtime and render process: a page loaded from the "url" attribute,
// its load notifications, the child window's place, and the page queries and element updates.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BrovixBrowserUI.h"
#include "CEF.h"

namespace {

// Orvane window holding one browser control; records the control's notifications. Test thread.
class PageWindow : public CWindowUI {
public:
    PageWindow() { SetWindowClassName((L"BrovixPageTest" + std::to_wstring(GetCurrentProcessId())).c_str()); }
    bool OnNotify(TEventUI* event) override {
        if (event->type != WM_USER) return CWindowUI::OnNotify(event);
        std::lock_guard<std::mutex> guard(lock);
        codes.push_back(static_cast<int>(event->wParam));
        if (event->wParam == BrowserNotifyLoadEnd) lastStatus = static_cast<int>(event->lParam);
        threads.push_back(GetCurrentThreadId());
        return true;
    }
    bool Saw(int code) {
        std::lock_guard<std::mutex> guard(lock);
        for (int c : codes)
            if (c == code) return true;
        return false;
    }
    std::mutex lock;
    std::vector<int> codes;
    std::vector<DWORD> threads;
    int lastStatus = 0;
};

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 15000) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

std::wstring TempFolder() {
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    std::wstring folder = std::wstring(path) + L"brovix_page_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(BrowserControlPage, LoadsTheUrlAttributeAndAnswersQueries) {
    ASSERT_TRUE(CEF::Startup(nullptr));
    std::wstring folder = TempFolder();
    {
        std::ofstream page(Narrow(folder) + "page.html");
        page << "<html><body><p id=\"title\">Shop</p><div id=\"box\"><b>bold</b> text</div></body></html>";
    }
    std::wstring url = L"file:///" + folder + L"page.html";
    for (wchar_t& c : url)
        if (c == L'\\') c = L'/';
    {
        std::ofstream layout(Narrow(folder) + "pagetest.json");
        layout << "{ \"window\": { \"size\": \"400,300\", \"title\": \"t\" }, \"root\": { \"class\": \"Container\", "
                  "\"name\": \"root\", \"children\": [ { \"class\": \"BrovixBrowser\", \"name\": \"web\", "
                  "\"pos\": \"LT|10,40,300,200\", \"url\": \""
               << Narrow(url) << "\" } ] } }";
    }
    GetUIRes()->AddSkinFolder(folder.c_str(), 9);
    GetUIEngine()->RegisterControlClass(CBrovixBrowserUI::GetStaticClassName(), &CBrovixBrowserUI::CreateObject);

    std::unique_ptr<PageWindow> window(new PageWindow());
    ASSERT_NE(window->Create(nullptr, L"pagetest", 0, 0, 400, 300), nullptr);
    CBrovixBrowserUI* control = dynamic_cast<CBrovixBrowserUI*>(window->FindControl(L"web"));
    ASSERT_NE(control, nullptr);

    ASSERT_TRUE(PumpUntil([&] { return window->Saw(BrowserNotifyLoadEnd); }));
    EXPECT_TRUE(window->Saw(BrowserNotifyCreated));
    EXPECT_TRUE(window->Saw(BrowserNotifyLoadStart));
    for (DWORD thread : window->threads) EXPECT_EQ(thread, GetCurrentThreadId());

    // The browser's own window sits at the control's rectangle.
    CefRefPtr<CefBrowser> browser = control->GetCefBrowser();
    ASSERT_TRUE(browser);
    HWND child = browser->GetHost()->GetWindowHandle();
    ASSERT_NE(child, nullptr);
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, window->GetHWND(), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.right, 310);
    EXPECT_EQ(rect.bottom, 240);

    EXPECT_STREQ(control->GetElementInnerText("title"), "Shop");
    EXPECT_STREQ(control->GetElementInnerHtml("box"), "<b>bold</b> text");
    EXPECT_STREQ(control->GetElementInnerHtml("missing"), "");
    EXPECT_FALSE(control->HaveSelection());

    const char* text = "say \"hi\" \\ and\nbye";
    EXPECT_TRUE(control->SetElementInnerText("title", text));
    EXPECT_TRUE(PumpUntil([&] { return std::string(control->GetElementInnerText("title")) == text; }, 5000));

    control->SelectAll();
    EXPECT_TRUE(PumpUntil([&] { return control->HaveSelection(); }, 5000));

    DestroyWindow(window->GetHWND());
    PumpUntil([] { return false; }, 200);
    window.reset();
    EXPECT_TRUE(CEF::Shutdown());
}

}  // namespace
