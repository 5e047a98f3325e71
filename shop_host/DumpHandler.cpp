#include "DumpHandler.h"

#include <dbghelp.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "Ini.h"
#include "Orvane.h"

namespace {

const size_t kBufferSize = 260;
// How long a crashing thread waits for the dump to be written by another thread before the process ends
// anyway.
const DWORD kDumpWaitMs = 60000;

// Process-wide state, fixed by InitDumpHandler on the main thread before any other thread exists and
// only read afterwards, except the written flag (atomic exchange) and the request (handed over with
// the request event).
std::wstring g_dumpFolder;
std::wstring g_dumpName;
wchar_t g_dumpDirectory[kBufferSize];  // "<folder>Dump"
wchar_t g_dumpPath[kBufferSize];       // "<folder>Dump\<name>.dmp", empty: no dump
volatile LONG g_written = 0;

// The dump writer thread, prepared at start-up, writes the dump of a thread that has too little stack left
// to write it itself (a stack overflow, or a crash deep in a recursion). Every other crash is written on
// the crashing thread itself, which may hold the process heap's lock or the loader lock that writing a
// dump needs (both are recursive for their owner), so no other thread would get through. A crash with
// little stack left while holding one of them cannot be helped: the writer then waits for the lock until
// the crashing thread gives up waiting.
HANDLE g_requestEvent = nullptr;  // auto-reset: a crash asks for the dump
HANDLE g_doneEvent = nullptr;     // manual-reset: the dump is written (or failed)
DWORD g_writerThreadId = 0;
DWORD g_crashThreadId = 0;
EXCEPTION_POINTERS* g_crashInfo = nullptr;
// The thread inside WriteDump: a crash there (its stack ran out after all) must not wait for itself.
volatile DWORD g_writingThreadId = 0;

// The writer thread's stack reservation: room for MiniDumpWriteDump many times over. Reserved rather than
// committed and kept small, since the dump may carry the whole stack of the thread writing it (Wine's
// dbghelp does, and Wine reserves no less than 1 MB), where the program's default reservation is 2 MB.
const SIZE_T kWriterStackSize = 256 * 1024;

// Stack a crashing thread must have left to write the dump itself. MiniDumpWriteDump takes about 31 KB
// of it on the 64-bit build under Wine (measured by filling the stack with a pattern); with 24 KB left
// it leaves an empty file, with 16 KB it overflows. The 32-bit build needs less (half-size pointers,
// registers and frames), but the system's own dbghelp, other versions of it and the filter's callers
// differ: twice the largest need measured leaves room for them. Below it the writer thread takes over.
const ULONG_PTR kStackForDump = 64 * 1024;

// GetCurrentThreadStackLimits, which exists from Windows 8 on: looked up at start-up, since the program
// runs on Windows 7 too.
typedef void(WINAPI* StackLimitsFunction)(PULONG_PTR lowLimit, PULONG_PTR highLimit);
StackLimitsFunction g_stackLimits = nullptr;

// Bytes of the calling thread's stack below this frame, down to the bottom of the stack's reservation.
// Without GetCurrentThreadStackLimits the reservation's allocation base is that same bottom.
ULONG_PTR StackLeft() {
    volatile char here = 0;
    const ULONG_PTR current = reinterpret_cast<ULONG_PTR>(&here);
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    if (g_stackLimits) {
        g_stackLimits(&low, &high);
    } else {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(const_cast<char*>(&here), &region, sizeof region))
            low = reinterpret_cast<ULONG_PTR>(region.AllocationBase);
    }
    return current > low ? current - low : 0;
}

// Whether the crashing thread has stack enough to write its dump itself. A stack overflow never has:
// the system lends it only a few pages to run the filter on, so it is not even measured.
bool CanWriteOnCrashingThread(const EXCEPTION_POINTERS* exceptionInfo) {
    if (exceptionInfo && exceptionInfo->ExceptionRecord &&
        exceptionInfo->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW)
        return false;
    return StackLeft() >= kStackForDump;
}

void WriteDump(DWORD threadId, EXCEPTION_POINTERS* exceptionInfo) {
    g_writingThreadId = GetCurrentThreadId();
    if (!g_dumpPath[0]) return;
    CreateDirectoryW(g_dumpDirectory, nullptr);
    HANDLE file = CreateFileW(g_dumpPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    MINIDUMP_EXCEPTION_INFORMATION exception;
    exception.ThreadId = threadId;
    exception.ExceptionPointers = exceptionInfo;
    exception.ClientPointers = TRUE;
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
                      exceptionInfo ? &exception : nullptr, nullptr, nullptr);
    CloseHandle(file);
}

// `started`: set once the thread runs its own code, that is, once the loader is done attaching it.
DWORD WINAPI DumpWriterThread(void* started) {
    SetEvent(static_cast<HANDLE>(started));
    WaitForSingleObject(g_requestEvent, INFINITE);
    WriteDump(g_crashThreadId, g_crashInfo);
    SetEvent(g_doneEvent);
    return 0;
}

bool LocalStartTime(SYSTEMTIME& localTime) {
    const __time64_t now = _time64(nullptr);
    if (now == -1) return false;
    const tm* local = _localtime64(&now);
    if (!local) return false;
    localTime = SYSTEMTIME();
    localTime.wYear = static_cast<WORD>(local->tm_year + 1900);
    localTime.wMonth = static_cast<WORD>(local->tm_mon + 1);
    localTime.wDay = static_cast<WORD>(local->tm_mday);
    localTime.wHour = static_cast<WORD>(local->tm_hour);
    localTime.wMinute = static_cast<WORD>(local->tm_min);
    localTime.wSecond = static_cast<WORD>(local->tm_sec);
    return true;
}

