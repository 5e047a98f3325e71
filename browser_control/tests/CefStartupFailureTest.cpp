// A runtime start that the runtime refuses, in a process of its own (the runtime's state is process-wide):
// the refusal is final, so neither a later Startup nor a control's constructor starts the runtime behind the
// back of a host that was told it failed.
#include <gtest/gtest.h>

#include <windows.h>

#include "runtime_support/ClosureTask.h"
#include "BrovixBrowserUI.h"
#include "CEF.h"
#include "JsBridgeMessageWindow.h"
#include "RuntimeSettings.h"
#include "include/cef_app.h"

namespace {

// Whether the runtime accepts a task (one that does nothing).
bool RuntimeRuns() {
    return CefPostTask(TID_UI, new ClosureTask([]() {}));
}

TEST(CefStartupFailure, RefusedStartIsNotRetried) {
    // The runtime runs once per process: while someone else holds it, Brovix's start is refused.
    CefSettings settings;
    FillRuntimeSettings(settings, nullptr, "en-US");
    ASSERT_TRUE(CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), settings, nullptr, nullptr));
    EXPECT_FALSE(CEF::Startup(L"C:\\shop_cache\\"));
    EXPECT_EQ(GetJsBridgeMessageWindow(), nullptr);
    CefShutdown();
    ASSERT_FALSE(RuntimeRuns());

    // Now the runtime would start, but without the cache folder and unknown to the host: it is not asked.
    EXPECT_FALSE(CEF::Startup(nullptr));
    {
        CBrovixBrowserUI control;  // its constructor starts the runtime when it was never started
        EXPECT_FALSE(RuntimeRuns());
    }
    EXPECT_FALSE(RuntimeRuns());
    EXPECT_EQ(GetJsBridgeMessageWindow(), nullptr);
    EXPECT_FALSE(CEF::Shutdown());
}

}  // namespace
