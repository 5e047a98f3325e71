// Runs Shop from a scratch installation: <folder>\ShopClient\Shop.exe with a stand-in plug-in as
// <folder>\chrome\Talvane.dll, as the program expects it.
#include <windows.h>

#include <dbghelp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ErrorText.h"
#include "TestFolder.h"
#include "WideFormat.h"

namespace {

const DWORD kShopTimeoutMs = 60000;
// A crashed shop ends within this time after its dump is written.
const ULONGLONG kCrashEndMs = 30000;
// A shop that crashes inside its dump handler ends within this time after that crash: nothing is left to wait
// for (the handler waits up to a minute only for a dump another thread writes).
const DWORD kSecondCrashEndMs = 10000;

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

// One scratch installation of Shop with the given plug-in file (none when empty).
class ShopInstallation {
public:
    explicit ShopInstallation(const std::wstring& pluginFile) : m_root(L"shop") {
        const std::wstring bin = TestProgramFolder();
        CreateDirectoryW(ClientFolder().c_str(), nullptr);
        CreateDirectoryW(PluginFolder().c_str(), nullptr);
        m_ok = CopyOneFile(bin + L"Shop.exe", ClientFolder() + L"Shop.exe");
        CopyOneFile(bin + L"Orvane.dll", ClientFolder() + L"Orvane.dll");
        if (!pluginFile.empty()) m_ok = m_ok && CopyOneFile(bin + pluginFile, PluginFolder() + L"Talvane.dll");
    }
    bool Ready() const { return m_ok; }
    std::wstring ClientFolder() const { return m_root.Path() + L"ShopClient\\"; }
    std::wstring PluginFolder() const { return m_root.Path() + L"chrome\\"; }
    std::wstring DumpFolder() const { return ClientFolder() + L"Dump\\"; }
    std::string Log() const { return ReadWholeFile(ClientFolder() + L"log\\" + TodaysLogName()); }
    bool HasLog() const {
        return GetFileAttributesW((ClientFolder() + L"log\\" + TodaysLogName()).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    ChildResult Run(const std::wstring& arguments, void (*onStarted)(DWORD, void*) = nullptr, void* context = nullptr,
                    int showCommand = -1) const {
        return RunChild(ClientFolder() + L"Shop.exe", arguments, kShopTimeoutMs, onStarted, context, showCommand);
    }

private:
    TestFolder m_root;
    bool m_ok = false;
};

TEST(ShopHostTest, RunsThePluginFromTheChromeFolderWithItsOwnArguments) {
    ShopInstallation shop(L"shop_probe_plugin.dll");
    ASSERT_TRUE(shop.Ready());
    const std::wstring arguments = L"|/retcode,0|/processid,42|/mainhwnd,0|/encryptstr,abc%3D|/probe,record";
    const ChildResult run = shop.Run(arguments, nullptr, nullptr, SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);

    const std::string probe = ReadWholeFile(shop.PluginFolder() + L"probe.txt");
    const std::wstring record(reinterpret_cast<const wchar_t*>(probe.data()), probe.size() / sizeof(wchar_t));
    const std::wstring expectedFolder = shop.PluginFolder().substr(0, shop.PluginFolder().size() - 1);
    const std::wstring expected =
        arguments + L"\n" + expectedFolder + L"\n" + std::to_wstring(SW_SHOWMINNOACTIVE) + L"\ninstance";
    EXPECT_EQ(0, _wcsicmp(expected.c_str(), record.c_str())) << Narrow(record);

    // The log is set up beside Shop; with both values present nothing is written to it.
    EXPECT_TRUE(shop.HasLog());
    EXPECT_EQ("", shop.Log());
    EXPECT_TRUE(ListFiles(shop.DumpFolder()).empty());
}

// Runs Shop with this test as its debugger and holds every thread Shop starts before the plug-in is loaded
// (its dump writer thread above all) before that thread's first instruction, for kHoldMs at most. Shop
// must not load the plug-in while one is held: a thread that has not begun yet still has to go through
// the loader (its thread attach) when a crash in the plug-in may already hold the locks it needs there.
class HeldThreadsRun {
public:
    static const DWORD kHoldMs = 3000;

    // False when Shop could not be run under the debugger or did not end within kShopTimeoutMs.
    bool Run(const std::wstring& program, const std::wstring& arguments) {
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                            nullptr, &startup, &process))
            return false;
        const ULONGLONG deadline = GetTickCount64() + kShopTimeoutMs;
        bool ended = false;
        while (!ended) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) break;
            ReleaseHeldThreads(now);
            DWORD wait = DWORD(deadline - now);
            for (const HeldThread& held : m_held) wait = std::min<DWORD>(wait, DWORD(held.releaseAt - now));
            DEBUG_EVENT event = {};
            if (!WaitForDebugEvent(&event, wait)) continue;
            DWORD status = DBG_CONTINUE;
            switch (event.dwDebugEventCode) {
                case CREATE_PROCESS_DEBUG_EVENT:
                    if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                    break;
                case CREATE_THREAD_DEBUG_EVENT:
                    if (!m_pluginLoaded && SuspendThread(event.u.CreateThread.hThread) != DWORD(-1))
                        m_held.push_back({event.u.CreateThread.hThread, GetTickCount64() + kHoldMs});
                    break;
                case LOAD_DLL_DEBUG_EVENT:
                    if (IsPlugin(event.u.LoadDll.hFile)) {
                        m_pluginLoaded = true;
                        m_heldAtPluginLoad = m_held.size();
                        ReleaseHeldThreads(ULLONG_MAX);
                    }
                    if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                    break;
                case EXCEPTION_DEBUG_EVENT:
                    // The loader's breakpoint for a debugger is ours; every other exception is the program's.
                    if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                        status = DBG_EXCEPTION_NOT_HANDLED;
                    break;
                case EXIT_PROCESS_DEBUG_EVENT:
                    ended = true;
                    m_exitCode = event.u.ExitProcess.dwExitCode;
                    break;
            }
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        }
        if (!ended) {
            ReleaseHeldThreads(ULLONG_MAX);
            TerminateProcess(process.hProcess, 99);
            DebugActiveProcessStop(process.dwProcessId);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return ended;
    }

