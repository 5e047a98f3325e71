// Off-screen rendering and input of the browser control (windowless mode).
#include "BrovixBrowserUI.h"

#include <windowsx.h>
#include <imm.h>

#include <cstring>

#include "OsrInputFlags.h"

namespace {

// The macros keep the sign: with the mouse captured, a point left of or above the client area is
// negative, and LOWORD would turn -5 into 65531.
POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

bool Intersect(RECT& out, const RECT& a, const RECT& b) { return IntersectRect(&out, &a, &b) != FALSE; }

cef_mouse_button_type_t ButtonOf(UINT message) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            return MBT_LEFT;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            return MBT_RIGHT;
        default:
            return MBT_MIDDLE;
    }
}

// One bit per button, for m_capturedButtons: left is 1, middle 2, right 4.
unsigned ButtonBit(cef_mouse_button_type_t button) { return 1u << static_cast<unsigned>(button); }

// Draws the part of layer that falls in destination (window pixels) into the window's bitmap; the layer's
// first pixel sits at origin. Updates destination to the part drawn; false when nothing of it was in the layer.
bool DrawLayer(DibObj* target, DibObj& layer, RECT& destination, POINT origin) {
    RECT source = destination;
    // Clipping is done in layer pixels and the result moved back, so source and destination keep
    // the same size and nothing is scaled. With origin (100,50), a destination left of 120 becomes
    // source column 20.
    OffsetRect(&source, -origin.x, -origin.y);
    const RECT bounds = {0, 0, layer.GetWidth(), layer.GetHeight()};
    if (!Intersect(source, source, bounds)) return false;
    destination = source;
    OffsetRect(&destination, origin.x, origin.y);
    IRenderDC dc;
    dc.SetDevice(target);
    ImageObj image(layer.GetBitmap());
    dc.DrawImage(&image, destination, source, nullptr);
    image.Detach();  // the bitmap stays the control's
    image.Release();
    return true;
}

// The input-method context of a control's window for the length of one call; null when the control has no
// window or the window none. Lives on the window's thread, on the stack of its user.
class InputContext {
public:
    explicit InputContext(CWindowUI* window)
        : m_window(window ? window->GetHWND() : nullptr), m_context(m_window ? ImmGetContext(m_window) : nullptr) {}
    ~InputContext() {
        if (m_context) ImmReleaseContext(m_window, m_context);
    }
    // A copy would release the same context twice.
    InputContext(const InputContext&) = delete;
    InputContext& operator=(const InputContext&) = delete;
    HIMC get() const { return m_context; }

private:
    // Must stay declared before m_context, whose initializer reads it.
    HWND m_window;
    HIMC m_context;
};

}  // namespace

// SendMessageW returns only after the window's thread has handled the message, so the record on
// this stack, the rectangles and the pixel buffer stay valid while CopyFrame reads them. A posted
// message would leave it reading freed memory.
void CBrovixBrowserUI::OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t type,
                               const std::vector<CefRect>& dirtyRects, const void* buffer, int width, int height) {
    CWindowUI* window = GetWindow();
    HWND hwnd = window ? window->GetHWND() : nullptr;
    if (!hwnd || !buffer) return;
    OsrPaintRecord record = {static_cast<int>(type), &dirtyRects, buffer, width, height};
    // Only this record is accepted by the filter: a WM_OSR_PAINT from anyone else is ignored.
    m_pendingFrame.store(&record);
    SendMessageW(hwnd, WM_OSR_PAINT, reinterpret_cast<WPARAM>(&record), 0);
    // The record dies with this call; clearing the pointer keeps its stale address from being
    // accepted later.
    m_pendingFrame.store(nullptr);
}

bool CBrovixBrowserUI::GetRootScreenRect(CefRefPtr<CefBrowser>, CefRect& rect) {
    CWindowUI* window = GetWindow();
    HWND root = window && window->GetHWND() ? GetAncestor(window->GetHWND(), GA_ROOT) : nullptr;
    RECT screen;
    if (!root || !GetWindowRect(root, &screen)) return false;
    rect = CefRect(screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top);
    return true;
}

