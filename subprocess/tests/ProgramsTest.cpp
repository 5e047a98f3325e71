// Starts the subprocess programs by hand, as a user could, and checks what they return.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "BinFiles.h"

namespace {

// Runs `program` (in the test's folder) with `arguments`; the exit code, or -1000 when it did not end
// within the time limit or could not start.
long RunProgram(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs) {
    std::wstring commandLine = L"\"" + BinFolder() + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        return -1000;
    }
    long result = -1000;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(pi.hProcess, &code)) result = static_cast<long>(code);
    } else {
        TerminateProcess(pi.hProcess, 1);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

TEST(Quillon, ReturnsWhatTheWrapperEntryReturnsWithArgumentsPassedThrough) {
    // The wrapper's entry reports how many arguments it was given: the program name plus the rest.
    const struct {
        const wchar_t* arguments;
        long expected;
    } cases[] = {
        {L"", 1},
        {L"--type=renderer", 2},
        {L"a \"b c\" d --x=1", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, RunProgram(L"Quillon.exe", c.arguments, 60000)) << c.arguments;
}

TEST(External, StartedByHandReturnsAtOnce) {
    // Without the runtime's secondary-process switches the runtime's entry returns -1 right away.
    EXPECT_EQ(-1, RunProgram(L"external.exe", L"", 60000));
    EXPECT_EQ(-1, RunProgram(L"external.exe", L"--brower-process-id=42", 60000));
}

}  // namespace
