/* Test-run helper: a Windows program that only waits. While it runs, Wine keeps the prefix's own
 * background processes (services, and the desktop process explorer) alive, started with no output
 * attached, so that the tests neither pay their start-up nor have them hold the test runner's output pipes
 * open. It holds a hidden window, so the desktop process is started from here and stays while the tests
 * create and destroy their windows. It ends by itself after the number of seconds given (default 1800), or
 * when the wineserver is stopped. */
#include <windows.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    DWORD seconds = argc > 1 ? (DWORD)strtoul(argv[1], NULL, 10) : 1800;
    HWND window = CreateWindowExW(0, L"STATIC", L"wine keepalive", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                                  GetModuleHandleW(NULL), NULL);
    ULONGLONG end = GetTickCount64() + (ULONGLONG)seconds * 1000;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        if (now >= end) break;
        MsgWaitForMultipleObjects(0, NULL, FALSE, (DWORD)(end - now > 60000 ? 60000 : end - now), QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    if (window) DestroyWindow(window);
    return 0;
}
