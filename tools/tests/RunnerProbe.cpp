// A test program that ends badly on purpose, for the tests of the test runner (scripts/run-test.sh): each
// mode passes its own GoogleTest checks, so only the runner can tell that something went wrong.
//   RUNNER_PROBE=exit         a test ends the process with status 0 part-way through the run
//   RUNNER_PROBE=child-crash  a process started by the test crashes; the test itself passes
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string Mode() {
    const char* mode = std::getenv("RUNNER_PROBE");
    return mode ? mode : "";
}

TEST(RunnerProbe, EndsBadly) {
    if (Mode() == "exit") ExitProcess(0);
    if (Mode() == "child-crash") {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=RunnerProbe.CrashHere";
        SetEnvironmentVariableW(L"RUNNER_PROBE", L"crash-here");
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(self, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info));
        WaitForSingleObject(info.hProcess, 60000);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
}

TEST(RunnerProbe, CrashHere) {
    if (Mode() != "crash-here") GTEST_SKIP();
    *static_cast<volatile int*>(nullptr) = 1;
}

}  // namespace
