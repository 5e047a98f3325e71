/*
 * Turns the messages of one popup window into events for a tree of controls, and paints that tree
 * through an off-screen bitmap. Create builds the tree from layout text, makes the window, lays
 * the tree out and initialises the controls; afterwards WindowProc routes messages to painting,
 * layout, mouse or keyboard handling. The focus, hot and pushed pointers refer into the tree
 * without owning anything, so they must be cleared before a control goes away. A notification may
 * start on another thread, but OnNotify runs on the thread that called Create, while the sender
 * waits.
 */
#include "orvane/WindowUI.h"

#include <windowsx.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "LayoutBuilder.h"
#include "orvane/UIEngine.h"

namespace {

// Carries a notification from another thread to the window's thread (lParam: TEventUI*). Any process
// can send a registered message: only records that a thread of this process is waiting on are read.
UINT NotifyMessage() {
    // Registration returns 0 on failure, which is also the value of WM_NULL; WindowProc therefore
    // tests the id against 0 as well.
    static const UINT message = RegisterWindowMessageW(L"Orvane.DeliverNotify");
    return message;
}

// Held for a single insert, lookup or erase and not during SendMessageW: the receiving thread
// takes the same lock in IsNotifyInFlight and would otherwise wait on the blocked sender.
std::mutex g_notifiesLock;
std::set<const TEventUI*>& NotifiesInFlight() {
    static std::set<const TEventUI*>* notifies = new std::set<const TEventUI*>();  // used until the process ends
    return *notifies;
}

// Compares the address without reading what it points to, so an unknown lParam can be looked up.
bool IsNotifyInFlight(const TEventUI* event) {
    std::lock_guard<std::mutex> guard(g_notifiesLock);
    return NotifiesInFlight().count(event) != 0;
}

// Walks the parent links upwards from control and also answers true when both are the same. A null
// control gives false, so unset pointers may be passed.
bool IsSelfOrAncestor(CControlUI* ancestor, CControlUI* control) {
    for (CControlUI* c = control; c; c = c->GetParent()) {
        if (c == ancestor) return true;
    }
    return false;
}

}  // namespace

CWindowUI::CWindowUI()
    : m_pRoot(NULL),
      m_pFocus(NULL),
      m_pHot(NULL),
      m_pPushed(NULL),
      m_paintDC(NULL),
      m_layoutSize(),
      m_bLayered(false),
      m_bTrackingMouse(false),
      m_threadId(0),
      m_bkColor(0xFFFFFFFF) {}

CWindowUI::~CWindowUI() {
    if (m_hWnd && IsWindow(m_hWnd)) {
        // DestroyWindow sends messages before it returns; the slot is zeroed first so that they
        // find no object pointer there.
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hWnd);
    }
    m_hWnd = NULL;
    // Frees the tree if WM_NCDESTROY has not already done so; a second call finds no root and
    // returns.
    DestroyControls();
    m_backBuffer.Destroy();
    if (m_paintDC) DeleteDC(m_paintDC);
    m_paintDC = NULL;
}

