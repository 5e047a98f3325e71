/*
 * Translates Windows mouse and key state into the runtime's event flag bits. Both conversions
 * start from zero and add a bit for each held or toggled key, asking the given reader for what the
 * message does not carry. KeyEventFlags then adds where the key sits: left, right or on the
 * keypad. Nothing is kept between calls.
 */
#include "OsrInputFlags.h"

#include "include/internal/cef_types.h"

namespace {
// A key that is down reads as a negative SHORT; the mask picks the high bit after widening, so
// 0x8001 counts as both down and toggled.
bool IsDown(KeyStateReader read, int key) { return (read(key) & 0x8000) != 0; }
bool IsToggled(KeyStateReader read, int key) { return (read(key) & 0x0001) != 0; }
}  // namespace

int MouseEventFlags(WPARAM keyState, KeyStateReader read) {
    int flags = 0;
    if (keyState & MK_CONTROL) flags |= EVENTFLAG_CONTROL_DOWN;
    if (keyState & MK_SHIFT) flags |= EVENTFLAG_SHIFT_DOWN;
    // The MK_ state has no bit for Alt, so it is read from the keyboard.
    if (IsDown(read, VK_MENU)) flags |= EVENTFLAG_ALT_DOWN;
    if (keyState & MK_LBUTTON) flags |= EVENTFLAG_LEFT_MOUSE_BUTTON;
    if (keyState & MK_MBUTTON) flags |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
    if (keyState & MK_RBUTTON) flags |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
    if (IsToggled(read, VK_NUMLOCK)) flags |= EVENTFLAG_NUM_LOCK_ON;
    if (IsToggled(read, VK_CAPITAL)) flags |= EVENTFLAG_CAPS_LOCK_ON;
    return flags;
}

int KeyEventFlags(WPARAM virtualKey, LPARAM keyData, KeyStateReader read) {
    int flags = 0;
    if (IsDown(read, VK_SHIFT)) flags |= EVENTFLAG_SHIFT_DOWN;
    if (IsDown(read, VK_CONTROL)) flags |= EVENTFLAG_CONTROL_DOWN;
    if (IsDown(read, VK_MENU)) flags |= EVENTFLAG_ALT_DOWN;
    if (IsToggled(read, VK_NUMLOCK)) flags |= EVENTFLAG_NUM_LOCK_ON;
    if (IsToggled(read, VK_CAPITAL)) flags |= EVENTFLAG_CAPS_LOCK_ON;

    const bool extended = (keyData & 0x01000000) != 0;
    // Left is tested first, so with both keys down only the left flag is set. With neither down,
    // as after a release, no side is set.
    auto sided = [&](int left, int right) {
        if (IsDown(read, left))
            flags |= EVENTFLAG_IS_LEFT;
        else if (IsDown(read, right))
            flags |= EVENTFLAG_IS_RIGHT;
    };
    switch (virtualKey) {
        case VK_RETURN:
            // Both Enter keys share one virtual key, and the keypad's is the extended one: key
            // data 0x011C0001 against 0x001C0001 for the main key.
            if (extended) flags |= EVENTFLAG_IS_KEY_PAD;
            break;
        case VK_INSERT:
        case VK_DELETE:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_UP:
        case VK_DOWN:
        case VK_LEFT:
        case VK_RIGHT:
            // The reverse of Enter: the separate navigation keys are extended, while the keypad
            // sends the same virtual keys without that bit when Num Lock is off.
            if (!extended) flags |= EVENTFLAG_IS_KEY_PAD;
            break;
        case VK_NUMLOCK:
        case VK_NUMPAD0:
        case VK_NUMPAD1:
        case VK_NUMPAD2:
        case VK_NUMPAD3:
        case VK_NUMPAD4:
        case VK_NUMPAD5:
        case VK_NUMPAD6:
        case VK_NUMPAD7:
        case VK_NUMPAD8:
        case VK_NUMPAD9:
        case VK_DIVIDE:
        case VK_MULTIPLY:
        case VK_SUBTRACT:
        case VK_ADD:
        case VK_DECIMAL:
        // The keypad's 5 with Num Lock off.
        case VK_CLEAR:
            flags |= EVENTFLAG_IS_KEY_PAD;
            break;
        case VK_SHIFT:
            sided(VK_LSHIFT, VK_RSHIFT);
            break;
        case VK_CONTROL:
            sided(VK_LCONTROL, VK_RCONTROL);
            break;
        case VK_MENU:
            sided(VK_LMENU, VK_RMENU);
            break;
        // The Windows keys have a virtual key for each side, so no key state is needed.
        case VK_LWIN:
            flags |= EVENTFLAG_IS_LEFT;
            break;
        case VK_RWIN:
            flags |= EVENTFLAG_IS_RIGHT;
            break;
        default:
            break;
    }
    return flags;
}