    bool PluginLoaded() const { return m_pluginLoaded; }
    size_t HeldAtPluginLoad() const { return m_heldAtPluginLoad; }
    DWORD ExitCode() const { return m_exitCode; }

private:
    struct HeldThread {
        HANDLE thread;  // the debug event's handle, closed by the system
        ULONGLONG releaseAt;
    };

    static bool IsPlugin(HANDLE file) {
        static const wchar_t kPluginName[] = L"\\Talvane.dll";
        const size_t nameLength = wcslen(kPluginName);
        wchar_t path[MAX_PATH * 2] = {};
        if (!file || !GetFinalPathNameByHandleW(file, path, MAX_PATH * 2, 0)) return false;
        const size_t length = wcslen(path);
        return length >= nameLength && _wcsicmp(path + length - nameLength, kPluginName) == 0;
    }

    void ReleaseHeldThreads(ULONGLONG now) {
        for (size_t i = 0; i < m_held.size();) {
            if (m_held[i].releaseAt > now) {
                ++i;
                continue;
            }
            ResumeThread(m_held[i].thread);
            m_held.erase(m_held.begin() + i);
        }
    }

    std::vector<HeldThread> m_held;
    bool m_pluginLoaded = false;
    size_t m_heldAtPluginLoad = 0;
    DWORD m_exitCode = 0;
};

TEST(ShopHostTest, DumpWriterThreadRunsBeforeThePluginLoads) {
    ShopInstallation shop(L"shop_probe_plugin.dll");
    ASSERT_TRUE(shop.Ready());
    HeldThreadsRun run;
    ASSERT_TRUE(run.Run(shop.ClientFolder() + L"Shop.exe", L"|/processid,5|/encryptstr,x|/probe,record"));
    EXPECT_EQ(0u, run.ExitCode());
    ASSERT_TRUE(run.PluginLoaded());
    EXPECT_EQ(0u, run.HeldAtPluginLoad()) << "the plug-in was loaded while a thread of Shop had not begun yet";
}

// How the run fails and what Shop does about it.
struct FailureCase {
    const char* name;
    const wchar_t* plugin;  // file copied as the plug-in, empty for none
    const wchar_t* arguments;
    bool messageBox;      // the "Tip" box about the failed load
    const char* endLine;  // the last log line after the U+25CF mark, as a pattern
};

const char kLoadFailedLine[] = " IM WinMain\\.+end\\.\\.\\. load corvath failed\\.\\.\\.";