// Returns NULL if a window or tree already exists, if the layout cannot be loaded or built, or if
// the window cannot be made. In the last case the tree is deleted again, so that the first test
// does not refuse a later attempt.
HWND CWindowUI::Create(HWND parent, const wchar_t* layoutName, int x, int y, int cx, int cy) {
    if (m_hWnd || m_pRoot) return NULL;
    std::string text;
    if (!GetUIRes()->LoadLayoutText(layoutName, text)) return NULL;
    LayoutWindowInfo info;
    m_pRoot = LayoutBuilder::Build(text, this, info);
    if (m_pRoot == NULL) return NULL;
    m_layoutSize = info.size;
    m_bkColor = info.bkColor;
    // The layout can switch layering on but not off, so an earlier SetLayerWindow(true) still
    // holds.
    if (info.layered) m_bLayered = true;

    // Width and height are chosen separately: a positive argument wins, then the layout's size,
    // then 400 or 300. With cx = 0 and a layout size of 300,200 the width is 300.
    const int width = cx > 0 ? cx : (info.size.cx > 0 ? info.size.cx : 400);
    const int height = cy > 0 ? cy : (info.size.cy > 0 ? info.size.cy : 300);
    const DWORD style = WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;
    const DWORD exStyle = m_bLayered ? WS_EX_LAYERED : 0;
    // Thread id and paint DC are set before the window is made, because its creation already sends
    // messages whose handlers may use them.
    m_threadId = GetCurrentThreadId();
    if (m_paintDC == NULL) m_paintDC = CreateCompatibleDC(NULL);
    if (CreateBaseWindow(parent, info.title.c_str(), style, exStyle, x, y, width, height) == NULL) {
        DestroyControls();
        return NULL;
    }
    // A layered window stays invisible until its attributes are set; alpha 255 makes it fully
    // opaque.
    if (m_bLayered) SetLayeredWindowAttributes(m_hWnd, 0, 255, LWA_ALPHA);
    EnsureBackBuffer();
    // Layout comes before Init, so controls already have their rectangles there, and OnCreate
    // finds the whole tree initialised.
    Relayout();
    CContainerUI::VisitTree(m_pRoot, [](CControlUI* control) { control->Init(); });
    OnCreate();
    // OnCreate may have destroyed the window, in which case the caller gets NULL.
    if (m_hWnd) Invalidate();
    return m_hWnd;
}

LRESULT CWindowUI::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == NotifyMessage() && message != 0) {
        TEventUI* event = reinterpret_cast<TEventUI*>(lParam);
        // The in-flight test must stand first: it keeps an unknown pointer from being
        // dereferenced. The 1 travels back through SendMessageW as the sender's "handled".
        return IsNotifyInFlight(event) && DeliverNotify(*event) ? 1 : 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            // Reports the background as erased; Paint fills it in the bitmap, which avoids
            // flicker.
            return 1;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_SIZE:
            // A minimised window has an empty client area, so the last bitmap and layout are kept
            // for when it returns.
            if (wParam != SIZE_MINIMIZED) {
                EnsureBackBuffer();
                Relayout();
                Invalidate();
            }
            break;
        case WM_CLOSE:
            OnClose();
            // OnClose may have destroyed the window already.
            if (m_hWnd) DestroyWindow(m_hWnd);
            return 0;
        case WM_NCDESTROY:
            // This is the last message a window receives, so no later one can meet the deleted
            // tree.
            DestroyControls();
            break;
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MOUSEWHEEL:
        case WM_CAPTURECHANGED:
            HandleMouse(message, wParam, lParam);
            break;
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT && m_pRoot) {
                POINT pt;
                GetCursorPos(&pt);
                ScreenToClient(m_hWnd, &pt);
                // A pressed control keeps choosing the cursor even when the pointer has left it,
                // just as it keeps receiving the moves.
                CControlUI* target = m_pPushed ? m_pPushed : m_pRoot->HitTest(pt);
                if (target) {
                    TEventUI event = {UIEVENT_SETCURSOR, target, wParam, lParam, pt};
                    if (target->Event(event)) return TRUE;
                }
            }
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // Without a focus control SendEvent drops the event; the message goes on to the base
            // class either way.
            SendEvent(m_pFocus, UIEVENT_KEYDOWN, wParam, lParam);
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            SendEvent(m_pFocus, UIEVENT_KEYUP, wParam, lParam);
            break;
        case WM_CHAR:
            SendEvent(m_pFocus, UIEVENT_CHAR, wParam, lParam);
            break;
        case WM_IME_STARTCOMPOSITION:
            SendEvent(m_pFocus, UIEVENT_IME_STARTCOMPOSITION, wParam, lParam);
            break;
        case WM_IME_ENDCOMPOSITION:
            SendEvent(m_pFocus, UIEVENT_IME_ENDCOMPOSITION, wParam, lParam);
            break;
        case WM_IME_COMPOSITION:
            SendEvent(m_pFocus, UIEVENT_IME_COMPOSITION, wParam, lParam);
            break;
        default:
            break;
    }
    return CWindowBase::WindowProc(message, wParam, lParam);
}

