// Common declarations of the Orvane UI library: export macro, event record, event types,
// window-message filter interface.
#pragma once

#include <windows.h>

#ifdef ORVANE_EXPORTS
#define ORVANE_API __declspec(dllexport)
#else
#define ORVANE_API __declspec(dllimport)
#endif

class CControlUI;

// Event types carried by TEventUI::type. Controls receive them through CControlUI::Event (input from
// the window) and owners through CWindowUI::OnNotify (CControlUI::SendNotify).
enum UIEventType {
    UIEVENT_CLICK = 1,                  // a button was clicked (notify)
    UIEVENT_MOUSEMOVE = 2,              // wParam: MK_ key state, lParam: point (window client coordinates)
    UIEVENT_MOUSELEAVE = 3,             // the pointer left the control
    UIEVENT_BUTTONDOWN = 4,             // left button pressed over the control
    UIEVENT_BUTTONUP = 5,               // left button released (sent to the control that got the press)
    UIEVENT_DBLCLICK = 6,               // left double click
    UIEVENT_MOUSEENTER = 7,             // the pointer entered the control
    UIEVENT_SCROLLWHEEL = 8,            // wParam: the message's wParam, lParam: point (client coordinates)
    UIEVENT_KEYDOWN = 9,                // wParam/lParam of WM_KEYDOWN, to the focused control
    UIEVENT_KEYUP = 10,                 // wParam/lParam of WM_KEYUP
    UIEVENT_CHAR = 11,                  // wParam/lParam of WM_CHAR
    UIEVENT_TEXTCHANGED = 12,           // an edit's text changed (notify)
    UIEVENT_RBUTTONDOWN = 13,           // right button pressed over the control
    UIEVENT_RBUTTONUP = 14,             // right button released
    UIEVENT_IME_STARTCOMPOSITION = 19,  // WM_IME_STARTCOMPOSITION, to the focused control
    UIEVENT_IME_ENDCOMPOSITION = 20,    // WM_IME_ENDCOMPOSITION
    UIEVENT_IME_COMPOSITION = 21,       // WM_IME_COMPOSITION, lParam: GCS_ flags
    UIEVENT_KILLFOCUS = 24,             // the control lost the focus
    UIEVENT_SETFOCUS = 25,              // the control got the focus
    UIEVENT_SETCURSOR = 28,             // WM_SETCURSOR over the control; return true when a cursor was set
    UIEVENT_USER = 1024                 // first type free for owners (WM_USER)
};

// One event. Records behind pointers in lParam live only during the call that delivers the event.
struct TEventUI {
    UINT type;
    CControlUI* sender;
    WPARAM wParam;
    LPARAM lParam;
    POINT ptMouse;  // pointer position in window client coordinates when the event was made
};

// Sees every message of a window before the window handles it (CWindowUI::AddMessageFilter).
// Called on the window's thread. Setting handled = true ends the message with the returned result.
// The parameters have the message's own widths (WPARAM/LPARAM/LRESULT are 32-bit on 32-bit Windows).
class IMessageFilterUI {
public:
    virtual ~IMessageFilterUI() {}
    virtual LRESULT MessageFilter(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) = 0;
};