const FailureCase kFailureCases[] = {
    {"plugin_missing", L"", L"|/processid,77", true, kLoadFailedLine},
    {"plugin_without_entry", L"shop_probe_without_entry.dll", L"|/processid,77", false, kLoadFailedLine},
    // The plug-in loaded and ran: its failure is not blamed on the load.
    {"entry_fails", L"shop_probe_plugin.dll", L"|/processid,77|/probe,fail", false,
     " IM WinMain\\.+end\\.\\.\\. IMMain failed, no shop window\\.\\.\\."},
};

// Watches the child's windows for the "Tip" box, keeps its text and closes it.
struct TipBoxWatch {
    DWORD processId = 0;
    std::atomic<bool> stop{false};
    std::wstring text;
    bool seen = false;
    std::thread watcher;

    static void Start(DWORD processId, void* context) {
        auto* watch = static_cast<TipBoxWatch*>(context);
        watch->processId = processId;
        watch->watcher = std::thread([watch] { watch->Watch(); });
    }

    void Watch() {
        for (int tries = 0; tries < 600 && !stop; ++tries) {
            HWND box = FindBox();
            if (box) {
                wchar_t buffer[2048] = {};
                GetDlgItemTextW(box, 0xFFFF, buffer, 2048);
                text = buffer;
                seen = true;
                PostMessageW(box, WM_CLOSE, 0, 0);
                return;
            }
            Sleep(50);
        }
    }

    struct Search {
        DWORD processId;
        HWND found;
    };

    static BOOL CALLBACK MatchTipBox(HWND window, LPARAM context) {
        auto* search = reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t title[64] = {};
        GetWindowTextW(window, title, 64);
        if (owner == search->processId && std::wstring(title) == L"Tip") {
            search->found = window;
            return FALSE;
        }
        return TRUE;
    }

    HWND FindBox() const {
        Search search = {processId, nullptr};
        EnumWindows(MatchTipBox, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    ~TipBoxWatch() {
        stop = true;
        if (watcher.joinable()) watcher.join();
    }
};

class ShopHostFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ShopHostFailureTest, EndsWithAFailureCodeAndLogsIt) {
    const FailureCase& c = GetParam();
    ShopInstallation shop(c.plugin);
    ASSERT_TRUE(shop.Ready());
    TipBoxWatch watch;
    const ChildResult run = shop.Run(c.arguments, &TipBoxWatch::Start, &watch);
    watch.stop = true;
    if (watch.watcher.joinable()) watch.watcher.join();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);

    EXPECT_EQ(c.messageBox, watch.seen);
    if (c.messageBox) {
        const std::wstring expected = FormatWide(L"Failed to load library Corvath.dll, Error Msg: %ls.",
                                                 ErrorCodeText(ERROR_MOD_NOT_FOUND).c_str());
        EXPECT_EQ(expected, watch.text) << Narrow(watch.text);
    }

    const std::string log = shop.Log();
    const std::string line = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} ERROR: )";
    EXPECT_TRUE(std::regex_match(log, std::regex("^" + line + "wWinMain processid or strEncrpty no exist!!!\r?\n" +
                                                 line + "\xE2\x97\x8F" + c.endLine + "\r?\n$")))
        << log;
}

