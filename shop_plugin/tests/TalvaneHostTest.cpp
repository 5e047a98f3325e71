// The plug-in run as the shop host runs it: a test host calls IMMain in its own process, next to a fake
// game process; windows, mutex, commands from another process, the watch and the log are checked from here.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <regex>
#include <string>

#include "HostileMessageSweep.h"
#include "ShopJson.h"
#include "TestFolder.h"

namespace {

// Limit for the waits that are expected to succeed. They return as soon as their condition holds,
// so a high value costs time only when a test fails.
const DWORD kStartTimeoutMs = 30000;

// A started child process; ended (if still running) when the object goes away.
class Child {
public:
    Child() = default;
    ~Child() { End(); }
    // A copy would hold the same process handle, so the first of the two to go would terminate the
    // child and the second would close a handle that is no longer its own.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts program with the argument text; with readLine, the first line of its output goes to line.
    bool Start(const std::wstring& program, const std::wstring& arguments, std::string* line = nullptr) {
        // TRUE makes both pipe ends inheritable. The child needs that for the write end; the read
        // end is taken out again below.
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        if (line) {
            if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
            // The read end stays with the test; the child gets no copy of it.
            SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
            // With this flag the child takes all three standard handles from startup, so error and
            // input must be filled in as well, here with the test's own.
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdOutput = writeEnd;
            startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        }
        // The program path is quoted as the first word. The test host skips a quoted first word to
        // find its argument text, so a path with spaces does not spill into the arguments.
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        PROCESS_INFORMATION info = {};
        // CreateProcessW may write into the command line, so it gets the string's own buffer and
        // not a constant. Handles are inherited only when output is to be read.
        const BOOL started = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, line != nullptr, 0,
                                            nullptr, nullptr, &startup, &info);
        // This must come after the child has inherited its copy and before the reading starts.
        // While the test still held a write end, ReadFile would wait forever on a child that ended
        // without printing a newline.
        if (writeEnd) CloseHandle(writeEnd);
        if (!started) {
            if (readEnd) CloseHandle(readEnd);
            return false;
        }
        CloseHandle(info.hThread);
        m_process = info.hProcess;
        m_id = info.dwProcessId;
        if (line) {
            line->clear();
            // Reading byte by byte stops right at the newline, while the child runs on. If the
            // child ends first, ReadFile fails on the broken pipe and line keeps what came so far.
            // A '\r' before the newline stays in line.
            char c = 0;
            DWORD read = 0;
            while (ReadFile(readEnd, &c, 1, &read, nullptr) && read == 1 && c != '\n') *line += c;
            CloseHandle(readEnd);
        }
        return true;
    }
    // True when the process ended within timeoutMs; its exit code in code.
    bool Wait(DWORD timeoutMs, DWORD* code = nullptr) {
        // A child that was not started, or was already ended through End, gives false just like a
        // timeout. With timeoutMs 0 this is a plain question whether the process has ended, and
        // code is left untouched on false.
        if (!m_process || WaitForSingleObject(m_process, timeoutMs) != WAIT_OBJECT_0) return false;
        if (code) GetExitCodeProcess(m_process, code);
        return true;
    }
    // May be called more than once: the handle is cleared at the end, so the destructor does
    // nothing after an explicit End.
    void End() {
        if (!m_process) return;
        if (WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0) {
            TerminateProcess(m_process, 9);
            // TerminateProcess only starts the termination. Waiting here means the process is
            // normally gone when End returns, which the test of the game watch builds on.
            WaitForSingleObject(m_process, 5000);
        }
        CloseHandle(m_process);
        m_process = nullptr;
    }
    DWORD Id() const { return m_id; }

private:
    // Owned handle; null before Start and after End.
    HANDLE m_process = nullptr;
    // Keeps its value after End, when the id may already belong to another process.
    DWORD m_id = 0;
};

// The shown window of the class (shown once it is created and placed).
HWND WaitForWindow(const std::wstring& className, DWORD timeoutMs) {
    // The end time may wrap past zero. The unsigned difference read as signed still gives the time
    // left: with end 0x10 and the counter at 0xFFFFFFF0 it is 0x20, so 32 ms remain.
    const DWORD end = GetTickCount() + timeoutMs;
    for (;;) {
        HWND window = FindWindowW(className.c_str(), nullptr);
        if ((window && IsWindowVisible(window)) || static_cast<int>(end - GetTickCount()) <= 0) return window;
        Sleep(20);
    }
}

