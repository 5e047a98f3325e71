/*
 * Ties a C++ object to a Win32 window and routes its messages. CreateBaseWindow passes the
 * object's pointer to Windows; StaticWndProc stores it in the window's user data on WM_NCCREATE
 * and looks it up there for later messages. Dispatch offers a message to PreFilter first and to
 * WindowProc if that declines, and counts nested calls. Once WM_NCDESTROY has been handled and the
 * outermost call is ending, OnFinalMessage runs and may delete the object.
 */
#include "orvane/WindowUI.h"

namespace {

HINSTANCE LibraryInstance() {
    HMODULE module = NULL;
    // The module is found by an address inside it, so this is the DLL's handle if the code sits in
    // a DLL. The reference count is unchanged, so there is nothing to free.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&LibraryInstance), &module);
    return module;
}

}  // namespace

CWindowBase::CWindowBase()
    : m_hWnd(NULL),
      m_className(L"OrvaneWindow"),
      m_bAutoDel(false),
      m_closeCode(0),
      m_dispatchDepth(0),
      m_bFinal(false) {}

CWindowBase::~CWindowBase() {
    if (m_hWnd && IsWindow(m_hWnd)) {
        // The object is going away: no message may reach it any more.
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hWnd);
    }
    m_hWnd = NULL;
}

LRESULT CWindowBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

void CWindowBase::SetWindowClassName(const wchar_t* className) { m_className = className ? className : L""; }

void CWindowBase::ShowWindow(int showCommand) {
    if (m_hWnd) ::ShowWindow(m_hWnd, showCommand);
}

void CWindowBase::CenterWindow(HWND around) {
    if (m_hWnd == NULL) return;
    RECT own;
    GetWindowRect(m_hWnd, &own);
    RECT target;
    // Falls back from the given window to the owner, then to the work area of the nearest monitor.
    if (around == NULL || !IsWindow(around)) around = GetWindow(m_hWnd, GW_OWNER);
    if (around == NULL || !GetWindowRect(around, &target)) {
        MONITORINFO info;
        info.cbSize = sizeof(info);
        if (!GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &info)) return;
        target = info.rcWork;
    }
    const int w = own.right - own.left, h = own.bottom - own.top;
    // In a target from 0 to 1920, a window 800 wide gets x = 560.
    const int x = target.left + ((target.right - target.left) - w) / 2;
    const int y = target.top + ((target.bottom - target.top) - h) / 2;
    SetWindowPos(m_hWnd, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CWindowBase::IsMaximized() const { return m_hWnd && IsZoomed(m_hWnd); }

void CWindowBase::CloseWindow(UINT code) {
    m_closeCode = code;
    // The message is posted, so the close is handled later by the message loop, not inside this
    // call.
    if (m_hWnd) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

HWND CWindowBase::CreateBaseWindow(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle, int x, int y, int cx,
                                   int cy) {
    if (m_hWnd) return NULL;
    HINSTANCE instance = LibraryInstance();
    WNDCLASSEXW wc;
    if (!GetClassInfoExW(instance, m_className.c_str(), &wc)) {
        ZeroMemory(&wc, sizeof(wc));
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &CWindowBase::StaticWndProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(NULL, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = m_className.c_str();
        // Another thread may register the same class between the check and this call, so that
        // error is accepted.
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return NULL;
    }
    m_bFinal = false;
    HWND hwnd = CreateWindowExW(exStyle, m_className.c_str(), title ? title : L"", style, x, y, cx, cy, parent, NULL,
                                instance, this);
    if (hwnd == NULL) m_hWnd = NULL;
    return hwnd;
}

void CWindowBase::OnFinalMessage() {
    // No member may be touched after this, neither here nor in the caller.
    if (m_bAutoDel) delete this;
}

bool CWindowBase::PreFilter(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

LRESULT CALLBACK CWindowBase::StaticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWindowBase* self = NULL;
    if (message == WM_NCCREATE) {
        const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        self = static_cast<CWindowBase*>(create->lpCreateParams);
        if (self) {
            self->m_hWnd = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
    } else {
        self = reinterpret_cast<CWindowBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    // Messages that come before WM_NCCREATE, or after the pointer is cleared, get default
    // handling.
    if (self == NULL) return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->Dispatch(message, wParam, lParam);
}

LRESULT CWindowBase::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND hwnd = m_hWnd;
    ++m_dispatchDepth;
    LRESULT result = 0;
    try {
        if (!PreFilter(message, wParam, lParam, result)) result = WindowProc(message, wParam, lParam);
    } catch (...) {
        // No exception may cross the window procedure.
        result = 0;
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        m_bFinal = true;
    }
    --m_dispatchDepth;
    // If a WM_CLOSE handler destroys the window, WM_NCDESTROY arrives at depth 2; the final call
    // waits until that handler has returned and the depth is 0.
    if (m_dispatchDepth == 0 && m_bFinal) {
        // The window is gone and no handler of this object is running any more.
        m_bFinal = false;
        m_hWnd = NULL;
        OnFinalMessage();
    }
    // The result is a local variable, since the object may be gone by now.
    return result;
}