bool CWindowUI::OnNotify(TEventUI*) { return false; }

void CWindowUI::OnCreate() {}

void CWindowUI::OnClose() {}

CControlUI* CWindowUI::FindControl(const wchar_t* name) const {
    if (m_pRoot == NULL || name == NULL || *name == L'\0') return NULL;
    return m_pRoot->FindControl(name);
}

// Before Create this just stores the flag, from which Create derives the window style. On a live
// window the style bit is changed in place.
void CWindowUI::SetLayerWindow(bool layered, bool redraw) {
    m_bLayered = layered;
    if (m_hWnd == NULL) return;
    LONG_PTR exStyle = GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
    exStyle = layered ? (exStyle | WS_EX_LAYERED) : (exStyle & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, exStyle);
    if (layered) SetLayeredWindowAttributes(m_hWnd, 0, 255, LWA_ALPHA);
    if (redraw) Invalidate();
}

// The list holds plain pointers and deletes none, so a filter must be removed before it is
// destroyed. Adding one twice keeps a single entry.
void CWindowUI::AddMessageFilter(IMessageFilterUI* filter) {
    if (filter == NULL) return;
    if (std::find(m_filters.begin(), m_filters.end(), filter) == m_filters.end()) m_filters.push_back(filter);
}

void CWindowUI::RemoveMessageFilter(IMessageFilterUI* filter) {
    m_filters.erase(std::remove(m_filters.begin(), m_filters.end(), filter), m_filters.end());
}

// Asks the filters in the order they were added; the first to set handled decides the result and
// ends the search. Without one, result stays untouched.
bool CWindowUI::PreFilter(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (m_filters.empty()) return false;
    // A filter may add or remove filters (itself included) while it runs.
    const std::vector<IMessageFilterUI*> filters = m_filters;
    for (IMessageFilterUI* filter : filters) {
        // An earlier filter may have removed this one, and its object may be gone, so the live
        // list is checked before the call. A filter added meanwhile waits for the next message.
        if (std::find(m_filters.begin(), m_filters.end(), filter) == m_filters.end()) continue;
        bool handled = false;
        const LRESULT r = filter->MessageFilter(message, wParam, lParam, handled);
        if (handled) {
            result = r;
            return true;
        }
    }
    return false;
}

void CWindowUI::Invalidate(const RECT& rc, bool erase) {
    if (m_hWnd) InvalidateRect(m_hWnd, &rc, erase ? TRUE : FALSE);
}

void CWindowUI::Invalidate(const RECT* rc, bool erase) {
    if (m_hWnd) InvalidateRect(m_hWnd, rc, erase ? TRUE : FALSE);
}

void CWindowUI::SetCapture() {
    if (m_hWnd) ::SetCapture(m_hWnd);
}

void CWindowUI::ReleaseCapture() {
    if (m_hWnd && GetCapture() == m_hWnd) ::ReleaseCapture();
}

// The new pointer is stored before any event goes out, so a handler that calls back here sees the
// current focus.
void CWindowUI::SetFocusControl(CControlUI* control) {
    if (control == m_pFocus) return;
    CControlUI* old = m_pFocus;
    m_pFocus = control;
    // Key messages go to the window with the system focus, so a control can receive them only if
    // this window has it.
    if (control && m_hWnd && GetFocus() != m_hWnd) ::SetFocus(m_hWnd);
    if (old) SendEvent(old, UIEVENT_KILLFOCUS, 0, 0);
    // The old control's handler may have moved the focus again.
    if (control && m_pFocus == control) SendEvent(control, UIEVENT_SETFOCUS, 0, 0);
}

void CWindowUI::Relayout() {
    if (m_pRoot == NULL || m_hWnd == NULL) return;
    RECT client;
    GetClientRect(m_hWnd, &client);
    RECT rc = m_pRoot->CalcRect(client);
    m_pRoot->SetRect(rc);
}

