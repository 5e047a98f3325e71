// The whole shop, as a game uses it: a staged copy of the installed shop, the shop site on a loopback web
// server in this process, this process as the game (its window, Morlet's exports), and the Shop process
// with its plug-in, browser and render processes. Every wait is bounded.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "LoopbackWebServer.h"
#include "ShopStage.h"

namespace {

const unsigned kShopOpenMs = 60000;
const unsigned kShopEndMs = 90000;
const unsigned kLogMs = 30000;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

size_t CountOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

struct WindowCount {
    std::wstring className;
    int count = 0;
};

BOOL CALLBACK CountWindowOfClass(HWND window, LPARAM param) {
    auto* counter = reinterpret_cast<WindowCount*>(param);
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    if (counter->className == name) ++counter->count;
    return TRUE;
}

int TopLevelWindows(const std::wstring& className) {
    WindowCount counter;
    counter.className = className;
    EnumWindows(CountWindowOfClass, reinterpret_cast<LPARAM>(&counter));
    return counter.count;
}

const char kStopLoadingLine[] = "CMainDlg::OnJsStopLoading js call OnJsStopLoading:";

BOOL CALLBACK FindShownBrowserWindow(HWND window, LPARAM found) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (wcscmp(name, L"CefBrowserWindow") != 0 || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

// True when the shop window holds a shown browser window.
bool BrowserWindowShown(HWND shopWindow) {
    bool found = false;
    if (shopWindow) EnumChildWindows(shopWindow, FindShownBrowserWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Each shop of the stage shut its browser runtime down once, with every browser closed before.
void ExpectBrowsersClosedAtShutdown(const ShopStage& stage, size_t shops) {
    const std::vector<int> openAtShutdown = stage.RuntimeShutdowns();
    EXPECT_EQ(openAtShutdown.size(), shops);
    for (int open : openAtShutdown) EXPECT_EQ(open, 0) << "browsers still open when the runtime shut down";
}

// A page that opens the bridge and ends its loading screen through the synchronous path only.
const char kSyncPage[] =
    "<!DOCTYPE html><html><head><script src=\"jsbridge.js\"></script></head><body>\n"
    "<p id=\"status\">starting</p>\n"
    "<script>\n"
    "var shop = (typeof Bridge !== 'undefined') ? Bridge.require('ShopObject') : null;\n"
    "if (shop) Bridge.invokeSync('ShopObject', 'stopLoading', '');\n"
    "</script></body></html>\n";

// One running shop of a game process: Shop and the render processes it started.
struct ShopProcesses {
    DWORD shopPid = 0;
    unsigned long long shopCreated = 0;  // told apart from a later process with the same id
    std::vector<HANDLE> handles;         // Shop first, then its children

    ~ShopProcesses() {
        for (HANDLE h : handles) {
            if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) TerminateProcess(h, 99);
            CloseHandle(h);
        }
    }
    void Track(DWORD pid) {
        for (HANDLE tracked : handles)
            if (GetProcessId(tracked) == pid) return;
        HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (h) handles.push_back(h);
    }
    // Records Shop (a child of `gamePid`) and whatever it has started by now.
    bool Find(DWORD gamePid) {
        std::vector<DWORD> shops = ChildProcesses(gamePid, L"Shop.exe");
        if (shops.size() != 1) return false;
        shopPid = shops[0];
        shopCreated = ProcessCreationTime(shopPid);
        Track(shopPid);
        for (DWORD child : ChildProcesses(shopPid, nullptr, shopCreated)) Track(child);
        return !handles.empty();
    }
    // The processes of this shop still running, for failure messages.
    std::string Running() const {
        std::string running;
        for (HANDLE h : handles)
            if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) running += " " + ImageName(h);
        // Processes Shop started after it was found.
        for (DWORD child : ChildProcesses(shopPid, nullptr, shopCreated)) {
            HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child);
            running += " (child " + std::to_string(child) + ") " + (h ? ImageName(h) : std::string("?"));
            if (h) CloseHandle(h);
        }
        return running;
    }
    static std::string ImageName(HANDLE process) {
        wchar_t name[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        QueryFullProcessImageNameW(process, 0, name, &size);
        return Narrow(name);
    }
    // True when Shop and every process it started have ended within the time.
    bool AllEnded(unsigned timeoutMs) const {
        if (handles.empty()) return false;
        return WaitUntil(
            [this] {
                for (HANDLE h : handles)
                    if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) return false;
                return ChildProcesses(shopPid, nullptr, shopCreated).empty();
            },
            timeoutMs);
    }
};

class ShopEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Start());
        m_server.AddPage("/index.html", ReadWholeFile(std::wstring(SHOP_SOURCE_ROOT) + L"demo\\site\\index.html"));
        m_server.AddPage("/sync.html", kSyncPage);
        m_game = CreateGameWindow();
        ASSERT_NE(m_game, nullptr);
        m_pid = std::to_wstring(GetCurrentProcessId());
        m_shopClass = L"QVOrvShopWndClass-" + m_pid;
    }
    void TearDown() override {
        if (m_game) DestroyWindow(m_game);
    }

    // The shop address for Harnet.ini: a page of the loopback server with the launch values in its query.
    std::wstring ShopUrl(const std::string& page, const std::string& extraQuery = std::string()) const {
        std::string url = "http://127.0.0.1:" + std::to_string(m_server.Port()) + page +
                          "?sign={signcode}&app={vyr-app-id}" + extraQuery;
        return std::wstring(url.begin(), url.end());
    }

    int StartShop(MorletApi& morlet) {
        const long long now = static_cast<long long>(time(nullptr));
        return morlet.startShop(0, m_pid.c_str(), WindowText(m_game).c_str(), L"demo-token-7f3a", L"DemoHero",
                                L"demo-sign-key", L"1500", now + 600, now);
    }

    // Starts a shop for this test's game through the stage's Morlet and waits for its window (shown, when
    // asked); the stage's shop log tells what went wrong otherwise.
    ::testing::AssertionResult ShopWindowOpens(const ShopStage& stage, MorletApi& morlet, bool shown = false) {
        if (!stage.Ready()) return ::testing::AssertionFailure() << "no stage: " << Narrow(stage.Error());
        if (!morlet.Loaded()) return ::testing::AssertionFailure() << "Morlet.dll did not load";
        if (StartShop(morlet) != 1) return ::testing::AssertionFailure() << "startShop did not start the shop";
        const bool opened = WaitUntil(
            [&] {
                HWND window = FindWindowW(m_shopClass.c_str(), nullptr);
                return window && (!shown || IsWindowVisible(window));
            },
            kShopOpenMs);
        if (!opened)
            return ::testing::AssertionFailure() << "no window of class QVOrvShopWndClass-<game pid>; log:\n"
                                                 << stage.ShopLog();
        return ::testing::AssertionSuccess();
    }

    bool WaitForLog(const ShopStage& stage, const std::string& line, size_t times = 1) {
        return WaitUntil([&] { return CountOf(stage.ShopLog(), line) >= times; }, kLogMs);
    }

    LoopbackWebServer m_server;
    HWND m_game = nullptr;
    std::wstring m_pid;
    std::wstring m_shopClass;
};

