// A message-only window for the channel tests: a thread waiting inside a request serves the messages other
// threads send to it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

// A message-only window of the creating thread, found by the peer under "SyncTestOwner_<pid>_<id>".
// A WM_APP sent to it runs onMessage on that thread and answers 7. Owned by the test on that thread.
class OwnerWindow {
public:
    OwnerWindow(int browserId, std::function<void()> onMessage)
        : m_className(L"SyncTestOwner_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(browserId)),
          m_onMessage(std::move(onMessage)) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &OwnerWindow::Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = m_className.c_str();
        RegisterClassW(&windowClass);
        m_window = CreateWindowExW(0, m_className.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   windowClass.hInstance, this);
    }
    ~OwnerWindow() {
        // A message still being sent (a run that hung) is served before the window goes.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        DestroyWindow(m_window);
        UnregisterClassW(m_className.c_str(), GetModuleHandleW(nullptr));
    }
    HWND Handle() const { return m_window; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<OwnerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_APP && self) {
            self->m_onMessage();
            return 7;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    std::wstring m_className;
    std::function<void()> m_onMessage;
    HWND m_window = nullptr;
};