bool CBrovixBrowserUI::GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) {
    const RECT& r = GetRect();
    rect = CefRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    return true;
}

// View coordinates become client coordinates by adding the control's corner: view (10,20) in a
// control at (100,50) is client (110,70), which is then mapped to the screen. Without a window the
// client point is returned as it is.
bool CBrovixBrowserUI::GetScreenPoint(CefRefPtr<CefBrowser>, int viewX, int viewY, int& screenX, int& screenY) {
    const RECT& r = GetRect();
    POINT point = {viewX + r.left, viewY + r.top};
    CWindowUI* window = GetWindow();
    if (window && window->GetHWND()) ClientToScreen(window->GetHWND(), &point);
    screenX = point.x;
    screenY = point.y;
    return true;
}

void CBrovixBrowserUI::OnCursorChange(CefRefPtr<CefBrowser>, HCURSOR cursor, cef_cursor_type_t, const CefCursorInfo&) {
    CWindowUI* window = GetWindow();
    // The window class also serves as storage: the UIEVENT_SETCURSOR branch of Event reads the
    // cursor back from it, so the page's choice survives later cursor requests.
    if (window && window->GetHWND())
        SetClassLongPtrW(window->GetHWND(), GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
    SetCursor(cursor);
}

// Sets handled to true only for an accepted WM_OSR_PAINT. The input messages are passed to the
// page but leave the flag as the caller gave it, and the result is always 0.
LRESULT CBrovixBrowserUI::MessageFilter(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    if (!m_windowless) return 0;
    CefRefPtr<CefBrowserHost> host = AttachedHost();
    if (!host) {
        handled = false;
        return 0;
    }
    const RECT rect = GetRect();
    CWindowUI* window = GetWindow();
    switch (message) {
        case WM_CAPTURECHANGED:
            // The window taking the capture is this one again (a press of a further button): nothing lost.
            if (window && reinterpret_cast<HWND>(lParam) == window->GetHWND()) break;
            // Forgetting the held buttons makes the release that may still arrive be ignored by
            // the button-up branch.
            m_capturedButtons = 0;
            host->SendCaptureLostEvent();
            break;
        case WM_CANCELMODE:
            m_capturedButtons = 0;
            host->SendCaptureLostEvent();
            break;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
            // Key messages belong to the whole window, so only the focused control may forward
            // them.
            if (IsFocused()) SendKey(host, message, wParam, lParam);
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: {
            POINT point = PointOf(lParam);
            // A press outside the control sets no bit, so its release is ignored too, even if it
            // happens over the control.
            if (!PtInRect(&rect, point)) break;
            const cef_mouse_button_type_t button = ButtonOf(message);
            // Read before the new bit is added, so only the first button takes the capture. Left
            // down gives 1 and captures; right down gives 5 without a second capture; left up
            // gives 4 and keeps it; right up gives 0 and releases it.
            const bool holding = m_capturedButtons != 0;
            m_capturedButtons |= ButtonBit(button);
            if (window && !holding) window->SetCapture();
            CefMouseEvent event;
            event.x = point.x - rect.left;
            event.y = point.y - rect.top;
            event.modifiers = static_cast<uint32>(MouseEventFlags(wParam));
            host->SendMouseClickEvent(event, button, false, 1);
            break;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            // Only the release of a press the control captured reaches the page, wherever it happens; a
            // release of a press the page never saw, or lost with the capture, is not the page's.
            const cef_mouse_button_type_t button = ButtonOf(message);
            if (!(m_capturedButtons & ButtonBit(button))) break;
            m_capturedButtons &= ~ButtonBit(button);
            if (window && m_capturedButtons == 0) window->ReleaseCapture();
            // There is no hit test here: a drag may end outside the control, and the page still
            // needs the release. With the control's left edge at 100, a release at x 80 is sent as
            // -20.
            POINT point = PointOf(lParam);
            CefMouseEvent event;
            event.x = point.x - rect.left;
            event.y = point.y - rect.top;
            event.modifiers = 0;
            host->SendMouseClickEvent(event, button, true, 1);
            break;
        }
        case WM_MOUSEWHEEL: {
            POINT point = PointOf(lParam);
            // Unlike the button messages, the wheel message carries screen coordinates, so they
            // are converted before the hit test.
            if (window && window->GetHWND()) ScreenToClient(window->GetHWND(), &point);
            if (!PtInRect(&rect, point)) break;
            int delta = GET_WHEEL_DELTA_WPARAM(wParam);
            CefMouseEvent event;
            event.x = point.x - rect.left;
            event.y = point.y - rect.top;
            event.modifiers = static_cast<uint32>(MouseEventFlags(GET_KEYSTATE_WPARAM(wParam)));
            // With Shift down (the high bit of the key state) the wheel scrolls sideways: a delta
            // of 120 is sent as (120, 0) instead of (0, 120).
            if (GetKeyState(VK_SHIFT) & 0x8000)
                host->SendMouseWheelEvent(event, delta, 0);
            else
                host->SendMouseWheelEvent(event, 0, delta);
            break;
        }
        case WM_OSR_PAINT: {
            // The address is only compared until it matches m_pendingFrame; nothing is read
            // through it before that.
            const OsrPaintRecord* record = reinterpret_cast<const OsrPaintRecord*>(wParam);
            if (!record || record != m_pendingFrame.load()) break;  // not this control's frame
            handled = true;
            CopyFrame(*record);
            break;
        }
        default:
            break;
    }
    return 0;
}

// Key presses go out as raw key-downs because the typed text follows separately, from WM_CHAR or
// WM_SYSCHAR, as a character event.
void CBrovixBrowserUI::SendKey(CefRefPtr<CefBrowserHost> host, UINT message, WPARAM wParam, LPARAM lParam) {
    CefKeyEvent event;
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            event.type = KEYEVENT_RAWKEYDOWN;
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            event.type = KEYEVENT_KEYUP;
            break;
        default:
            event.type = KEYEVENT_CHAR;
            break;
    }
    // For key-down and key-up messages this is a virtual key code, for character messages the
    // character itself.
    event.windows_key_code = static_cast<int>(wParam);
    event.native_key_code = static_cast<int>(lParam);
    event.is_system_key = (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR) ? 1 : 0;
    event.modifiers = static_cast<uint32>(KeyEventFlags(wParam, lParam));
    host->SendKeyEvent(event);
}

