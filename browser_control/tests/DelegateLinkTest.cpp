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

}  // namespace