// True means that the window answered within five seconds, not that it accepted the command; the
// window's own result is not looked at. WM_COPYDATA has to be sent and not posted, because the
// data is valid for the receiver only during the call.
bool SendCommand(HWND window, const std::string& text) {
    COPYDATASTRUCT data = {};
    data.dwData = kShopCopyDataId;
    // The count leaves out the terminating NUL, so the receiver has to go by cbData.
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = const_cast<char*>(text.data());
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000, &result) !=
           0;
}

RECT WindowRect(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

// One shop installation in a scratch folder (host program, skins, optional settings) and a fake game.
class ShopHostTest : public ::testing::Test {
protected:
    ShopHostTest() : m_folder(L"talvane_host") {}

    void SetUp() override {
        const std::wstring bin = TestProgramFolder();
        // Child processes inherit the environment, so this must be set before a host starts. The
        // host then loads the plug-in from the build folder although the program itself runs in
        // the scratch folder.
        SetEnvironmentVariableW(L"TALVANE_PLUGIN_DIR", bin.c_str());
        m_host = m_folder.Path() + L"talvane_test_host.exe";
        // Running a copy makes the scratch folder the host program's folder, which is where the
        // tests put the settings and look for the log.
        ASSERT_TRUE(CopyOneFile(bin + L"talvane_test_host.exe", m_host));
        for (const wchar_t* skin : {L"framework\\NormalTipDlg.json", L"demoskin\\main.json"}) {
            const std::wstring target = m_folder.Path() + skin;
            CreateDirectoryW(target.substr(0, target.find_last_of(L'\\')).c_str(), nullptr);
            ASSERT_TRUE(CopyOneFile(bin + skin, target));
        }
        std::string line;
        // The popup window has no frame, so its rectangle is exactly these numbers: corner (200,
        // 150) and centre (600, 450). The positions expected in the tests follow from them.
        ASSERT_TRUE(m_game.Start(bin + L"talvane_fake_game.exe", L"200 150 800 600", &line));
        unsigned long pid = 0;
        long long hwnd = 0;
        ASSERT_EQ(2, sscanf(line.c_str(), "%lu %lld", &pid, &hwnd)) << line;
        // Shows that the line came from the process just started, so that ending m_game ends the
        // process whose id the shop is given.
        ASSERT_EQ(m_game.Id(), pid);
        m_gamePid = std::to_wstring(pid);
        m_gameWindow = reinterpret_cast<HWND>(static_cast<INT_PTR>(hwnd));
    }

    // Call it before the host starts. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void WriteSettings(const std::string& lines) {
        ASSERT_TRUE(WriteWholeFile(m_folder.Path() + L"Harnet.ini", "[Harnet]\r\n" + lines));
    }
    // The retcode selects the window: "0" the shop, other text the error window. The payload is a
    // marker word that the log is searched for later, and about:blank needs no network.
    std::wstring CommandLine(const std::wstring& retcode) {
        return L"|/retcode," + retcode + L"|/processid," + m_gamePid + L"|/mainhwnd," +
               std::to_wstring(reinterpret_cast<INT_PTR>(m_gameWindow)) +
               L"|/encryptstr,SECRETPAYLOAD%3D|/shopurl,about:blank?sign={signcode}";
    }
    // Joins all files of the log folder, so the text holds the lines of every host that a test has
    // started, not just the last one.
    std::string Log() {
        const std::wstring folder = m_folder.Path() + L"log\\";
        std::string text;
        for (const std::wstring& name : ListFiles(folder)) text += ReadWholeFile(folder + name);
        return text;
    }
    // The game's process id is part of the name, so a lookup does not find the shop of another
    // game.
    std::wstring ShopClass() const { return L"QVOrvShopWndClass-" + m_gamePid; }
    std::wstring ErrorClass() const { return L"QVOrvShopWndClassError-" + m_gamePid; }

    // Declared first and therefore destroyed last, after m_game has ended its process. Child
    // objects local to a test body are gone before either.
    TestFolder m_folder;
    std::wstring m_host;
    Child m_game;
    std::wstring m_gamePid;
    HWND m_gameWindow = nullptr;
};

