// The path from a client handler to its receiver: Detach waits for calls of other threads.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "DelegateLink.h"

namespace {

// A call on another thread ends while Detach waits for it (the call sends a message to the detaching thread,
// which is served only inside that wait): Detach wakes and returns once the call has ended. Calls that
// ended earlier, with nobody detaching, leave nothing behind that would end a later wait too soon.
TEST(DelegateLinkTest, DetachWakesWhenACallOfAnotherThreadEndsDuringItsWait) {
    int target = 0;
    DelegateLink<int> link(&target);
    for (int i = 0; i < 3; ++i) {
        DelegateLink<int>::Use use = link.Acquire();
        EXPECT_EQ(use.get(), &target);
    }
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HANDLE inCall = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> callEnding{false};
    std::thread caller([&] {
        DelegateLink<int>::Use use = link.Acquire();
        SetEvent(inCall);
        SendMessageW(window, WM_NULL, 0, 0);
        callEnding = true;
    });
    ASSERT_EQ(WaitForSingleObject(inCall, 60000), WAIT_OBJECT_0);
    link.Detach();
    EXPECT_TRUE(callEnding.load());
    // A call through the detached link does not reach the target.
    DelegateLink<int>::Use late = link.Acquire();
    EXPECT_FALSE(late);
    EXPECT_EQ(late.get(), nullptr);
    caller.join();
    DestroyWindow(window);
    CloseHandle(inCall);
}

// Detach announces its wait under the lock. A call that ends the moment Detach lets go of the lock (the call
// is held until the detaching thread is exactly there, before anything else of Detach runs) still wakes it:
// Detach returns at once. Were the announcement made anywhere after the lock is let go, that end would go
// unnoticed and Detach would wait for ever; the test then reports within seconds (and leaves the stuck thread
// and its link behind).
TEST(DelegateLinkTest, CallEndingAsDetachLetsGoOfTheLockStillWakesIt) {
    static int target = 0;
    HANDLE inCall = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE endCall = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE callEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE detached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The observer can outlive the test with a stuck link.
    static std::atomic<bool> first{true};
    static std::atomic<DWORD> detacherThread{0};
    first = true;
    detacherThread = 0;
    DelegateLink<int>* link = new DelegateLink<int>(&target, [=] {
        // The detaching thread's first unlock is the one before its wait.
        if (GetCurrentThreadId() != detacherThread.load() || !first.exchange(false)) return;
        SetEvent(endCall);
        WaitForSingleObject(callEnded, 10000);
    });
    std::thread caller([=] {
        {
            DelegateLink<int>::Use use = link->Acquire();
            SetEvent(inCall);
            WaitForSingleObject(endCall, 10000);
        }
        SetEvent(callEnded);
    });
    ASSERT_EQ(WaitForSingleObject(inCall, 10000), WAIT_OBJECT_0);
    std::thread detacher([=] {
        detacherThread = GetCurrentThreadId();
        link->Detach();
        SetEvent(detached);
    });
    const bool returned = WaitForSingleObject(detached, 5000) == WAIT_OBJECT_0;
    EXPECT_TRUE(returned) << "Detach missed the end of a call that came just before its wait";
    caller.join();
    if (!returned) {
        detacher.detach();  // stuck for good: its link and events stay
        return;
    }
    detacher.join();
    EXPECT_FALSE(link->Acquire());
    delete link;
    for (HANDLE event : {inCall, endCall, callEnded, detached}) CloseHandle(event);
}

}  // namespace