// Must run while the parent links are intact, since a pointer to a descendant is found by walking
// up from it. No focus or leave event is sent.
void CWindowUI::ReleaseControl(CControlUI* control) {
    if (control == NULL) return;
    if (IsSelfOrAncestor(control, m_pFocus)) m_pFocus = NULL;
    if (IsSelfOrAncestor(control, m_pHot)) m_pHot = NULL;
    if (IsSelfOrAncestor(control, m_pPushed)) m_pPushed = NULL;
}

// On the window's own thread this calls OnNotify directly. Another thread sends the address of
// event and blocks until WindowProc calls this method again on the right thread.
bool CWindowUI::DeliverNotify(TEventUI& event) {
    if (m_hWnd == NULL) return false;
    if (GetCurrentThreadId() != m_threadId) {
        // A thread whose loop has ended would never serve the call: the sender would wait for ever.
        if (GetUIEngine()->HasLoopEnded(m_threadId)) return false;
        // Wait until the window's thread has handled it: records behind lParam live on our stack.
        {
            std::lock_guard<std::mutex> guard(g_notifiesLock);
            NotifiesInFlight().insert(&event);
        }
        const bool handled = SendMessageW(m_hWnd, NotifyMessage(), 0, reinterpret_cast<LPARAM>(&event)) != 0;
        std::lock_guard<std::mutex> guard(g_notifiesLock);
        // The record may vanish once the caller goes on, so its address must no longer be
        // accepted.
        NotifiesInFlight().erase(&event);
        return handled;
    }
    // An exception would otherwise unwind through the window procedure; it counts as not handled
    // instead.
    try {
        return OnNotify(&event);
    } catch (...) {
        return false;
    }
}

// Runs OnDestroy on the whole tree before deleting any of it, so controls can still reach one
// another. One that throws does not keep the rest from their turn. The window's pointers are
// cleared before the delete, so destructors cannot find a half-deleted tree through them.
void CWindowUI::DestroyControls() {
    if (m_pRoot == NULL) return;
    CContainerUI* root = m_pRoot;
    CContainerUI::VisitTree(root, [](CControlUI* control) {
        try {
            control->OnDestroy();
        } catch (...) {
        }
    });
    m_pFocus = m_pHot = m_pPushed = NULL;
    m_pRoot = NULL;
    delete root;
}

void CWindowUI::EnsureBackBuffer() {
    if (m_hWnd == NULL) return;
    RECT client;
    GetClientRect(m_hWnd, &client);
    // An empty client area still gets a 1 by 1 bitmap, since DibObj refuses a size of zero.
    const int w = std::max<int>(1, client.right - client.left);
    const int h = std::max<int>(1, client.bottom - client.top);
    if (m_backBuffer.IsValid() && m_backBuffer.GetWidth() == w && m_backBuffer.GetHeight() == h) return;
    m_backBuffer.Create(m_paintDC, w, h, 0);
}

// Draws the invalid rectangle into the bitmap and copies it to the screen in one step, so
// half-drawn controls do not show. EndPaint must follow even when nothing was drawn.
void CWindowUI::Paint() {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(m_hWnd, &ps);
    if (hdc == NULL) return;
    EnsureBackBuffer();
    RECT area = ps.rcPaint;
    if (m_backBuffer.IsValid() && !IsRectEmpty(&area)) {
        IRenderDC dc(&m_backBuffer);
        dc.FillRect(area, m_bkColor);
        if (m_pRoot && m_pRoot->IsVisible()) m_pRoot->Render(&dc, area);
        HDC memory = CreateCompatibleDC(hdc);
        if (memory) {
            HGDIOBJ old = SelectObject(memory, m_backBuffer.GetBitmap());
            BitBlt(hdc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory, area.left,
                   area.top, SRCCOPY);
            SelectObject(memory, old);
            DeleteDC(memory);
        }
    }
    EndPaint(m_hWnd, &ps);
}

