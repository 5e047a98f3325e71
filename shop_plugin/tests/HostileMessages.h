#pragma once
// What a hostile desktop process can send to a window, for tests of any of our windows: the private message
// ranges with junk parameters and WM_COPYDATA with bodies no sender of ours writes. Used from a test thread
// that is not the window's; the window may live in this process or another one.
#include <windows.h>

#include <atomic>

struct HostileSweepResult {
    unsigned sent = 0;        // messages sent
    unsigned unanswered = 0;  // sends that failed or were not answered in time (window gone or hung)
};

// Sends to window, from the calling thread, WM_USER..WM_USER+0xFF and WM_APP..WM_APP+0x1FF, each with the
// lParams 0x10, 0x7FFE0000 and 0xFFFFFFF0 and junk wParams, then WM_COPYDATA with the id copyDataId and with
// a foreign id, each with the bodies: empty, 1 MiB, deeply nested JSON and text that is not JSON. No body
// holds a command ("closewindows" and the like). The calling thread must not be the window's.
HostileSweepResult SweepHostileMessages(HWND window, ULONG_PTR copyDataId);

// Counts the access violations raised in this process (first chance, caught or not) while it lives.
// Made and destroyed on the test's thread; the count is read there.
class AccessViolationCounter {
public:
    AccessViolationCounter();
    ~AccessViolationCounter();
    AccessViolationCounter(const AccessViolationCounter&) = delete;
    AccessViolationCounter& operator=(const AccessViolationCounter&) = delete;

    long Count() const;

private:
    PVOID m_handler;
};
