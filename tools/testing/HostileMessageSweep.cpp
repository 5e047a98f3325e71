/*
 * Runs a sweep on a helper thread while the calling thread pumps messages, so a window owned by
 * the caller can still answer. The sender thread publishes the current message number in a
 * process-wide log before each send, and a vectored exception handler pairs that number with the
 * address of an access violation. The log is reset and switched on before the sender starts, then
 * switched off and copied into the result once the sender has ended. A separate helper lists the
 * windows of a process, from which targets can be picked.
 */
#include "HostileMessageSweep.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

const UINT kOffscreenPaintMessage = WM_USER + 3467;
const UINT_PTR kHostileValues[] = {0x10, 0x7FFE0000, 0xFFFFFFF0};
const ULONG_PTR kCopyDataIds[] = {0, 40300, 0xFFFFFFFF};

// What the exception handler saw. Written by the handler on any thread, read after the sweep; the handler
// allocates nothing (the fault may have happened inside the heap).
struct FaultLog {
    static const int kMaxRecords = 64;
    // Atomics, because the sender thread sets the message number while the handler reads it on
    // whichever thread faulted.
    std::atomic<bool> active{false};
    std::atomic<UINT> currentMessage{0};
    std::atomic<int> count{0};
    struct Record {
        UINT message;
        void* address;
    } records[kMaxRecords];
};

FaultLog g_faults;
std::mutex g_sweepLock;  // one sweep at a time: the handler's log is process-wide

LONG CALLBACK CountAccessViolation(EXCEPTION_POINTERS* info) {
    if (!g_faults.active.load() || !info || !info->ExceptionRecord) return EXCEPTION_CONTINUE_SEARCH;
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
    // The increment gives each faulting thread its own slot. Faults past the 64th are still
    // counted but leave no record.
    const int index = g_faults.count.fetch_add(1);
    if (index < FaultLog::kMaxRecords) {
        g_faults.records[index].message = g_faults.currentMessage.load();
        g_faults.records[index].address = info->ExceptionRecord->ExceptionAddress;
    }
    // The handler only observes: the search goes on, so the program's own handlers treat the fault
    // as they would without the sweep.
    return EXCEPTION_CONTINUE_SEARCH;
}

struct SweepMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Yields (256 + 33 + 512) * 3 = 2403 entries, since the three ranges do not overlap.
std::vector<SweepMessage> PlainMessages() {
    std::vector<SweepMessage> list;
    auto addRange = [&list](UINT first, UINT last) {
        for (UINT message = first; message <= last; ++message) {
            for (UINT_PTR value : kHostileValues)
                list.push_back({message, static_cast<WPARAM>(value), static_cast<LPARAM>(value)});
        }
    };
    addRange(WM_USER, WM_USER + 0xFF);
    addRange(kOffscreenPaintMessage - 16, kOffscreenPaintMessage + 16);
    addRange(WM_APP, WM_APP + 0x1FF);
    return list;
}

std::vector<std::string> CopyDataBodies() {
    std::vector<std::string> bodies;
    bodies.push_back(std::string());
    std::string large(1 << 20, '\0');
    // 131 is odd, so the pattern runs through all 256 byte values before it repeats: 0, 131, 6,
    // 137 and so on.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 131) & 0xFF);
    bodies.push_back(large);
    const size_t depth = 100000;
    bodies.push_back(std::string(depth, '[') + std::string(depth, ']'));
    // An object cut off after its colon, so a parser meets the end of the text where a value is
    // due.
    bodies.push_back("{\"closewindows\":");
    bodies.push_back("not json at all \xff\xfe");
    return bodies;
}

// Sends one message from the sweep thread; false when the window is gone.
bool SendOne(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, HostileSweepResult& result) {
    if (!IsWindow(window)) return false;
    g_faults.currentMessage = message;
    DWORD_PTR answer = 0;
    // Cleared so that an ERROR_TIMEOUT left by an earlier call is not counted against this send. A
    // send that fails for another reason counts as sent, not as unanswered.
    SetLastError(0);
    ++result.messagesSent;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, timeoutMs, &answer) &&
        GetLastError() == ERROR_TIMEOUT)
        ++result.unanswered;
    return true;
}

