/*
 * Hosts browser controls in a window for tests and keeps what they report. WriteLayout and
 * WritePage put the files in place, OpenPageWindow builds the window from the layout, and
 * ClosePageWindow takes it down. In between, OnNotify stores codes and last values under a lock,
 * which Saw and Count take to query them. WriteLayout must come before OpenPageWindow, since it
 * also registers the skin folder and the control class.
 */
#include "PageWindow.h"

#include <fstream>

#include <gtest/gtest.h>

#include "TestSupport.h"

PageWindow::PageWindow() { SetWindowClassName((L"BrovixPageTest" + std::to_wstring(GetCurrentProcessId())).c_str()); }

bool PageWindow::OnNotify(TEventUI* event) {
    // Browser notifications arrive as WM_USER with the code in wParam. The lParam is a number for
    // load end and load error, but a pointer for loading state and context menu, so those values
    // are copied out here.
    if (event->type != WM_USER) return CWindowUI::OnNotify(event);
    std::lock_guard<std::mutex> guard(lock);
    codes.push_back(static_cast<int>(event->wParam));
    if (event->wParam == BrowserNotifyLoadEnd) lastStatus = static_cast<int>(event->lParam);
    if (event->wParam == BrowserNotifyLoadingState)
        loading = reinterpret_cast<const unsigned char*>(event->lParam)[0] != 0;
    if (event->wParam == BrowserNotifyLoadError) lastError = static_cast<int>(event->lParam);
    if (event->wParam == BrowserNotifyContextMenu) menuPoint = *reinterpret_cast<const POINT*>(event->lParam);
    threads.push_back(GetCurrentThreadId());
    return true;
}

bool PageWindow::Saw(int code) { return Count(code) > 0; }

int PageWindow::Count(int code) {
    std::lock_guard<std::mutex> guard(lock);
    int count = 0;
    for (int c : codes) count += c == code ? 1 : 0;
    return count;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::wstring FileUrl(const std::wstring& path) {
    std::wstring url = L"file:///" + path;
    for (wchar_t& c : url)
        if (c == L'\\') c = L'/';
    return url;
}

void WriteLayout(const std::wstring& folder, const std::string& name, const std::string& size,
                 const std::string& children) {
    {
        // The folder must end in a separator because the name is appended directly. The block
        // closes the file before the folder is registered.
        std::ofstream layout(Narrow(folder) + name + ".json");
        layout << "{ \"window\": { \"size\": \"" << size << "\", \"title\": \"t\" }, \"root\": { \"class\": "
               << "\"Container\", \"name\": \"root\", \"children\": [ " << children << " ] } }";
    }
    GetUIRes()->AddSkinFolder(folder.c_str(), 9);
    GetUIEngine()->RegisterControlClass(CBrovixBrowserUI::GetStaticClassName(), &CBrovixBrowserUI::CreateObject);
}

std::wstring WritePage(const std::wstring& folder, const std::string& name, const std::string& html) {
    {
        std::ofstream page(Narrow(folder) + name);
        page << html;
    }
    return FileUrl(folder + std::wstring(name.begin(), name.end()));
}

void OpenPageWindow(const wchar_t* layout, int width, int height, std::unique_ptr<PageWindow>* window,
                    CBrovixBrowserUI** control, const wchar_t* name) {
    window->reset(new PageWindow());
    ASSERT_NE((*window)->Create(nullptr, layout, 0, 0, width, height), nullptr);
    *control = dynamic_cast<CBrovixBrowserUI*>((*window)->FindControl(name));
    ASSERT_NE(*control, nullptr);
}

void ClosePageWindow(std::unique_ptr<PageWindow>& window) {
    DestroyWindow(window->GetHWND());
    // The condition is never true, so this pumps messages for the full 200 ms while the window
    // object still exists.
    PumpUntil([] { return false; }, 200);
    window.reset();
}
