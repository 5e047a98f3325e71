// Test host of the plug-in: loads Talvane.dll like the shop host program and calls IMMain with its own
// argument text. Exit code 0 when IMMain returned true, 1 when false, 2 when the plug-in could not be run,
// 3 when an access violation was raised in the process (even one that a window's dispatch swallowed).
// The plug-in's folder comes from the environment variable TALVANE_PLUGIN_DIR (else this program's folder).
#include <windows.h>

#include <atomic>
#include <string>

namespace {
std::atomic<long> g_accessViolations(0);

LONG CALLBACK CountAccessViolation(EXCEPTION_POINTERS* info) {
    if (info && info->ExceptionRecord && info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION)
        ++g_accessViolations;
    return EXCEPTION_CONTINUE_SEARCH;
}

typedef bool(__cdecl* IMMainFunction)(HINSTANCE, HINSTANCE, wchar_t*, int);

// The command line without the program name, as a program entry receives it.
std::wstring ArgumentText() {
    const wchar_t* text = GetCommandLineW();
    if (*text == L'"') {
        ++text;
        while (*text && *text != L'"') ++text;
        if (*text) ++text;
    } else {
        while (*text && *text != L' ' && *text != L'\t') ++text;
    }
    while (*text == L' ' || *text == L'\t') ++text;
    return text;
}

std::wstring PluginFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"TALVANE_PLUGIN_DIR", folder, MAX_PATH) == 0) {
        GetModuleFileNameW(nullptr, folder, MAX_PATH);
        wchar_t* slash = wcsrchr(folder, L'\\');
        if (slash) slash[1] = L'\0';
    }
    std::wstring result = folder;
    if (!result.empty() && result.back() != L'\\') result += L'\\';
    return result;
}
}  // namespace

int main() {
    AddVectoredExceptionHandler(1, CountAccessViolation);
    const std::wstring path = PluginFolder() + L"Talvane.dll";
    HMODULE plugin = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!plugin) return 2;
    IMMainFunction entry = reinterpret_cast<IMMainFunction>(reinterpret_cast<void*>(GetProcAddress(plugin, "IMMain")));
    if (!entry) return 2;
    std::wstring arguments = ArgumentText();
    const bool ran = entry(GetModuleHandleW(nullptr), nullptr, &arguments[0], SW_SHOW);
    if (g_accessViolations.load() != 0) return 3;
    return ran ? 0 : 1;
}
