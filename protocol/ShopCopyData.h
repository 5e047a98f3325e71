#pragma once
// The JSON commands that other processes send a shop window (or the shop error window) in WM_COPYDATA:
// Morlet's closeShop and a later start of Shop send them, the windows of Talvane read them. Constants and
// a sender without state; any thread.
#include <windows.h>

// dwData of a shop window's JSON command; messages with any other identifier are no command.
constexpr ULONG_PTR kShopCopyDataId = 40300;
// The close command, sent without its terminating NUL.
constexpr char kShopCloseCommand[] = "{\"closewindows\":1}";

// Delivers the close command to window synchronously, giving up on a window that is hung or does not
// answer within timeoutMs. True when the window handled the message.
inline bool SendShopCloseCommand(HWND window, UINT timeoutMs) {
    COPYDATASTRUCT data = {};
    data.dwData = kShopCopyDataId;
    data.cbData = sizeof(kShopCloseCommand) - 1;
    data.lpData = const_cast<char*>(kShopCloseCommand);
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL | SMTO_ABORTIFHUNG,
                               timeoutMs, &result) != 0;
}