// How a scenario's page and host end the shop.
struct CloseCase {
    const char* name;
    const char* page;
    const char* extraQuery;
    bool hostCloses;                    // closeShop from the host client, else the page closes itself
    std::vector<const char*> logLines;  // lines of the page object that must appear, in this order
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class ShopCloseTest : public ShopEndToEndTest, public ::testing::WithParamInterface<CloseCase> {};

const CloseCase kCloseCases[] = {
    // The page ends its loading screen with a synchronous call; the game closes the shop.
    {"SyncPageHostCloses", "/sync.html", "", true, {"CMainDlg::OnCreateJsNativeObj js sucessful", kStopLoadingLine}},
    // The demo page: asynchronous stopLoading, synchronous changePos, then closeShop from the page.
    {"DemoPageCloses",
     "/index.html",
     "&autoclose=1",
     false,
     {"CMainDlg::OnCreateJsNativeObj js sucessful", kStopLoadingLine, "CMainDlg::OnJsCloseExe js call exit:"}},
};

TEST_P(ShopCloseTest, OpensTalksAndCloses) {
    const CloseCase& c = GetParam();
    ShopStage stage(L"e2e-" + std::wstring(c.name, c.name + strlen(c.name)), ShopUrl(c.page, c.extraQuery));
    MorletApi morlet(stage.Root() + L"Morlet.dll");
    // The page stays unanswered until the test has seen Shop's render process: a page that closes the
    // shop by itself could otherwise end it first.
    m_server.HoldAnswers();
    ASSERT_TRUE(ShopWindowOpens(stage, morlet));
    EXPECT_EQ(morlet.isShopOpen(m_pid.c_str()), 1);

    // Shop was started with the launch values of this game.
    ShopProcesses shop;
    ASSERT_TRUE(shop.Find(GetCurrentProcessId()));
    const std::wstring commandLine = ProcessCommandLine(shop.shopPid);
    const std::wstring expectedStart =
        L"|/retcode,0|/processid," + m_pid + L"|/mainhwnd," + WindowText(m_game) + L"|/encryptstr,";
    const size_t at = commandLine.find(expectedStart);
    ASSERT_NE(at, std::wstring::npos) << Narrow(commandLine);
    const std::wstring encrypted = commandLine.substr(at + expectedStart.size());
    ASSERT_FALSE(encrypted.empty());
    EXPECT_EQ(encrypted.find_first_not_of(L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%"),
              std::wstring::npos)
        << Narrow(encrypted);

    // The page was fetched with those values, and its bridge calls reached the shop window.
    const std::string pageRequest = m_server.WaitForRequest(std::string("GET ") + c.page + "?sign=", kLogMs);
    ASSERT_FALSE(pageRequest.empty());
    EXPECT_NE(pageRequest.find("sign=" + Narrow(encrypted) + "&"), std::string::npos) << pageRequest;
    shop.Find(GetCurrentProcessId());  // the browser asking for the page has its render process by now
    EXPECT_GE(shop.handles.size(), 2u) << "no render process under Shop";
    m_server.ReleaseAnswers();
    for (const char* line : c.logLines) {
        EXPECT_TRUE(WaitForLog(stage, line)) << "missing log line \"" << line << "\"; log:\n" << stage.ShopLog();
        if (std::string(line) == kStopLoadingLine) {
            // The loading screen gave way to the page: the browser's window shows in the shop window.
            EXPECT_TRUE(
                WaitUntil([&] { return BrowserWindowShown(FindWindowW(m_shopClass.c_str(), nullptr)); }, kLogMs));
        }
    }
    shop.Find(GetCurrentProcessId());  // and any process Shop started since

    if (c.hostCloses) {
        EXPECT_EQ(morlet.closeShop(m_pid.c_str()), 1);
    }
    EXPECT_TRUE(WaitUntil([&] { return morlet.isShopOpen(m_pid.c_str()) == 0; }, kShopEndMs));
    EXPECT_TRUE(shop.AllEnded(kShopEndMs)) << "shop processes left:" << shop.Running();
    EXPECT_TRUE(ChildProcesses(GetCurrentProcessId(), L"Shop.exe").empty());
    ExpectBrowsersClosedAtShutdown(stage, 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, ShopCloseTest, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST_F(ShopEndToEndTest, SecondStartForTheSameGameOpensNoSecondShop) {
    ShopStage stage(L"e2e-second", ShopUrl("/sync.html"));
    MorletApi morlet(stage.Root() + L"Morlet.dll");
    ASSERT_TRUE(ShopWindowOpens(stage, morlet));
    ShopProcesses first;
    ASSERT_TRUE(first.Find(GetCurrentProcessId()));

    ASSERT_EQ(StartShop(morlet), 1);
    EXPECT_TRUE(WaitForLog(stage,
                           "LoadUIPlugin"
                           "sucess CheckProcessExist exist!!!"));
    // The second Shop ends by itself; the first one stays with its one window.
    EXPECT_TRUE(WaitUntil([] { return ChildProcesses(GetCurrentProcessId(), L"Shop.exe").size() == 1; }, kShopEndMs));
    EXPECT_EQ(TopLevelWindows(m_shopClass), 1);
    EXPECT_EQ(WaitForSingleObject(first.handles[0], 0), static_cast<DWORD>(WAIT_TIMEOUT));

    morlet.closeShop(m_pid.c_str());
    EXPECT_TRUE(first.AllEnded(kShopEndMs)) << "shop processes left:" << first.Running() << "; log:\n"
                                            << stage.ShopLog();
    ExpectBrowsersClosedAtShutdown(stage, 1);  // the second Shop never started the runtime
}

// The game closes the shop the moment its window shows, while the page's browser is still being made.
TEST_F(ShopEndToEndTest, ClosingAsTheWindowShowsClosesTheBrowserBeingMade) {
    ShopStage stage(L"e2e-early", ShopUrl("/sync.html"));
    MorletApi morlet(stage.Root() + L"Morlet.dll");
    ASSERT_TRUE(ShopWindowOpens(stage, morlet, true));
    ShopProcesses shop;
    ASSERT_TRUE(shop.Find(GetCurrentProcessId()));
    EXPECT_EQ(morlet.closeShop(m_pid.c_str()), 1);
    EXPECT_TRUE(shop.AllEnded(kShopEndMs)) << "shop processes left:" << shop.Running();
    ExpectBrowsersClosedAtShutdown(stage, 1);
}

TEST_F(ShopEndToEndTest, KillingTheGameEndsTheShop) {
    ShopStage stage(L"e2e-killed", ShopUrl("/sync.html"));
    ASSERT_TRUE(stage.Ready()) << Narrow(stage.Error());
    std::wstring commandLine =
        L"\"" + TestProgramFolder() + L"shop_e2e_fake_game.exe\" \"" + stage.Root() + L"Morlet.dll\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION game{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &game));
    CloseHandle(game.hThread);
    const std::wstring shopClass = L"QVOrvShopWndClass-" + std::to_wstring(game.dwProcessId);
    const bool opened = WaitUntil([&] { return FindWindowW(shopClass.c_str(), nullptr) != nullptr; }, kShopOpenMs);
    ShopProcesses shop;
    const bool found = opened && shop.Find(game.dwProcessId);

    TerminateProcess(game.hProcess, 1);
    WaitForSingleObject(game.hProcess, 10000);
    CloseHandle(game.hProcess);
    ASSERT_TRUE(opened) << "the fake game's shop did not open; log:\n" << stage.ShopLog();
    ASSERT_TRUE(found);
    EXPECT_TRUE(shop.AllEnded(kShopEndMs)) << "the shop outlived its game:" << shop.Running() << "; log:\n"
                                           << stage.ShopLog();
    EXPECT_EQ(FindWindowW(shopClass.c_str(), nullptr), nullptr);
    ExpectBrowsersClosedAtShutdown(stage, 1);
}

TEST_F(ShopEndToEndTest, CrashOfShopLeavesOneDump) {
    ShopStage stage(L"e2e-crash", ShopUrl("/sync.html"));
    MorletApi morlet(stage.Root() + L"Morlet.dll");
    ASSERT_TRUE(ShopWindowOpens(stage, morlet));
    ShopProcesses shop;
    ASSERT_TRUE(shop.Find(GetCurrentProcessId()));

    // Two threads of Shop start at an address with no code: both fault, one dump is written.
    HANDLE process = OpenProcess(
        PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ,
        FALSE, shop.shopPid);
    ASSERT_NE(process, nullptr);
    auto nowhere = reinterpret_cast<LPTHREAD_START_ROUTINE>(static_cast<UINT_PTR>(0x10));
    for (int i = 0; i < 2; ++i) {
        HANDLE thread = CreateRemoteThread(process, nullptr, 0, nowhere, nullptr, 0, nullptr);
        EXPECT_NE(thread, nullptr);
        if (thread) CloseHandle(thread);
    }
    CloseHandle(process);

    EXPECT_TRUE(WaitUntil([&] { return WaitForSingleObject(shop.handles[0], 0) == WAIT_OBJECT_0; }, kShopEndMs));
    const std::vector<std::wstring> dumps = stage.Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    const std::wstring name = dumps[0].substr(dumps[0].find_last_of(L'\\') + 1);
    EXPECT_EQ(name.rfind(L"core.", 0), 0u) << Narrow(name);
    EXPECT_NE(name.find(L".P" + std::to_wstring(shop.shopPid) + L"..dmp"), std::wstring::npos) << Narrow(name);
    HANDLE file = CreateFileW(dumps[0].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char magic[4] = {};
    DWORD read = 0;
    ReadFile(file, magic, 4, &read, nullptr);
    CloseHandle(file);
    EXPECT_EQ(std::string(magic, read), "MDMP");
    // The shop's other processes follow it.
    EXPECT_TRUE(shop.AllEnded(kShopEndMs)) << "shop processes left:" << shop.Running();
}

}  // namespace