// Brings the stored view bitmap up to date and paints the changed parts. Runs on the window's
// thread while OnPaint waits, and reads the frame as four bytes per pixel with no padding between
// rows.
void CBrovixBrowserUI::CopyFrame(const OsrPaintRecord& frame) {
    if (frame.width <= 0 || frame.height <= 0 || !frame.pixels) return;
    if (frame.type == PET_POPUP) {
        CopyPopupFrame(frame);
        return;
    }
    const BYTE* source = static_cast<const BYTE*>(frame.pixels);
    const size_t stride = static_cast<size_t>(frame.width) * 4;
    // A newly created bitmap holds none of the earlier frame, so the whole frame is copied.
    // Copying just the dirty rectangles would leave the rest without content. If creation fails,
    // the frame is dropped.
    if (!m_offscreen.IsValid() || m_offscreen.GetWidth() != frame.width || m_offscreen.GetHeight() != frame.height) {
        CWindowUI* window = GetWindow();
        if (!m_offscreen.Create(window ? window->GetPaintDC() : nullptr, frame.width, frame.height, 0)) return;
        std::memcpy(m_offscreen.GetBits(), source, stride * static_cast<size_t>(frame.height));
    } else if (frame.rects) {
        const RECT bounds = {0, 0, frame.width, frame.height};
        for (const CefRect& dirty : *frame.rects) {
            RECT r = {dirty.x, dirty.y, dirty.x + dirty.width, dirty.y + dirty.height};
            // Clipping to the frame keeps the row copies below inside both buffers.
            if (!Intersect(r, r, bounds)) continue;
            const size_t bytes = static_cast<size_t>(r.right - r.left) * 4;
            for (LONG row = r.top; row < r.bottom; ++row) {
                // One offset serves both buffers because their sizes match here. For a frame 800
                // wide the stride is 3200, so row 2, column 10 starts at 2 * 3200 + 40 = 6440.
                const size_t offset = static_cast<size_t>(row) * stride + static_cast<size_t>(r.left) * 4;
                std::memcpy(m_offscreen.GetBits() + offset, source + offset, bytes);
            }
        }
    }
    if (frame.rects) PaintWindow(*frame.rects, true);
}

