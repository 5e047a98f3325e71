// Windows. CWindowBase wraps one Win32 top-level window; CWindowUI adds the skinned control tree
// built from a layout, painting into a back buffer, notifications, focus and message filters.
// A window object is created on, and used from, the thread that runs its message loop; with
// SetAutoDel(true) it deletes itself once its window is destroyed.
#pragma once

#include <string>
#include <vector>

#include "orvane/ContainerUI.h"
#include "orvane/RenderDC.h"

class ORVANE_API CWindowBase {
public:
    CWindowBase();
    // Destroys a window that still exists (without calling back into the object).
    virtual ~CWindowBase();
    CWindowBase(const CWindowBase&) = delete;
    CWindowBase& operator=(const CWindowBase&) = delete;

    // Every message of the window; the default hands it to DefWindowProcW.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Win32 class name of the window, exactly as given (at most 255 characters); set before Create.
    void SetWindowClassName(const wchar_t* className);
    const wchar_t* GetWindowClassName() const { return m_className.c_str(); }
    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    // Delete this object when its window has been destroyed.
    void SetAutoDel(bool autoDelete) { m_bAutoDel = autoDelete; }
    bool IsAutoDel() const { return m_bAutoDel; }

    void ShowWindow(int showCommand = SW_SHOW);
    // Centres on the given window's rectangle; on NULL (or no window) on the owner window, else on the
    // work area of the monitor that holds this window.
    void CenterWindow(HWND around = NULL);
    bool IsMaximized() const;
    // Asks the window to close (posted, so it is safe inside the window's own callbacks): the window
    // runs OnClose and is destroyed. code is kept for GetCloseCode.
    void CloseWindow(UINT code = IDOK);
    UINT GetCloseCode() const { return m_closeCode; }

protected:
    // Registers the class (when needed) and creates the window; NULL on failure.
    HWND CreateBaseWindow(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle, int x, int y, int cx, int cy);
    // Last message of the window has been handled; the base deletes the object for auto-delete.
    virtual void OnFinalMessage();

    HWND m_hWnd;
    std::wstring m_className;
    bool m_bAutoDel;
    UINT m_closeCode;

private:
    static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool PreFilter(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    int m_dispatchDepth;
    bool m_bFinal;
};

class ORVANE_API CWindowUI : public CWindowBase {
public:
    CWindowUI();
    ~CWindowUI() override;

    // Window messages: painting, input to controls, notifications, WM_CLOSE; then DefWindowProcW.
    // Derived windows call it for every message they do not want to end themselves.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Control notifications (CControlUI::SendNotify), on the window's thread; true when handled.
    virtual bool OnNotify(TEventUI* event);
    // After Create has built the controls, given them their rectangles and run their Init.
    virtual void OnCreate();
    // The window is about to be destroyed (after CloseWindow or WM_CLOSE).
    virtual void OnClose();

    // Builds the controls of the layout (found through GetUIRes) and creates the window. x, y: screen
    // position; cx, cy: size, 0 meaning the layout's "size". NULL when the layout cannot be loaded or
    // the window cannot be created (then nothing is left behind).
    HWND Create(HWND parent, const wchar_t* layoutName, int x = 0, int y = 0, int cx = 0, int cy = 0);

    CContainerUI* GetRoot() const { return m_pRoot; }
    // A control by name (case-insensitive), NULL when absent.
    CControlUI* FindControl(const wchar_t* name) const;
    CControlUI* GetItem(const wchar_t* name) const { return FindControl(name); }

    // Layered window (set before Create): WS_EX_LAYERED, fully opaque.
    void SetLayerWindow(bool layered, bool redraw = true);
    bool IsLayerWindow() const { return m_bLayered; }

    void AddMessageFilter(IMessageFilterUI* filter);
    void RemoveMessageFilter(IMessageFilterUI* filter);

    // The back buffer: a 32-bit top-down bitmap of the client area's size; NULL before Create.
    DibObj* GetDibObj() { return m_backBuffer.IsValid() ? &m_backBuffer : NULL; }
    // A memory device context compatible with the screen, owned by the window.
    HDC GetPaintDC() const { return m_paintDC; }

    // Repaints a part of the client area (window coordinates) or all of it.
    void Invalidate(const RECT& rc, bool erase = false);
    void Invalidate(const RECT* rc = NULL, bool erase = false);
    // Mouse capture of the window.
    void SetCapture();
    void ReleaseCapture();

    // The focused control (NULL: none); SetFocusControl sends UIEVENT_KILLFOCUS / UIEVENT_SETFOCUS only
    // when the focus really changes.
    CControlUI* GetFocusControl() const { return m_pFocus; }
    void SetFocusControl(CControlUI* control);
    // Lays out the whole tree in the client area.
    void Relayout();

    // Internal: a control leaves the tree (clears focus, hot and pushed references).
    void ReleaseControl(CControlUI* control);
    // Internal: delivers a notification on the window's thread.
    bool DeliverNotify(TEventUI& event);

private:
    bool PreFilter(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void DestroyControls();
    void Paint();
    void EnsureBackBuffer();
    bool HandleMouse(UINT message, WPARAM wParam, LPARAM lParam);
    void SendEvent(CControlUI* control, UINT type, WPARAM wParam, LPARAM lParam);

    CContainerUI* m_pRoot;
    CControlUI* m_pFocus;
    CControlUI* m_pHot;
    CControlUI* m_pPushed;
    std::vector<IMessageFilterUI*> m_filters;
    DibObj m_backBuffer;
    HDC m_paintDC;
    SIZE m_layoutSize;
    bool m_bLayered;
    bool m_bTrackingMouse;
    DWORD m_threadId;
    DWORD m_bkColor;
};
