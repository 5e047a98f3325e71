// The browser-process application object: the switch of child processes, its delegates, its own command line
// and cookie schemes. Its runtime callbacks run on the runtime's threads (the environment of ClientHandlerTest).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "CefApp.h"
#include "TestSupport.h"
#include "include/cef_command_line.h"

namespace {

TEST(CefAppTest, ChildrenGetTheBrowserProcessIdAndDelegatesAreASet) {
    CefRefPtr<CCefApp> app = new CCefApp();
    CefRefPtr<CountingDelegate> delegate = new CountingDelegate();
    app->AddBrowserDelegateHandler(delegate.get());
    app->AddBrowserDelegateHandler(delegate.get());
    app->AddBrowserDelegateHandler(nullptr);

    CefRefPtr<CefCommandLine> child = CefCommandLine::CreateCommandLine();
    child->InitFromString("external.exe --type=renderer");
    ASSERT_TRUE(RunOnCefThread(TID_UI, [&] { app->OnBeforeChildProcessLaunch(child); }));
    EXPECT_EQ(child->GetSwitchValue("brower-process-id").ToWString(), std::to_wstring(GetCurrentProcessId()));
    EXPECT_EQ(delegate->launches, 1);
    EXPECT_TRUE(delegate->sawSwitch);  // delegates see the switch already added

    app->RemoveBrowserDelegateHandler(delegate.get());
    ASSERT_TRUE(RunOnCefThread(TID_IO, [&] { app->OnBeforeChildProcessLaunch(CefCommandLine::CreateCommandLine()); }));
    EXPECT_EQ(delegate->launches, 1);

    CefRefPtr<CefCommandLine> own = CefCommandLine::CreateCommandLine();
    app->OnBeforeCommandLineProcessing("", own);
    for (const char* name : {"disable-gpu", "disable-gpu-compositing", "disable-pdf-extension"})
        EXPECT_TRUE(own->HasSwitch(name)) << name;
    EXPECT_FALSE(own->HasSwitch("brower-process-id"));

    app->OnRegisterCustomSchemes(nullptr);
    std::vector<CefString> schemes = app->GetCookieSchemes();
    ASSERT_EQ(schemes.size(), 2u);
    EXPECT_EQ(schemes[0].ToString(), "http");
    EXPECT_EQ(schemes[1].ToString(), "https");
}

}  // namespace
