// The sweep itself: it must see a window that trusts a pointer from a message, or a clean sweep of the
// system's windows would prove nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "HostileMessageSweep.h"

namespace {

volatile int g_sink = 0;

// Message-only window of the test thread; WM_APP+7 reads through lParam as if it were this process's data.
LRESULT CALLBACK TrustingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP + 7) {
        g_sink = *reinterpret_cast<volatile int*>(lParam);
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateProbeWindow(const wchar_t* className, WNDPROC proc) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    return CreateWindowW(className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

TEST(HostileMessageSweep, CountsTheFaultsOfAWindowThatTrustsAPointer) {
    HWND trusting = CreateProbeWindow(L"HostileSweepTrusting", TrustingProc);
    HWND plain = CreateProbeWindow(L"HostileSweepPlain", DefWindowProcW);
    ASSERT_NE(trusting, nullptr);
    ASSERT_NE(plain, nullptr);

    HostileSweepResult faulty = SweepHostileMessages(trusting);
    EXPECT_GT(faulty.messagesSent, 2400);
    EXPECT_GE(faulty.accessViolations, 1);  // 0x10 and 0xFFFFFFF0 are never mapped
    ASSERT_FALSE(faulty.faults.empty());
    EXPECT_EQ(faulty.faults[0].find("message 0x8007"), 0u) << faulty.faults[0];

    HostileSweepResult clean = SweepHostileMessages(plain);
    EXPECT_EQ(clean.accessViolations, 0);
    EXPECT_EQ(clean.unanswered, 0);
    EXPECT_TRUE(clean.windowAlive);

    // Both windows belong to this process, message-only as they are.
    std::vector<HWND> mine = WindowsOfProcess(GetCurrentProcessId());
    EXPECT_NE(std::find(mine.begin(), mine.end(), trusting), mine.end());
    EXPECT_NE(std::find(mine.begin(), mine.end(), plain), mine.end());
    DestroyWindow(trusting);
    DestroyWindow(plain);
}

}  // namespace
