// Keyboard events of a windowed browser.
#ifndef CEF_INCLUDE_CEF_KEYBOARD_HANDLER_H_
#define CEF_INCLUDE_CEF_KEYBOARD_HANDLER_H_

#include "include/cef_base.h"
#include "include/cef_browser.h"

// Implemented by the client; called on the UI thread.
class CefKeyboardHandler : public virtual CefBase {
public:
    virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> /*browser*/, const CefKeyEvent& /*event*/,
                               CefEventHandle /*os_event*/, bool* /*is_keyboard_shortcut*/) {
        return false;
    }
    virtual bool OnKeyEvent(CefRefPtr<CefBrowser> /*browser*/, const CefKeyEvent& /*event*/,
                            CefEventHandle /*os_event*/) {
        return false;
    }
};

#endif  // CEF_INCLUDE_CEF_KEYBOARD_HANDLER_H_