// The outcome of a bounded format into buffer (kBufferSize characters): its length, or -1 with the buffer
// emptied when the text did not fit or could not be formatted.
template <class Char>
int FittedLength(Char* buffer, int written) {
    if (written < 0 || static_cast<size_t>(written) >= kBufferSize) {
        buffer[0] = Char();
        return -1;
    }
    return written;
}

}  // namespace

int FormatDumpName(char* buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = vsnprintf(buffer, kBufferSize, format, arguments);
    va_end(arguments);
    return FittedLength(buffer, written);
}

int FormatDumpPath(wchar_t* buffer, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = _vsnwprintf(buffer, kBufferSize, format, arguments);
    va_end(arguments);
    return FittedLength(buffer, written);
}

std::wstring DumpNameFor(const SYSTEMTIME& localTime, DWORD processId) {
    char name[kBufferSize];
    if (FormatDumpName(name, "core.%04u_%02u_%02u_%02u.%02u.%02u.P%lu.", unsigned(localTime.wYear),
                       unsigned(localTime.wMonth), unsigned(localTime.wDay), unsigned(localTime.wHour),
                       unsigned(localTime.wMinute), unsigned(localTime.wSecond),
                       static_cast<unsigned long>(processId)) < 0)
        return std::wstring();
    return Charset::UTF8ToUnicode(name);
}

void InitDumpHandler() {
    g_dumpFolder = GetExeFolder();
    SYSTEMTIME localTime;
    if (LocalStartTime(localTime)) g_dumpName = DumpNameFor(localTime, GetCurrentProcessId());
    g_dumpDirectory[0] = L'\0';
    g_dumpPath[0] = L'\0';
    if (!g_dumpFolder.empty() && !g_dumpName.empty() &&
        FormatDumpPath(g_dumpDirectory, L"%lsDump", g_dumpFolder.c_str()) >= 0)
        FormatDumpPath(g_dumpPath, L"%lsDump\\%ls.dmp", g_dumpFolder.c_str(), g_dumpName.c_str());

    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
        g_stackLimits = reinterpret_cast<StackLimitsFunction>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetCurrentThreadStackLimits")));

    g_requestEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_requestEvent && g_doneEvent && started) {
        HANDLE writer = CreateThread(nullptr, kWriterStackSize, DumpWriterThread, started,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, &g_writerThreadId);
        if (writer) {
            // A thread being started holds the loader lock while the libraries are told of it, and may wait
            // there for the heap: a crash that held the heap's lock meanwhile could then never get the
            // loader lock its dump needs. So the writer is running before anything else can crash.
            HANDLE waits[2] = {started, writer};
            WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            CloseHandle(writer);
        } else {
            g_writerThreadId = 0;
        }
    }
    if (started) CloseHandle(started);

    SetUnhandledExceptionFilter(DumpExceptionFilter);
    LockExceptionFilter();
}

LONG WINAPI DumpExceptionFilter(EXCEPTION_POINTERS* exceptionInfo) {
    const DWORD threadId = GetCurrentThreadId();
    if (InterlockedExchange(&g_written, 1) != 0) {
        // A crash inside the dump being written on this very thread: the dump it would wait for can never
        // be finished. The process ends with what was written so far.
        if (threadId == g_writingThreadId) return EXCEPTION_EXECUTE_HANDLER;
        // Another thread crashed first and is writing: returning now would end the process under it.
        if (g_doneEvent) WaitForSingleObject(g_doneEvent, kDumpWaitMs);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    if (g_writerThreadId && threadId != g_writerThreadId && !CanWriteOnCrashingThread(exceptionInfo)) {
        g_crashThreadId = threadId;
        g_crashInfo = exceptionInfo;
        SetEvent(g_requestEvent);
        WaitForSingleObject(g_doneEvent, kDumpWaitMs);
    } else {
        WriteDump(threadId, exceptionInfo);
        if (g_doneEvent) SetEvent(g_doneEvent);
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

void LockExceptionFilter() {
    HMODULE kernel = LoadLibraryW(L"kernel32.dll");
    if (!kernel) return;
    void* target = reinterpret_cast<void*>(GetProcAddress(kernel, "SetUnhandledExceptionFilter"));
    if (!target) return;
#if defined(__x86_64__) || defined(_M_X64)
    // xor eax, eax; ret
    static const unsigned char kReturnNull[] = {0x33, 0xC0, 0xC3};
#else
    // xor eax, eax; ret 4 (the one stdcall argument)
    static const unsigned char kReturnNull[] = {0x33, 0xC0, 0xC2, 0x04, 0x00};
#endif
    DWORD oldProtection = 0;
    if (!VirtualProtect(target, sizeof kReturnNull, PAGE_EXECUTE_READWRITE, &oldProtection)) return;
    SIZE_T written = 0;
    WriteProcessMemory(GetCurrentProcess(), target, kReturnNull, sizeof kReturnNull, &written);
    VirtualProtect(target, sizeof kReturnNull, oldProtection, &oldProtection);
    FlushInstructionCache(GetCurrentProcess(), target, sizeof kReturnNull);
}