void Sweep(HWND window, DWORD timeoutMs, HostileSweepResult& result) {
    for (const SweepMessage& m : PlainMessages()) {
        if (!SendOne(window, m.message, m.wParam, m.lParam, timeoutMs, result)) return;
    }
    for (const std::string& body : CopyDataBodies()) {
        for (ULONG_PTR id : kCopyDataIds) {
            COPYDATASTRUCT data = {};
            data.dwData = id;
            data.cbData = static_cast<DWORD>(body.size());
            // The empty body goes out as a null pointer with length 0.
            data.lpData = body.empty() ? nullptr : const_cast<char*>(body.data());
            if (!SendOne(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), timeoutMs, result)) return;
        }
    }
}

// Lives on the stack of SweepHostileMessages, which waits for the sender thread to end before it
// reads the result or returns.
struct SweepJob {
    HWND window;
    DWORD timeoutMs;
    HostileSweepResult* result;
};

DWORD WINAPI RunSweep(void* parameter) {
    SweepJob* job = static_cast<SweepJob*>(parameter);
    Sweep(job->window, job->timeoutMs, *job->result);
    return 0;
}

// Serves the calling thread's messages until `thread` ends, so a window of this thread can answer.
void PumpUntilEnded(HANDLE thread) {
    for (;;) {
        // MWMO_INPUTAVAILABLE also wakes the wait for input already seen but still queued.
        // Messages sent from another thread are delivered inside PeekMessageW and never reach the
        // loop body.
        const DWORD wait = MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (wait == WAIT_OBJECT_0) return;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

BOOL CALLBACK CollectChild(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM list) {
    auto* windows = reinterpret_cast<std::vector<HWND>*>(list);
    windows->push_back(window);
    // EnumChildWindows visits deeper descendants too, so CollectChild need not recurse.
    EnumChildWindows(window, CollectChild, list);
    return TRUE;
}

}  // namespace

HostileSweepResult SweepHostileMessages(HWND window, DWORD perMessageTimeoutMs) {
    std::lock_guard<std::mutex> one(g_sweepLock);
    HostileSweepResult result;
    g_faults.count = 0;
    g_faults.active = true;
    PVOID handler = AddVectoredExceptionHandler(1, CountAccessViolation);

    SweepJob job = {window, perMessageTimeoutMs, &result};
    HANDLE sender = CreateThread(nullptr, 0, RunSweep, &job, 0, nullptr);
    if (sender) {
        PumpUntilEnded(sender);
        CloseHandle(sender);
    }

    g_faults.active = false;
    if (handler) RemoveVectoredExceptionHandler(handler);
    result.accessViolations = g_faults.count.load();
    // With 70 faults, accessViolations is 70 while faults holds 64 lines.
    for (int i = 0; i < result.accessViolations && i < FaultLog::kMaxRecords; ++i) {
        char text[96];
        std::snprintf(text, sizeof(text), "message 0x%04X: address %p", g_faults.records[i].message,
                      g_faults.records[i].address);
        result.faults.push_back(text);
    }
    DWORD_PTR answer = 0;
    result.windowAlive =
        IsWindow(window) && SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, perMessageTimeoutMs, &answer) != 0;
    return result;
}

std::vector<HWND> WindowsOfProcess(DWORD processId) {
    std::vector<HWND> all;
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&all));
    // EnumWindows leaves out message-only windows, so they are walked separately, each search
    // starting after the window found last.
    for (HWND message = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); message;
         message = FindWindowExW(HWND_MESSAGE, message, nullptr, nullptr))
        all.push_back(message);
    std::vector<HWND> owned;
    // Ownership is checked for each window, because a child can belong to another process than its
    // parent.
    for (HWND window : all) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId) owned.push_back(window);
    }
    return owned;
}