// Copies the whole pop-up on each frame, ignoring the dirty rectangles, then repaints the view
// area it covers; PaintWindow puts the pop-up on top.
void CBrovixBrowserUI::CopyPopupFrame(const OsrPaintRecord& frame) {
    if (!m_popupFrame.IsValid() || m_popupFrame.GetWidth() != frame.width || m_popupFrame.GetHeight() != frame.height) {
        CWindowUI* window = GetWindow();
        if (!m_popupFrame.Create(window ? window->GetPaintDC() : nullptr, frame.width, frame.height, 0)) return;
    }
    std::memcpy(m_popupFrame.GetBits(), frame.pixels,
                static_cast<size_t>(frame.width) * 4 * static_cast<size_t>(frame.height));
    RECT popup;
    // The pixels are already stored at this point, so a pop-up not yet shown is drawn by a later
    // paint once its flag is set.
    if (!PopupPlace(popup)) return;
    PaintWindow(
        std::vector<CefRect>(1, CefRect(popup.left, popup.top, popup.right - popup.left, popup.bottom - popup.top)),
        true);
}

// Gives the pop-up's place in view coordinates, or false when it has no pixels or is hidden. The
// place is copied out under the lock, so the drawing itself never holds up OnPopupShow or
// OnPopupSize.
bool CBrovixBrowserUI::PopupPlace(RECT& place) {
    if (!m_popupFrame.IsValid()) return false;
    std::lock_guard<std::mutex> guard(m_popupLock);
    if (!m_popupShown) return false;
    place = RECT{m_popupRect.x, m_popupRect.y, m_popupRect.x + m_popupRect.width, m_popupRect.y + m_popupRect.height};
    return true;
}

void CBrovixBrowserUI::OnPopupShow(CefRefPtr<CefBrowser>, bool show) {
    std::lock_guard<std::mutex> guard(m_popupLock);
    // Hiding keeps the pop-up's pixels and place; the next paint of that area simply draws the
    // view without it.
    m_popupShown = show;
}

void CBrovixBrowserUI::OnPopupSize(CefRefPtr<CefBrowser>, const CefRect& rect) {
    std::lock_guard<std::mutex> guard(m_popupLock);
    m_popupRect = rect;
}

// Takes rectangles in view coordinates. A new frame passes invalidate as true so that the window
// shows the result; Render passes false, since it is already part of a repaint and invalidating
// there would keep asking for another.
void CBrovixBrowserUI::PaintWindow(const std::vector<CefRect>& rects, bool invalidate) {
    if (!AttachedBrowser()) return;
    CWindowUI* window = GetWindow();
    DibObj* target = window ? window->GetDibObj() : nullptr;
    if (!m_offscreen.IsValid() || !target) return;
    const RECT control = GetRect();
    const RECT windowBitmap = {0, 0, target->GetWidth(), target->GetHeight()};
    RECT popup;
    const bool withPopup = PopupPlace(popup);
    // From view to window coordinates, to match the destinations below.
    if (withPopup) OffsetRect(&popup, control.left, control.top);
    for (const CefRect& r : rects) {
        // Each rectangle is clipped to the control, the window's bitmap and the frame; an empty part skips
        // only this rectangle. An open pop-up widget is drawn over the view at its place.
        RECT destination = {r.x + control.left, r.y + control.top, r.x + r.width + control.left,
                            r.y + r.height + control.top};
        // With a control spanning (100,50) to (500,350), a dirty rectangle at (390,0) sized 20 by
        // 10 becomes (490,50)-(510,60) and is cut to (490,50)-(500,60).
        if (!Intersect(destination, destination, control) || !Intersect(destination, destination, windowBitmap))
            continue;
        // DrawLayer shrinks destination to what it drew, so the pop-up overlay and the
        // invalidation below cover just that part.
        if (!DrawLayer(target, m_offscreen, destination, POINT{control.left, control.top})) continue;
        RECT over;
        if (withPopup && Intersect(over, popup, destination))
            DrawLayer(target, m_popupFrame, over, POINT{popup.left, popup.top});
        if (invalidate) window->Invalidate(destination, false);
    }
}

