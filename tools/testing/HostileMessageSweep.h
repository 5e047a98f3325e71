// Test helper: sends a window the messages that any process of the desktop can send it, the way a hostile
// or confused program would, and counts the access violations they cause in this process.
//
// The sweep sends, from a thread of its own (never the window's), each message of WM_USER..WM_USER+0xFF,
// WM_USER+3467 +-16 (the neighbourhood of the browser control's off-screen paint message) and
// WM_APP..WM_APP+0x1FF, each with wParam and lParam set to 0x10, 0x7FFE0000 and 0xFFFFFFF0 (addresses that
// are never valid data), then WM_COPYDATA with the bodies: empty, 1 MiB of bytes, a deeply nested JSON
// array, and text that is not JSON, each under the identifiers 0, 40300 and 0xFFFFFFFF. Meanwhile a
// vectored exception handler counts every first-chance access violation in the process (any thread).
// The calling thread serves sent messages while it waits, so the caller may own the window.
//
// Calling thread: any; it must not hold locks the window's thread needs. The result belongs to the caller.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct HostileSweepResult {
    int messagesSent = 0;
    int accessViolations = 0;         // first-chance access violations raised while the sweep ran
    int unanswered = 0;               // sends the window did not answer within the bound (a hung window)
    bool windowAlive = false;         // the window still exists and answers WM_NULL after the sweep
    std::vector<std::string> faults;  // "message 0x...: address 0x..." for each access violation
};

// Sweeps `window` as described above. `perMessageTimeoutMs` bounds each send so that a window that hangs
// is reported instead of hanging the test.
HostileSweepResult SweepHostileMessages(HWND window, DWORD perMessageTimeoutMs = 5000);

// The top-level and message-only windows that belong to a process, as another process would find them.
std::vector<HWND> WindowsOfProcess(DWORD processId);