INSTANTIATE_TEST_SUITE_P(Failures, ShopHostFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

// A crash of the plug-in and the dump it must leave.
struct CrashCase {
    const char* name;
    const wchar_t* mode;
    DWORD exceptionCode;
};

const CrashCase kCrashCases[] = {
    // The plug-in installs its own filter first: the shop's stays in place all the same.
    {"null_pointer_after_own_filter", L"null", EXCEPTION_ACCESS_VIOLATION},
    {"stack_overflow", L"overflow", EXCEPTION_STACK_OVERFLOW},
    {"two_threads", L"twothreads", EXCEPTION_ACCESS_VIOLATION},
    // Writing the dump needs the heap and the loader: a thread holding either lock when it crashes must
    // not keep the dump from being written nor the shop from ending.
    {"process_heap_locked", L"heaplocked", EXCEPTION_ACCESS_VIOLATION},
    {"loader_locked", L"loaderlocked", EXCEPTION_ACCESS_VIOLATION},
    // Too little stack left to write the dump on the crashing thread (it needs about 31 KB): with 24 KB the
    // file stayed empty, and with 48 KB there is no margin for another dbghelp.
    {"stack_24k_left", L"stackleft24", EXCEPTION_ACCESS_VIOLATION},
    {"stack_48k_left", L"stackleft48", EXCEPTION_ACCESS_VIOLATION},
};

ULONGLONG FileTimeMs(const FILETIME& time) {
    return ((ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 10000;
}

struct DumpSummary {
    bool valid = false;  // "MDMP" and every stream inside the file
    bool hasException = false;
    DWORD threadId = 0;
    DWORD exceptionCode = 0;
};

DumpSummary ReadDump(const std::string& bytes) {
    DumpSummary summary;
    if (bytes.size() < sizeof(MINIDUMP_HEADER)) return summary;
    MINIDUMP_HEADER header;
    memcpy(&header, bytes.data(), sizeof header);
    if (header.Signature != 0x504D444Du /* "MDMP" */) return summary;
    const size_t directoryEnd =
        size_t(header.StreamDirectoryRva) + size_t(header.NumberOfStreams) * sizeof(MINIDUMP_DIRECTORY);
    if (header.NumberOfStreams == 0 || directoryEnd > bytes.size()) return summary;
    summary.valid = true;
    for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
        MINIDUMP_DIRECTORY entry;
        memcpy(&entry, bytes.data() + header.StreamDirectoryRva + i * sizeof entry, sizeof entry);
        if (size_t(entry.Location.Rva) + entry.Location.DataSize > bytes.size()) summary.valid = false;
        if (entry.StreamType == ExceptionStream && entry.Location.DataSize >= sizeof(MINIDUMP_EXCEPTION_STREAM) &&
            size_t(entry.Location.Rva) + sizeof(MINIDUMP_EXCEPTION_STREAM) <= bytes.size()) {
            MINIDUMP_EXCEPTION_STREAM exception;
            memcpy(&exception, bytes.data() + entry.Location.Rva, sizeof exception);
            summary.hasException = true;
            summary.threadId = exception.ThreadId;
            summary.exceptionCode = exception.ExceptionRecord.ExceptionCode;
        }
    }
    return summary;
}

time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm local = {};
    local.tm_year = year - 1900, local.tm_mon = month - 1, local.tm_mday = day;
    local.tm_hour = hour, local.tm_min = minute, local.tm_sec = second, local.tm_isdst = -1;
    return std::mktime(&local);
}

// What the dump folder held at `at`: each file's size and how long before `at` it was last written.
std::string DumpFolderState(ShopInstallation& shop, const FILETIME& at) {
    std::string state;
    for (const std::wstring& name : ListFiles(shop.DumpFolder())) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (!GetFileAttributesExW((shop.DumpFolder() + name).c_str(), GetFileExInfoStandard, &data)) continue;
        state += " " + Narrow(name) + " (" + std::to_string(data.nFileSizeLow) + " bytes, last written " +
                 std::to_string(FileTimeMs(at) - FileTimeMs(data.ftLastWriteTime)) + " ms before)";
    }
    return state.empty() ? " empty" : state;
}

class ShopHostCrashTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(ShopHostCrashTest, LeavesExactlyOneCompleteDumpNamedAtStartUp) {
    const CrashCase& c = GetParam();
    ShopInstallation shop(L"shop_probe_plugin.dll");
    ASSERT_TRUE(shop.Ready());
    const time_t before = std::time(nullptr);
    const ChildResult run = shop.Run(std::wstring(L"|/processid,5|/encryptstr,x|/probe,") + c.mode);
    FILETIME endedAt;
    GetSystemTimeAsFileTime(&endedAt);
    const time_t after = std::time(nullptr);
    ASSERT_TRUE(run.finished) << "the shop was still running; its dump folder then: " << DumpFolderState(shop, endedAt);

    const std::vector<std::wstring> dumps = ListFiles(shop.DumpFolder());
    ASSERT_EQ(1u, dumps.size());
    std::smatch parts;
    const std::string name = Narrow(dumps[0]);
    ASSERT_TRUE(std::regex_match(
        name, parts, std::regex(R"(^core\.(\d{4})_(\d{2})_(\d{2})_(\d{2})\.(\d{2})\.(\d{2})\.P(\d+)\.\.dmp$)")))
        << name;
    EXPECT_EQ(std::to_string(run.processId), parts[7].str());
    const time_t named = LocalSeconds(std::stoi(parts[1]), std::stoi(parts[2]), std::stoi(parts[3]),
                                      std::stoi(parts[4]), std::stoi(parts[5]), std::stoi(parts[6]));
    EXPECT_LE(before - 1, named);
    EXPECT_GE(after + 1, named);