TEST_F(ShopHostTest, ShopOpensOnceAndEndsOnTheCloseCommand) {
    WriteSettings("startx=-20\r\nstarty=30\r\nwindow_width=500\r\nwindow_height=400\r\n");
    Child shop;
    ASSERT_TRUE(shop.Start(m_host, CommandLine(L"0")));
    HWND window = WaitForWindow(ShopClass(), kStartTimeoutMs);
    ASSERT_NE(nullptr, window);
    const RECT rect = WindowRect(window);
    // The offsets from the settings count from the game window's corner: 200 - 20 = 180 across and
    // 150 + 30 = 180 down.
    EXPECT_EQ(180, rect.left);
    EXPECT_EQ(180, rect.top);
    EXPECT_EQ(500, rect.right - rect.left);
    EXPECT_EQ(400, rect.bottom - rect.top);
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, (L"QVValdrunShop-" + m_gamePid).c_str());
    EXPECT_NE(nullptr, mutex);
    // Closed at once, because an open handle here would keep the mutex alive even after the shop
    // has ended.
    if (mutex) CloseHandle(mutex);

    // A second start for the same game opens nothing and ends; the first shop stays.
    Child second;
    ASSERT_TRUE(second.Start(m_host, CommandLine(L"0")));
    // The test host returns only 0 to 3, so 99 cannot be mistaken for a real exit code.
    DWORD code = 99;
    ASSERT_TRUE(second.Wait(kStartTimeoutMs, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(window, FindWindowW(ShopClass().c_str(), nullptr));
    EXPECT_NE(std::string::npos, Log().find("LoadUIPluginsucess CheckProcessExist exist!!!"));

    // Malformed commands change nothing; "activeshop" centres on the game window.
    for (const std::string& text : {std::string("{\"closewindows\":true}"), std::string("{]"), std::string(50000, '{'),
                                    std::string("{\"closewindows\":{\"x\":1}}")}) {
        // Refused commands are answered too, so sending succeeds. Whether the text was acted on
        // shows only in the next check, which gives the shop 200 ms to end wrongly.
        EXPECT_TRUE(SendCommand(window, text));
        EXPECT_FALSE(shop.Wait(200));
    }
    EXPECT_TRUE(SendCommand(window, "{\"activeshop\":1}"));
    // Before the command the shop's centre was (430, 380), the game's is (600, 450), so the checks
    // hold only if the window really moved. The tolerance of 1 covers the rounding when sizes are
    // halved.
    const RECT game = WindowRect(m_gameWindow);
    const RECT centred = WindowRect(window);
    EXPECT_NEAR((game.left + game.right) / 2, (centred.left + centred.right) / 2, 1);
    EXPECT_NEAR((game.top + game.bottom) / 2, (centred.top + centred.bottom) / 2, 1);

    EXPECT_TRUE(SendCommand(window, "{\"closewindows\":1}"));
    ASSERT_TRUE(shop.Wait(kStartTimeoutMs, &code));
    EXPECT_EQ(0u, code);
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("IMMain message loop ended, code -1"));
    // The address is logged with its {signcode} placeholder still in place, while the payload from
    // the same command line must not appear anywhere in the log.
    EXPECT_NE(std::string::npos, log.find("CMainDlg::InitUrl SrcURL:about:blank?sign={signcode}"));
    EXPECT_EQ(std::string::npos, log.find("SECRETPAYLOAD")) << "the payload reached the log";
}

TEST_F(ShopHostTest, CentredShopEndsWhenTheGameEnds) {
    WriteSettings("window_center=1\r\nwindow_width=300\r\nwindow_height=200\r\n");
    Child shop;
    ASSERT_TRUE(shop.Start(m_host, CommandLine(L"0")));
    HWND window = WaitForWindow(ShopClass(), kStartTimeoutMs);
    ASSERT_NE(nullptr, window);
    const RECT game = WindowRect(m_gameWindow);
    const RECT rect = WindowRect(window);
    EXPECT_EQ(300, rect.right - rect.left);
    EXPECT_NEAR((game.left + game.right) / 2, (rect.left + rect.right) / 2, 1);
    EXPECT_NEAR((game.top + game.bottom) / 2, (rect.top + rect.bottom) / 2, 1);

    // The shop ends by itself, and it was the game-process watch that ended it.
    m_game.End();
    // No close command is sent in this test. A shop that ended for some other reason is told apart
    // by the log line with the game's process id.
    ASSERT_TRUE(shop.Wait(kStartTimeoutMs));
    EXPECT_NE(std::string::npos, Log().find("CMainDlg::OnTimer FindProcess " +
                                            std::string(m_gamePid.begin(), m_gamePid.end()) + " false "));
}