// Repaints from the stored bitmaps without asking the page for a frame. The window rectangle is
// turned into view coordinates because PaintWindow adds the control's corner again; drawing goes
// to the window's bitmap, not to the device context passed in.
void CBrovixBrowserUI::Render(IRenderDC*, RECT& rect) {
    if (!m_windowless) return;
    const RECT& control = GetRect();
    std::vector<CefRect> rects(
        1, CefRect(rect.left - control.left, rect.top - control.top, rect.right - rect.left, rect.bottom - rect.top));
    PaintWindow(rects, false);
}

// Moves the input method's composition window to the caret, so the text being composed appears
// where it will be inserted.
void CBrovixBrowserUI::PlaceComposition() {
    InputContext input(GetWindow());
    if (!input.get()) return;
    POINT caret = {0, 0};
    GetCaretPos(&caret);
    COMPOSITIONFORM form;
    // Zeroed first, so the fields not set below are defined even if the current form cannot be
    // read.
    std::memset(&form, 0, sizeof(form));
    ImmGetCompositionWindow(input.get(), &form);
    form.dwStyle = CFS_POINT;
    form.ptCurrentPos = caret;
    ImmSetCompositionWindow(input.get(), &form);
}

// Discards the unfinished text instead of committing it. Event calls this on both focus changes,
// so a composition begun in one place is not continued in another.
void CBrovixBrowserUI::CancelComposition() {
    InputContext input(GetWindow());
    if (input.get()) ImmNotifyIME(input.get(), NI_COMPOSITIONSTR, CPS_CANCEL, 0);
}

// Without a browser host the event is refused before the base class sees it. Otherwise each branch
// except the cursor one falls through to CControlUI::Event after informing the page.
bool CBrovixBrowserUI::Event(TEventUI& event) {
    CefRefPtr<CefBrowserHost> host = AttachedHost();
    if (!host) return false;
    const RECT& rect = GetRect();
    switch (event.type) {
        case UIEVENT_MOUSEMOVE: {
            POINT point = PointOf(event.lParam);
            CefMouseEvent mouse;
            mouse.x = point.x - rect.left;
            mouse.y = point.y - rect.top;
            mouse.modifiers = static_cast<uint32>(MouseEventFlags(event.wParam));
            host->SendMouseMoveEvent(mouse, false);
            break;
        }
        // The true flag tells the page that the pointer has left; the zero position is not taken
        // from the event.
        case UIEVENT_MOUSELEAVE: {
            CefMouseEvent mouse;
            mouse.x = 0;
            mouse.y = 0;
            mouse.modifiers = static_cast<uint32>(MouseEventFlags(event.wParam));
            host->SendMouseMoveEvent(mouse, true);
            break;
        }
        case UIEVENT_IME_STARTCOMPOSITION:
            PlaceComposition();
            break;
        case UIEVENT_IME_COMPOSITION:
            // Composition messages also report other changes; the window is moved only when the
            // cursor position is among them.
            if (event.lParam & GCS_CURSORPOS) PlaceComposition();
            break;
        case UIEVENT_KILLFOCUS:
            KillFocus();
            host->SendFocusEvent(false);
            CancelComposition();
            break;
        // Mirrors the focus loss in reverse order: the composition is cancelled first, then the
        // page is told, and the control itself takes the focus last.
        case UIEVENT_SETFOCUS:
            CancelComposition();
            host->SendFocusEvent(true);
            SetFocus();
            break;
        case UIEVENT_SETCURSOR: {
            CWindowUI* window = GetWindow();
            HCURSOR cursor = window && window->GetHWND()
                                 ? reinterpret_cast<HCURSOR>(GetClassLongPtrW(window->GetHWND(), GCLP_HCURSOR))
                                 : nullptr;
            if (cursor) SetCursor(cursor);
            // Returns without calling the base class, even when no cursor was found, so the base
            // handler gets no chance to set another one.
            return true;
        }
        default:
            break;
    }
    return CControlUI::Event(event);
}