    // Once its dump is written the shop ends: nothing is left waiting for a writer that cannot go on.
    WIN32_FILE_ATTRIBUTE_DATA written = {};
    ASSERT_TRUE(GetFileAttributesExW((shop.DumpFolder() + dumps[0]).c_str(), GetFileExInfoStandard, &written));
    EXPECT_LT(FileTimeMs(endedAt) - FileTimeMs(written.ftLastWriteTime), kCrashEndMs)
        << "the shop ended this long after its dump was last written";

    const DumpSummary dump = ReadDump(ReadWholeFile(shop.DumpFolder() + dumps[0]));
    EXPECT_TRUE(dump.valid);
    ASSERT_TRUE(dump.hasException);
    EXPECT_EQ(c.exceptionCode, dump.exceptionCode);
    if (std::wstring(c.mode) == L"twothreads") {
        const std::string ids = ReadWholeFile(shop.PluginFolder() + L"crash_threads.txt");
        const std::wstring text(reinterpret_cast<const wchar_t*>(ids.data()), ids.size() / sizeof(wchar_t));
        const std::wstring first = text.substr(0, text.find(L'\n')), second = text.substr(text.find(L'\n') + 1);
        EXPECT_TRUE(std::to_wstring(dump.threadId) == first || std::to_wstring(dump.threadId) == second)
            << dump.threadId << " not in " << Narrow(text);
    }
    // The plug-in's own filter never ran: the shop's stays in place.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((shop.PluginFolder() + L"own_filter_ran.txt").c_str()));
}

// Watches a shop from its start for its second crash (the probe's event) and gives it kSecondCrashEndMs from there
// to end; ends it when it is still running then. Test thread, inside ShopInstallation::Run.
struct SecondCrashWatch {
    bool crashedAgain = false;  // the probe set its event before the shop ended
    bool endedInTime = false;   // and the shop ended within kSecondCrashEndMs after it

    static void Watch(DWORD processId, void* context) { static_cast<SecondCrashWatch*>(context)->WatchShop(processId); }

    void WatchShop(DWORD processId) {
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId);
        const std::wstring name = L"ShopProbeCrashedAgain" + std::to_wstring(processId);
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        if (!process || !event) {
            if (process) CloseHandle(process);
            if (event) CloseHandle(event);
            return;
        }
        HANDLE waits[2] = {process, event};
        // The shop ended first: it crashed again only if the event was set before.
        const DWORD first = WaitForMultipleObjects(2, waits, FALSE, kShopTimeoutMs);
        crashedAgain = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        if (first == WAIT_OBJECT_0 + 1) {
            endedInTime = WaitForSingleObject(process, kSecondCrashEndMs) == WAIT_OBJECT_0;
            if (!endedInTime) TerminateProcess(process, 99);
        } else {
            endedInTime = first == WAIT_OBJECT_0;
        }
        CloseHandle(event);
        CloseHandle(process);
    }
};

TEST(ShopHostTest, ACrashWhileTheDumpIsWrittenOnTheSameThreadEndsTheShopAtOnce) {
    // The second crash comes from inside the dump handler on the thread writing the dump: waiting there
    // for that dump to be complete kept the shop alive for a minute.
    ShopInstallation shop(L"shop_probe_plugin.dll");
    ASSERT_TRUE(shop.Ready());
    SecondCrashWatch watch;
    const ChildResult run =
        shop.Run(L"|/processid,5|/encryptstr,x|/probe,crashwhilewriting", &SecondCrashWatch::Watch, &watch);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(watch.crashedAgain) << "the probe never crashed inside the dump handler";
    EXPECT_TRUE(watch.endedInTime) << "the shop still ran " << kSecondCrashEndMs << " ms after its second crash";
    EXPECT_EQ(DWORD(EXCEPTION_ACCESS_VIOLATION), run.exitCode);
}

INSTANTIATE_TEST_SUITE_P(Crashes, ShopHostCrashTest, ::testing::ValuesIn(kCrashCases),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

}  // namespace
