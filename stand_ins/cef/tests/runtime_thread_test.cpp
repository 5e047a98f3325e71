// The runtime's task threads as the render process uses them: its main thread runs the loop, and the
// pipe's reader thread may hand it work before the loop has started.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "libcef/common/task_thread.h"

namespace {

using cef_stand_in::TaskThread;

// The render process starts its pipe reader before its main thread enters the loop; the first
// messages of the browser process (init, browser created, the document) can arrive in between.
TEST(RuntimeTaskThreadTest, TasksPostedBeforeTheLoopRunsWaitForIt) {
    TaskThread loop(TID_RENDERER);
    std::vector<int> ran;
    bool posted[3] = {};
    std::thread reader([&]() {
        posted[0] = loop.Post([&]() { ran.push_back(1); });
        posted[1] = loop.Post([&]() { ran.push_back(2); });
        posted[2] = loop.Post([&]() { loop.Quit(); });  // as when the pipe closes early
    });
    reader.join();
    for (bool p : posted) ASSERT_TRUE(p) << "a task posted before the loop runs was refused";
    loop.RunHere();
    EXPECT_EQ((std::vector<int>{1, 2}), ran);
    // Once stopped, the thread takes no more work.
    loop.Stop();
    EXPECT_FALSE(loop.Post([]() {}));
}

}  // namespace
