// Test stand-in for the shop window plug-in: exports IMMain and acts by the key "probe" of the command
// line: "record" writes what it was given to "probe.txt" in the current folder and returns true,
// "fail" returns false, "null" installs its own top-level exception filter and then crashes by a null
// pointer, "overflow" overflows the stack, "twothreads" crashes two threads at once, "heaplocked" and
// "loaderlocked" crash by a null pointer while holding the process heap's lock or the loader lock,
// "stackleft<n>" crashes by a null pointer with about n KB of its thread's stack left, "crashwhilewriting"
// crashes by a null pointer and again inside the dump handler's first call while it writes the dump (setting the
// event "ShopProbeCrashedAgain<process id>" just before).
#include <windows.h>

#include <cstring>
#include <string>

#include "LaunchParams.h"

namespace {

volatile int g_stop = 0;
HANDLE g_go = nullptr;

void WriteText(const wchar_t* name, const std::wstring& text) {
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
}

void CrashByNullPointer() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

__attribute__((noinline)) int Recurse(volatile char* previous, int depth) {
    volatile char block[4096];
    block[0] = static_cast<char>(depth);
    block[1] = previous ? previous[0] : 0;
    if (g_stop) return block[1];
    return Recurse(block, depth + 1) + block[2];
}

// Takes all but about `left` bytes of the stack above its bottom (the reservation's allocation base) in one
// block, touched page by page from the top as a deep recursion would, and crashes by a null pointer below
// it.
__attribute__((noinline)) void CrashWithStackLeft(ULONG_PTR bottom, ULONG_PTR left) {
    volatile char marker = 0;
    const ULONG_PTR here = reinterpret_cast<ULONG_PTR>(&marker);
    if (here > bottom + left) {
        volatile char* block = static_cast<volatile char*>(__builtin_alloca(here - bottom - left));
        for (ULONG_PTR offset = here - bottom - left; offset >= 4096; offset -= 4096) block[offset - 1] = 1;
        block[0] = 1;
    }
    CrashByNullPointer();
}

// Sets the named event "ShopProbeCrashedAgain<process id>" (left open, so it lasts as long as the process) and
// crashes.
__attribute__((noinline)) void CrashAgain() {
    const std::wstring name = L"ShopProbeCrashedAgain" + std::to_wstring(GetCurrentProcessId());
    if (HANDLE crashedAgain = CreateEventW(nullptr, TRUE, FALSE, name.c_str())) SetEvent(crashedAgain);
    CrashByNullPointer();
}

// Makes CreateDirectoryW, the dump handler's first call when it writes a dump, jump to CrashAgain.
bool BreakCreateDirectory() {
    void* target = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateDirectoryW"));
    if (!target) return false;
    const ULONG_PTR destination = reinterpret_cast<ULONG_PTR>(&CrashAgain);
#if defined(__x86_64__)
    unsigned char jump[12] = {0x48, 0xB8};  // mov rax, destination; jmp rax
    memcpy(jump + 2, &destination, 8);
    jump[10] = 0xFF, jump[11] = 0xE0;
#else
    unsigned char jump[7] = {0xB8};  // mov eax, destination; jmp eax
    memcpy(jump + 1, &destination, 4);
    jump[5] = 0xFF, jump[6] = 0xE0;
#endif
    DWORD oldProtection = 0;
    if (!VirtualProtect(target, sizeof jump, PAGE_EXECUTE_READWRITE, &oldProtection)) return false;
    memcpy(target, jump, sizeof jump);
    VirtualProtect(target, sizeof jump, oldProtection, &oldProtection);
    FlushInstructionCache(GetCurrentProcess(), target, sizeof jump);
    return true;
}

ULONG_PTR StackBottom() {
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(&region, &region, sizeof region);
    return reinterpret_cast<ULONG_PTR>(region.AllocationBase);
}

DWORD WINAPI CrashWhenReleased(void*) {
    WaitForSingleObject(g_go, INFINITE);
    CrashByNullPointer();
    return 0;
}

LONG WINAPI OwnFilter(EXCEPTION_POINTERS*) {
    WriteText(L"own_filter_ran.txt", L"1");
    return EXCEPTION_CONTINUE_SEARCH;
}

// Takes the loader lock the way the loader itself does; false when ntdll does not offer it.
bool LockLoader() {
    typedef LONG(NTAPI * LockFunction)(ULONG, ULONG*, ULONG_PTR*);
    auto lock = reinterpret_cast<LockFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrLockLoaderLock")));
    ULONG_PTR cookie = 0;
    return lock && lock(0, nullptr, &cookie) == 0;
}

}  // namespace

extern "C" __declspec(dllexport) bool __cdecl IMMain(HINSTANCE instance, HINSTANCE, wchar_t* commandLine,
                                                     int showCommand) {
    LaunchParams* params = LaunchParams::Instance();
    params->Parse(commandLine);
    std::wstring mode;
    params->Get(L"probe", mode);
    if (mode == L"record") {
        wchar_t folder[MAX_PATH * 2] = {};
        GetCurrentDirectoryW(MAX_PATH * 2, folder);
        WriteText(L"probe.txt", std::wstring(commandLine ? commandLine : L"(null)") + L"\n" + folder + L"\n" +
                                    std::to_wstring(showCommand) + L"\n" +
                                    (instance == GetModuleHandleW(nullptr) ? L"instance" : L"other"));
        return true;
    }
    if (mode == L"null") {
        SetUnhandledExceptionFilter(OwnFilter);
        CrashByNullPointer();
    }
    if (mode == L"heaplocked" && HeapLock(GetProcessHeap())) CrashByNullPointer();
    if (mode == L"loaderlocked" && LockLoader()) CrashByNullPointer();
    if (mode == L"overflow") return Recurse(nullptr, 0) != 0;
    if (mode == L"crashwhilewriting" && BreakCreateDirectory()) CrashByNullPointer();
    if (mode.compare(0, 9, L"stackleft") == 0) CrashWithStackLeft(StackBottom(), _wtoi(mode.c_str() + 9) * 1024);
    if (mode == L"twothreads") {
        g_go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE threads[2];
        DWORD ids[2];
        for (int i = 0; i < 2; ++i) threads[i] = CreateThread(nullptr, 0, CrashWhenReleased, nullptr, 0, &ids[i]);
        WriteText(L"crash_threads.txt", std::to_wstring(ids[0]) + L"\n" + std::to_wstring(ids[1]));
        SetEvent(g_go);
        WaitForMultipleObjects(2, threads, TRUE, 60000);
    }
    return false;
}
