// The peer programs of the channel tests: built beside the test program, started by the test's thread with
// the test's own process id and a browser id first. The caller owns (closes) the process handle.
#pragma once

#include <windows.h>

#include <string>

#include "runtime_support/ModuleFolder.h"

// The test program's folder, with its trailing separator.
inline std::wstring TestProgramFolder() { return FolderOfModule(nullptr); }

// Starts folder + program with "<this process id> <browserId> <arguments>", in folder; null when it did not start.
inline HANDLE StartPeerProgram(const std::wstring& folder, const wchar_t* program, int browserId,
                               const std::string& arguments) {
    const std::wstring exe = folder + program;
    std::wstring line = L"\"" + exe + L"\" " + std::to_wstring(GetCurrentProcessId()) + L" " +
                        std::to_wstring(browserId) + L" " + std::wstring(arguments.begin(), arguments.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}
