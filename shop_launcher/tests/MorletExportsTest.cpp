// Morlet.dll as a host client sees it: loaded by name from a folder that holds a probe "ShopClient\Shop.exe".
#include "PayloadDecoding.h"

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using StartShopFn = int(__cdecl*)(int, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                  const wchar_t*, int64_t, int64_t);
using ShopIdFn = int(__cdecl*)(const wchar_t*);

// Upper limit for one wait on the probe's event. A probe that starts ends the wait early, so only
// a failing run takes the full 20 seconds.
constexpr DWORD kProbeWaitMs = 20000;

// Gives null when the library lacks the name, which SetUp turns into a failed test. Fn has to
// carry the export's real signature and calling convention, because the cast checks neither.
template <typename Fn>
Fn ResolveExport(HMODULE library, const char* name) {
    // Through the generic function pointer type, which converts to any other without a warning.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// Keeps the trailing separator, so "C:\bin\t.exe" gives "C:\bin\" and callers append file names
// directly. Without a separator, npos + 1 wraps to 0 and the result is empty.
std::wstring ExeFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// Takes the bytes as UTF-16 just as the probe writes them, with no byte order mark or conversion.
// A missing file and an empty one both give an empty string.
std::wstring ReadWideFile(const std::wstring& path) {
    // The probe opens its files without sharing, so a read during its write would fail here and
    // look like an empty file. Callers therefore first wait for the event or for closeShop to
    // return.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring text;
    wchar_t buffer[4096];
    DWORD read = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop. The count is in
    // bytes, so a full buffer of 8192 bytes appends 4096 characters.
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read / sizeof(wchar_t));
    CloseHandle(file);
    return text;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Makes wide text printable in failure messages. It also serves the check on encryptstr: a
// character from 0x80 up becomes '?', which is outside the set allowed there and so cannot slip
// through.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}

// The probe's report, cut at its first newline. A Windows path cannot contain a newline, so the
// first one always ends the module path.
struct ProbeReport {
    std::wstring modulePath;
    std::wstring arguments;
};

// Fixture: a client folder with a copy of Morlet.dll and the probe as ShopClient\Shop.exe.
class MorletExportsTest : public ::testing::Test {
protected:
    // Runs once for the suite. Nothing is asserted here; a failed load or a missing export leaves
    // a null static, and SetUp reports it before each test.
    static void SetUpTestSuite() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps test runs going on at the same time out of each other's folders.
        s_folder = std::wstring(temp) + L"morlet_exports_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(s_folder.c_str(), nullptr);
        CreateDirectoryW((s_folder + L"ShopClient").c_str(), nullptr);
        const std::wstring bin = ExeFolder();
        CopyFileW((bin + L"Morlet.dll").c_str(), (s_folder + L"Morlet.dll").c_str(), FALSE);
        CopyFileW((bin + L"morlet_probe_shop.exe").c_str(), (s_folder + L"ShopClient\\Shop.exe").c_str(), FALSE);
        // The full path selects the copy in the temporary folder, next to the ShopClient folder
        // that holds the probe, and not the one beside the test program.
        s_library = LoadLibraryW((s_folder + L"Morlet.dll").c_str());
        if (s_library != nullptr) {
            s_startShop = ResolveExport<StartShopFn>(s_library, "startShop");
            s_closeShop = ResolveExport<ShopIdFn>(s_library, "closeShop");
            s_isShopOpen = ResolveExport<ShopIdFn>(s_library, "isShopOpen");
        }
    }

    // The library is freed first because Windows does not delete the file of a loaded DLL. Files
    // go before folders, since RemoveDirectoryW only removes an empty one.
    static void TearDownTestSuite() {
        if (s_library != nullptr) FreeLibrary(s_library);
        WIN32_FIND_DATAW found;
        for (const std::wstring& sub : {s_folder + L"ShopClient\\", s_folder}) {
            const HANDLE search = FindFirstFileW((sub + L"*").c_str(), &found);
            if (search == INVALID_HANDLE_VALUE) continue;
            do {
                // Skips ".", ".." and, in the outer folder, ShopClient itself, which is removed
                // below once it is empty.
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((sub + found.cFileName).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW((s_folder + L"ShopClient").c_str());
        RemoveDirectoryW(s_folder.c_str());
    }

    // A failed assertion here makes gtest skip the test body, so tests may call the three exports
    // without checking the pointers.
    void SetUp() override {
        ASSERT_NE(s_library, nullptr) << "Morlet.dll could not be loaded";
        ASSERT_TRUE(s_startShop && s_closeShop && s_isShopOpen) << "an export is missing";
        m_eventName = L"MorletProbe-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++s_sequence);
        // The event has to exist before a probe starts, because the probe only opens it by name.
        // It is manual-reset and stays signalled until ArmProbe resets it.
        m_done = CreateEventW(nullptr, TRUE, FALSE, m_eventName.c_str());
        ASSERT_NE(m_done, nullptr);
    }

    // Also runs after a failed SetUp, hence the null check. Clearing the window variable keeps a
    // later child process from opening a window unasked.
    void TearDown() override {
        if (m_done != nullptr) CloseHandle(m_done);
        SetEnvironmentVariableW(L"MORLET_PROBE_WINDOW", nullptr);
    }

    // Prepares the environment the started probe inherits; returns the path of its report.
    std::wstring ArmProbe(const wchar_t* window = nullptr) {
        // The test's number and the run's number make each path unique, as in "report-4-2", so a
        // report can be traced to the one call that caused it.
        const std::wstring out = s_folder + L"report-" + std::to_wstring(s_sequence) + L"-" + std::to_wstring(++m_runs);
        // These variables are set in the test process itself, so ArmProbe must come before
        // startShop; a child gets its copy of the environment when it is created.
        SetEnvironmentVariableW(L"MORLET_PROBE_OUT", out.c_str());
        SetEnvironmentVariableW(L"MORLET_PROBE_EVENT", m_eventName.c_str());
        // A null value deletes the variable, and the probe then reports and exits without a
        // window.
        SetEnvironmentVariableW(L"MORLET_PROBE_WINDOW", window);
        // A test may arm several probes on the same event. Without the reset, the signal of an
        // earlier run would end the next wait at once.
        ResetEvent(m_done);
        return out;
    }

    // The probe closes its report before it sets the event, so the file is complete once the wait
    // succeeds. Returns false on a timeout or a missing or malformed report, and then leaves the
    // output untouched.
    bool WaitForProbe(const std::wstring& out, ProbeReport& report) {
        if (WaitForSingleObject(m_done, kProbeWaitMs) != WAIT_OBJECT_0) return false;
        const std::wstring text = ReadWideFile(out);
        const size_t newline = text.find(L'\n');
        if (newline == std::wstring::npos) return false;
        report.modulePath = text.substr(0, newline);
        report.arguments = text.substr(newline + 1);
        return true;
    }

    static std::wstring OwnPid() { return std::to_wstring(GetCurrentProcessId()); }

    // Ends with a backslash, so file names are appended without one.
    static std::wstring s_folder;
    static HMODULE s_library;
    static StartShopFn s_startShop;
    static ShopIdFn s_closeShop;
    static ShopIdFn s_isShopOpen;
    static int s_sequence;
    std::wstring m_eventName;
    HANDLE m_done = nullptr;
    // Starts at 0 for each test, because gtest builds a new fixture object every time; s_sequence
    // keeps counting through the suite.
    int m_runs = 0;
};

std::wstring MorletExportsTest::s_folder;
HMODULE MorletExportsTest::s_library = nullptr;
StartShopFn MorletExportsTest::s_startShop = nullptr;
ShopIdFn MorletExportsTest::s_closeShop = nullptr;
ShopIdFn MorletExportsTest::s_isShopOpen = nullptr;
int MorletExportsTest::s_sequence = 0;

// A window of the test process stands for the game window.
class GameWindow {
public:
    // Uses the system's STATIC class, so nothing needs registering, and the window stays hidden
    // because WS_VISIBLE is not set.
    GameWindow() {
        m_window =
            CreateWindowExW(0, L"STATIC", L"game", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    // A window can only be destroyed by the thread that created it, so a GameWindow has to live
    // and die on one thread.
    ~GameWindow() {
        if (m_window) DestroyWindow(m_window);
    }
    // The handle in plain decimal digits, the form startShop takes; the refusal test shows that
    // "0x1F" is turned down.
    std::wstring Text() const { return std::to_wstring(reinterpret_cast<uintptr_t>(m_window)); }

private:
    HWND m_window = nullptr;
};

// The host client ships Morlet alone: it may import nothing but Windows system libraries and the C run time.
TEST_F(MorletExportsTest, ImportsOnlySystemLibraries) {
    // The handle of a loaded module is its base address, so the relative addresses in the headers
    // can be added to it directly.
    const BYTE* base = reinterpret_cast<const BYTE*>(s_library);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(directory.VirtualAddress, 0u);
    const char* const allowed[] = {"kernel32.dll", "user32.dll",   "shell32.dll",
                                   "iphlpapi.dll", "advapi32.dll", "msvcrt.dll"};
    int count = 0;
    for (const IMAGE_IMPORT_DESCRIPTOR* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         entry->Name != 0; ++entry, ++count) {
        const std::string name = reinterpret_cast<const char*>(base + entry->Name);
        // Accepts a name such as "api-ms-win-crt-runtime-l1-1-0.dll" by its first 11 characters.
        // The comparison below ignores case, so "KERNEL32.dll" matches as well.
        bool known = name.compare(0, 11, "api-ms-win-") == 0;  // the universal C run time's API sets
        for (const char* a : allowed) known = known || lstrcmpiA(name.c_str(), a) == 0;
        EXPECT_TRUE(known) << name;
    }
    // Without this, a walk that found no entry would pass without having checked anything.
    EXPECT_GT(count, 0);
}

TEST_F(MorletExportsTest, StartsShopFromItsOwnFolderWithTheCommandLine) {
    GameWindow game;
    const std::wstring out = ArmProbe();
    // The non-zero return code -3 makes the launcher send an empty encryptstr, even though the
    // token, role, key and balance are all given.
    ASSERT_EQ(s_startShop(-3, OwnPid().c_str(), game.Text().c_str(), L"tok", L"role", L"key", L"100", 1, 2), 1);
    ProbeReport report;
    ASSERT_TRUE(WaitForProbe(out, report)) << "Shop was not started";
    // Compares without regard to case, as Windows does with paths.
    EXPECT_EQ(
        CompareStringOrdinal(report.modulePath.c_str(), -1, (s_folder + L"ShopClient\\Shop.exe").c_str(), -1, TRUE),
        CSTR_EQUAL)
        << Narrow(report.modulePath);
    EXPECT_EQ(report.arguments,
              L"|/retcode,-3|/processid," + OwnPid() + L"|/mainhwnd," + game.Text() + L"|/encryptstr,");
}

TEST_F(MorletExportsTest, SignedPayloadReachesShop) {
    GameWindow game;
    // Mixes a two-byte and a three-byte UTF-8 character with quotes and a backslash, so that both
    // the encoding and the JSON escaping are put to the test.
    const std::wstring role = L"Zo\u00EB \"the\" \\ \u4E2D";
    const std::wstring key = L"s\u00E9cret";
    const std::wstring token = std::wstring(3000, L't');  // long, yet well within a command line
    const std::wstring out = ArmProbe();
    ASSERT_EQ(s_startShop(0, OwnPid().c_str(), game.Text().c_str(), token.c_str(), role.c_str(), key.c_str(), L"-1",
                          1700000000100LL, 1700000000000LL),
              1);
    ProbeReport report;
    ASSERT_TRUE(WaitForProbe(out, report));
    const std::wstring prefix = L"|/retcode,0|/processid," + OwnPid() + L"|/mainhwnd," + game.Text() + L"|/encryptstr,";
    ASSERT_EQ(report.arguments.compare(0, prefix.size(), prefix), 0) << Narrow(report.arguments.substr(0, 200));
    const std::string encryptstr = Narrow(report.arguments.substr(prefix.size()));
    // The plus, slash and equals signs of base64 must arrive as %2B, %2F and %3D, so only letters,
    // digits and percent signs may remain.
    ASSERT_EQ(encryptstr.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%"),
              std::string::npos);

    const std::string json = morlet_test::DecodeEncryptstr(encryptstr);
    Json::Value value;
    ASSERT_TRUE(morlet_test::ParseJson(json, value)) << json.substr(0, 200);
    // The balance "-1" appears as its unsigned 32-bit value, 4294967295. Comparing the raw text
    // also proves that balance is the first key, which the parsed value could not show.
    EXPECT_EQ(json.compare(0, 22, "{\"balance\":4294967295,"), 0);
    EXPECT_EQ(value["token"].asString(), std::string(3000, 't'));
    EXPECT_EQ(value["role_name"].asString(), "Zo\xC3\xAB \"the\" \\ \xE4\xB8\xAD");
    // The nonce begins with the last argument of startShop and a colon: 13 digits and 1 character
    // make the 14 compared.
    EXPECT_EQ(value["nonce"].asString().compare(0, 14, "1700000000000:"), 0);
    // The signed text is nonce, balance, client_ip and role_name joined without separators. Nonce
    // and address are taken from the payload, as the test does not know them beforehand.
    const std::string message =
        value["nonce"].asString() + "4294967295" + value["client_ip"].asString() + value["role_name"].asString();
    // The key is signed as UTF-8. Its literal is split because 'c' is a hex digit and would
    // otherwise be read as part of the escape \xA9.
    const std::string mac = morlet_test::SystemHmacSha256(message,
                                                          "s\xC3\xA9"
                                                          "cret");
    ASSERT_EQ(mac.size(), 32u);
    std::string expectedSign;
    {
        // Base64 by the system as well, so nothing of the launcher's own code checks itself.
        DWORD length = 0;
        // The first call only asks for the size, which includes the terminating NUL: 44 characters
        // for 32 bytes, plus 1. Assigning from c_str() below drops that NUL again.
        CryptBinaryToStringA(reinterpret_cast<const BYTE*>(mac.data()), 32, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF,
                             nullptr, &length);
        std::string buffer(length, '\0');
        CryptBinaryToStringA(reinterpret_cast<const BYTE*>(mac.data()), 32, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF,
                             &buffer[0], &length);
        expectedSign = buffer.c_str();
    }
    EXPECT_EQ(value["pay_sign"].asString(), expectedSign);
}

TEST_F(MorletExportsTest, RefusesMissingOrMalformedArgumentsAndStartsNothing) {
    const std::wstring pid = OwnPid();
    // Windows limits a command line to 32,767 characters, so 40000 are too many even before base64
    // makes the payload longer.
    const std::wstring hugeToken(40000, L'x');  // Shop's command line could not hold it
    struct Case {
        const char* name;
        const wchar_t* processId;
        const wchar_t* mainHwnd;
        const wchar_t* token;
        const wchar_t* roleName;
        const wchar_t* signKey;
        const wchar_t* balance;
    } cases[] = {
        {"null process id", nullptr, L"918", L"t", L"r", L"k", L"1"},
        {"empty process id", L"", L"918", L"t", L"r", L"k", L"1"},
        {"null window", pid.c_str(), nullptr, L"t", L"r", L"k", L"1"},
        {"empty token", pid.c_str(), L"918", L"", L"r", L"k", L"1"},
        {"null role name", pid.c_str(), L"918", L"t", nullptr, L"k", L"1"},
        {"empty signing key", pid.c_str(), L"918", L"t", L"r", L"", L"1"},
        {"empty balance", pid.c_str(), L"918", L"t", L"r", L"k", L""},
        {"null balance", pid.c_str(), L"918", L"t", L"r", L"k", nullptr},
        {"extra key in process id", L"12|/shopurl,http://elsewhere", L"918", L"t", L"r", L"k", L"1"},
        {"extra key in window", pid.c_str(), L"918|/shopurl,http://elsewhere", L"t", L"r", L"k", L"1"},
        {"hex window", pid.c_str(), L"0x1F", L"t", L"r", L"k", L"1"},
        {"eleven digits", L"12345678901", L"918", L"t", L"r", L"k", L"1"},
        {"oversized payload", pid.c_str(), L"918", hugeToken.c_str(), L"r", L"k", L"1"},
    };
    std::vector<std::wstring> reports;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refused call gets a report path of its own, so a probe started by mistake would
        // leave a file that the final loop ties to that call.
        reports.push_back(ArmProbe());
        EXPECT_EQ(s_startShop(0, c.processId, c.mainHwnd, c.token, c.roleName, c.signKey, c.balance, 10, 1), 0);
    }
    // A valid start afterwards runs to its end; none of the refused calls left a report behind.
    const std::wstring out = ArmProbe();
    ASSERT_EQ(s_startShop(0, pid.c_str(), L"918", L"t", L"r", L"k", L"1", 1, 2), 1);
    ProbeReport report;
    ASSERT_TRUE(WaitForProbe(out, report));
    for (const std::wstring& path : reports) EXPECT_FALSE(FileExists(path)) << Narrow(path);
}

// The probe names its window class after the process id in its arguments, so passing the test's
// own id ties the windows to this run. Both window kinds must be found and closed.
TEST_F(MorletExportsTest, IsShopOpenFollowsTheShopWindowsAndCloseShopClosesThem) {
    EXPECT_EQ(s_isShopOpen(nullptr), 0);
    EXPECT_EQ(s_isShopOpen(L""), 0);
    EXPECT_EQ(s_closeShop(nullptr), 0);
    EXPECT_EQ(s_closeShop(L""), 0);
    for (const wchar_t* kind : {L"shop", L"error"}) {
        SCOPED_TRACE(Narrow(kind));
        // On the second pass this also shows that the first pass left no window behind.
        EXPECT_EQ(s_isShopOpen(OwnPid().c_str()), 0);
        EXPECT_EQ(s_closeShop(OwnPid().c_str()), 1);  // nothing to close

        const std::wstring out = ArmProbe(kind);
        ASSERT_EQ(
            s_startShop(kind == std::wstring(L"shop") ? 0 : 5, OwnPid().c_str(), L"918", L"t", L"r", L"k", L"1", 0, 0),
            1);
        ProbeReport report;
        ASSERT_TRUE(WaitForProbe(out, report)) << "the probe window did not come up";
        // No polling is needed, because the probe creates its window before it writes the report
        // and sets the event.
        EXPECT_EQ(s_isShopOpen(OwnPid().c_str()), 1);

        EXPECT_EQ(s_closeShop(OwnPid().c_str()), 1);
        // The command is delivered synchronously: the window has handled it when closeShop returns.
        EXPECT_EQ(ReadWideFile(out + L".close"), L"id=40300 wparam=0 size=18 text={\"closewindows\":1}");
        // Holds at once, since the probe destroys its window inside the message handler, before
        // the sender gets its answer.
        EXPECT_EQ(s_isShopOpen(OwnPid().c_str()), 0);
    }
}

TEST_F(MorletExportsTest, CloseShopGivesUpOnAWindowThatDoesNotAnswer) {
    // The same class name the probe would register for this process, so the launcher takes the
    // window below for the shop's.
    const std::wstring className = L"QVOrvShopWndClass-" + OwnPid();
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Messages sent from another thread are handled only when the window's own thread pumps, so a
    // blocked thread makes a hung window. The lambda captures locals by reference and must be
    // joined before they go.
    std::thread hung([&] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className.c_str();
        RegisterClassW(&windowClass);
        HWND window = CreateWindowExW(0, className.c_str(), L"hung", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        SetEvent(ready);
        WaitForSingleObject(release, 60000);  // never pumps messages meanwhile
        // Only the creating thread may destroy the window, and the class cannot be unregistered
        // while a window of it exists.
        DestroyWindow(window);
        UnregisterClassW(className.c_str(), GetModuleHandleW(nullptr));
    });
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(s_isShopOpen(OwnPid().c_str()), 1);

    const auto start = std::chrono::steady_clock::now();
    // The result is 1 although the window never handled the command, so 1 does not prove that the
    // shop was closed.
    EXPECT_EQ(s_closeShop(OwnPid().c_str()), 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The thread stays blocked for up to 60 seconds, so a closeShop that waited for an answer
    // would go far beyond this limit.
    EXPECT_LT(elapsed, std::chrono::seconds(15));

    // Has to come before join, which would otherwise sit out the rest of the 60 seconds.
    SetEvent(release);
    hung.join();
    CloseHandle(ready);
    CloseHandle(release);
}

}  // namespace