TEST_F(ShopHostTest, ErrorWindowReplacesAnOlderOneAndStartsNoBrowser) {
    Child older;
    ASSERT_TRUE(older.Start(m_host, CommandLine(L"-2")));
    HWND first = WaitForWindow(ErrorClass(), kStartTimeoutMs);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(nullptr, FindWindowW(ShopClass().c_str(), nullptr));

    Child newer;
    ASSERT_TRUE(newer.Start(m_host, CommandLine(L"00")));  // only "0" opens the shop
    DWORD code = 99;
    // Waiting for the older process first matters: both windows have the same class name, so the
    // lookup below could otherwise return the old window again.
    ASSERT_TRUE(older.Wait(kStartTimeoutMs, &code));
    EXPECT_EQ(0u, code);
    HWND second = WaitForWindow(ErrorClass(), kStartTimeoutMs);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(newer.Wait(0));

    EXPECT_TRUE(SendCommand(second, "{\"closewindows\":\"1\"}"));
    ASSERT_TRUE(newer.Wait(kStartTimeoutMs, &code));
    EXPECT_EQ(0u, code);
    // Neither error window took the shop's mutex nor started the browser runtime with its cache.
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, (L"QVValdrunShop-" + m_gamePid).c_str());
    EXPECT_EQ(nullptr, mutex);
    if (mutex) CloseHandle(mutex);
    // The call fails for a path that does not exist, which shows that no cache folder was made
    // beside the host.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((m_folder.Path() + L"cef_cache").c_str()));
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("LoadUIPluginCErrorTipDlg!!!"));
    // The window's creation line names its source file, not where it was built.
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(ERROR: CErrorTipDlg show  \[CErrorTipDlg::OnCreate \(ErrorTipDlg\.cpp: \d+\)\]\r?\n)")))
        << log;
}

TEST_F(ShopHostTest, HostileMessagesFromAnotherProcessLeaveTheWindowsWorking) {
    struct Case {
        const wchar_t* retcode;
        bool shopWindow;  // else the error window
    } cases[] = {{L"0", true}, {L"-1", false}};
    for (const Case& c : cases) {
        Child shop;
        ASSERT_TRUE(shop.Start(m_host, CommandLine(c.retcode)));
        HWND window = WaitForWindow(c.shopWindow ? ShopClass() : ErrorClass(), kStartTimeoutMs);
        ASSERT_NE(nullptr, window);
        const HostileSweepResult result = SweepHostileMessages(window);
        EXPECT_EQ(0, result.unanswered) << c.retcode;
        // An ASSERT, because the commands below need a living window to answer them.
        ASSERT_FALSE(shop.Wait(0)) << "the process ended under the sweep";
        EXPECT_TRUE(IsWindow(window));
        EXPECT_TRUE(SendCommand(window, "{\"activeshop\":1}"));
        EXPECT_TRUE(SendCommand(window, "{\"closewindows\":1}"));
        DWORD code = 99;
        ASSERT_TRUE(shop.Wait(kStartTimeoutMs, &code));
        // Code 0 also rules out 3, which the test host returns when an access violation was
        // raised, even one swallowed while a message was dispatched.
        EXPECT_EQ(0u, code) << c.retcode;
    }
}

TEST_F(ShopHostTest, MissingLayoutEndsTheStartWithFalse) {
    DeleteFileW((m_folder.Path() + L"framework\\NormalTipDlg.json").c_str());
    Child shop;
    ASSERT_TRUE(shop.Start(m_host, CommandLine(L"-1")));
    DWORD code = 99;
    ASSERT_TRUE(shop.Wait(kStartTimeoutMs, &code));
    // 1 means that IMMain ran and returned false. A plug-in that could not be loaded would give 2.
    EXPECT_EQ(1u, code);
    EXPECT_NE(std::string::npos, Log().find("IMMain no window, message loop not run"));
}

}  // namespace

