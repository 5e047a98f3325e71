/*
 * Waits on the handles and, on a GUI thread, wakes to dispatch sent messages, then waits again for
 * the time left.
 */
#include "WaitServingSentMessages.h"

DWORD WaitServingSentMessages(DWORD count, const HANDLE* handles, DWORD timeoutMs) {
    if (!IsGUIThread(FALSE)) return WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD remaining = timeoutMs;
        if (timeoutMs != INFINITE) {
            // Unsigned subtraction survives the wrap of GetTickCount; with a timeout of 100 and 30
            // spent, 70 remain.
            const DWORD spent = GetTickCount() - start;
            remaining = spent >= timeoutMs ? 0 : timeoutMs - spent;
        }
        const DWORD result =
            MsgWaitForMultipleObjectsEx(count, handles, remaining, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        if (result != WAIT_OBJECT_0 + count) return result;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // runs the sent messages only
    }
}
