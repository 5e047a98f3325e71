// A stand-in game for the plug-in tests: one visible window at the given place, its process id and window
// handle printed on one line ("<pid> <hwnd>"). Ends when its window is closed, or after two minutes.
// Arguments: x y width height.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int x = argc > 1 ? atoi(argv[1]) : 100;
    const int y = argc > 2 ? atoi(argv[2]) : 100;
    const int width = argc > 3 ? atoi(argv[3]) : 800;
    const int height = argc > 4 ? atoi(argv[4]) : 600;
    HWND window = CreateWindowExW(0, L"STATIC", L"fake game", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                                  nullptr, nullptr, nullptr);
    if (!window) return 1;
    printf("%lu %lld\n", GetCurrentProcessId(), static_cast<long long>(reinterpret_cast<INT_PTR>(window)));
    fflush(stdout);
    SetTimer(nullptr, 0, 120000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER || !IsWindow(window)) break;
        DispatchMessageW(&msg);
    }
    return 0;
}