namespace {

// The shop page of the bridge test: drags the window (starting with a synchronous call, which the bridge
// serves on its IPC thread), places the close button, ends the loading screen, then closes the shop.
const char kBridgePage[] =
    "<html><head><script src=\"jsbridge.js\"></script></head><body><div id=\"x\">shop</div><script>\n"
    "var shop = Bridge.require(\"ShopObject\");\n"
    "var answer = Bridge.invokeSync(\"ShopObject\", \"mouseDown\", {x: 100, y: 50});\n"
    "shop.mouseMove({x: 130, y: 40});\n"
    "shop.mouseUp({x: 130, y: 40});\n"
    "shop.changePos({pos_x: 10, pos_y: 8, width: 30, height: 20});\n"
    "shop.stopLoading(\"\");\n"
    "setTimeout(function () { shop.closeShop({}); }, 1500);\n"
    "</script></body></html>\n";

std::wstring FileUrl(const std::wstring& path) {
    std::wstring url = L"file:///" + path;
    for (wchar_t& c : url) {
        if (c == L'\\') c = L'/';
    }
    return url;
}

}  // namespace

TEST_F(ShopHostTest, PageDragsAndClosesTheShopThroughTheBridge) {
    CreateDirectoryW((m_folder.Path() + L"cefres").c_str(), nullptr);
    ASSERT_TRUE(CopyOneFile(TALVANE_BRIDGE_SCRIPT, m_folder.Path() + L"cefres\\NativeInterface.js"));
    const std::wstring page = m_folder.Path() + L"page.html";
    ASSERT_TRUE(WriteWholeFile(page, kBridgePage));
    const std::wstring commandLine = L"|/retcode,0|/processid," + m_gamePid + L"|/mainhwnd," +
                                     std::to_wstring(reinterpret_cast<INT_PTR>(m_gameWindow)) +
                                     L"|/encryptstr,abc|/shopurl," + FileUrl(page);
    Child shop;
    ASSERT_TRUE(shop.Start(m_host, commandLine));
    HWND window = WaitForWindow(ShopClass(), kStartTimeoutMs);
    ASSERT_NE(nullptr, window);
    const RECT start = WindowRect(window);
    // Without a settings file there is no offset, so the shop opens at the game window's corner.
    EXPECT_EQ(200, start.left);
    EXPECT_EQ(150, start.top);
    // mouseDown at (100, 50) and mouseMove to (130, 40) move the window 30 right and 10 up, before the page
    // closes the shop.
    RECT dragged = start;
    // Polls until the window has moved, has gone or the time is up. The page waits 1500 ms before
    // it closes the shop, which leaves many 20 ms rounds to see the new place.
    const DWORD end = GetTickCount() + kStartTimeoutMs;
    while (IsWindow(window) && dragged.left == start.left && static_cast<int>(end - GetTickCount()) > 0) {
        Sleep(20);
        // The window may have gone during the sleep. WindowRect would then return zeros, which
        // would replace the last real position and look like a move.
        if (IsWindow(window)) dragged = WindowRect(window);
    }
    EXPECT_EQ(230, dragged.left);
    EXPECT_EQ(140, dragged.top);

    DWORD code = 99;
    // The result is kept and the log read before the check, so that a failure message can show the
    // log.
    const bool ended = shop.Wait(kStartTimeoutMs, &code);
    const std::string log = Log();
    ASSERT_TRUE(ended) << log;
    EXPECT_EQ(0u, code);
    EXPECT_NE(std::string::npos, log.find("CMainDlg::OnCreateJsNativeObj js sucessful")) << log;
    EXPECT_NE(std::string::npos, log.find("CMainDlg::OnJsStopLoading js call OnJsStopLoading:")) << log;
    EXPECT_NE(std::string::npos, log.find("CMainDlg::OnJsCloseExe js call exit:")) << log;
    EXPECT_NE(std::string::npos, log.find("IMMain message loop ended, code -1")) << log;
}