void CWindowUI::SendEvent(CControlUI* control, UINT type, WPARAM wParam, LPARAM lParam) {
    if (control == NULL) return;
    TEventUI event;
    event.type = type;
    event.sender = control;
    event.wParam = wParam;
    event.lParam = lParam;
    // These types carry client coordinates in lParam; for the rest the current cursor position is
    // used. The macros keep the sign, as a captured pointer may be left of the window: a low word
    // of 0xFFFB is -5.
    if (type == UIEVENT_MOUSEMOVE || type == UIEVENT_BUTTONDOWN || type == UIEVENT_BUTTONUP ||
        type == UIEVENT_DBLCLICK || type == UIEVENT_RBUTTONDOWN || type == UIEVENT_RBUTTONUP ||
        type == UIEVENT_SCROLLWHEEL || type == UIEVENT_MOUSEENTER) {
        event.ptMouse.x = GET_X_LPARAM(lParam);
        event.ptMouse.y = GET_Y_LPARAM(lParam);
    } else {
        GetCursorPos(&event.ptMouse);
        ScreenToClient(m_hWnd, &event.ptMouse);
    }
    control->Event(event);
}

bool CWindowUI::HandleMouse(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pRoot == NULL) return false;
    POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_MOUSEMOVE: {
            // Leave tracking ends with each WM_MOUSELEAVE, so it is requested again on the next
            // move. A failed request leaves the flag false and is retried.
            if (!m_bTrackingMouse) {
                TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, m_hWnd, 0};
                m_bTrackingMouse = TrackMouseEvent(&track) != FALSE;
            }
            CControlUI* hit = m_pRoot->HitTest(pt);
            if (hit != m_pHot) {
                CControlUI* old = m_pHot;
                // Stored before the events: if the leave handler removes the hit control,
                // ReleaseControl can clear m_pHot, and the comparison below then withholds the
                // enter event.
                m_pHot = hit;
                if (old) SendEvent(old, UIEVENT_MOUSELEAVE, wParam, lParam);
                if (hit && m_pHot == hit) SendEvent(hit, UIEVENT_MOUSEENTER, wParam, lParam);
            }
            SendEvent(m_pPushed ? m_pPushed : m_pHot, UIEVENT_MOUSEMOVE, wParam, lParam);
            return true;
        }
        case WM_MOUSELEAVE: {
            m_bTrackingMouse = false;
            CControlUI* old = m_pHot;
            m_pHot = NULL;
            if (old) SendEvent(old, UIEVENT_MOUSELEAVE, wParam, lParam);
            return true;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            CControlUI* hit = m_pRoot->HitTest(pt);
            if (hit == NULL || !hit->IsEnabled()) {
                SetFocusControl(NULL);
                return false;
            }
            SetFocusControl((hit->GetFlags() & UIFLAG_TABSTOP) ? hit : NULL);
            // Set before the event so that ReleaseControl can clear it if the handler removes the
            // control. The capture brings the button release here even from outside the window.
            m_pPushed = hit;
            ::SetCapture(m_hWnd);
            SendEvent(hit, message == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, wParam, lParam);
            return true;
        }
        case WM_LBUTTONUP: {
            CControlUI* pushed = m_pPushed;
            // Releasing the capture sends WM_CAPTURECHANGED at once, which also clears m_pPushed;
            // the local copy still knows who gets the button-up event.
            m_pPushed = NULL;
            if (GetCapture() == m_hWnd) ::ReleaseCapture();
            if (pushed) SendEvent(pushed, UIEVENT_BUTTONUP, wParam, lParam);
            return pushed != NULL;
        }
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            SendEvent(m_pRoot->HitTest(pt), message == WM_RBUTTONDOWN ? UIEVENT_RBUTTONDOWN : UIEVENT_RBUTTONUP, wParam,
                      lParam);
            return true;
        case WM_MOUSEWHEEL: {
            // Wheel messages give screen coordinates, unlike the other mouse messages here. The
            // converted point is packed again because SendEvent reads it from lParam.
            ScreenToClient(m_hWnd, &pt);
            SendEvent(m_pRoot->HitTest(pt), UIEVENT_SCROLLWHEEL, wParam, MAKELPARAM(pt.x, pt.y));
            return true;
        }
        case WM_CAPTURECHANGED:
            // Another window took the mouse: the press no longer ends in a release here.
            if (reinterpret_cast<HWND>(lParam) != m_hWnd) m_pPushed = NULL;
            return true;
        default:
            return false;
    }
}
