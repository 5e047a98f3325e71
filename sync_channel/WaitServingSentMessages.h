// The wait of the channel's requesters and of Destroy, on whatever thread they run.
#pragma once

#include <windows.h>

// Waits like WaitForMultipleObjects (any one handle). A thread that owns windows meanwhile serves the
// messages other threads send to them: a sender may be the very thread this one waits for (a host method
// on the IPC thread that sends to the window of a thread waiting for the turn). Posted messages stay
// queued; their work never runs inside the wait.
DWORD WaitServingSentMessages(DWORD count, const HANDLE* handles, DWORD timeoutMs);
