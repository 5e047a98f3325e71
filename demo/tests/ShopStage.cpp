/*
 * Builds a throwaway install of the shop in the temp folder, and gives its callers what they need
 * to start that shop and see what it did. A stage is filled entirely in its constructor, where the
 * first failed copy stops the later ones and leaves the reason in m_error, so callers check
 * Ready() before they load Morlet.dll from Root() through MorletApi. The log, dump and shutdown
 * readers look at the staged files afresh on each call. The constructor also sets an environment
 * variable for the whole process, so with two stages the shops started later report into the newer
 * one's log. The free functions keep no state and deal with windows and processes.
 */
#include "ShopStage.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <chrono>
#include <cstdlib>
#include <cwchar>

#ifndef SHOP_SOURCE_ROOT
#error "SHOP_SOURCE_ROOT names the source tree (a Windows path with a trailing separator)"
#endif

namespace {

// Full paths of the files directly in folder that match pattern. The two are simply joined, so
// folder must end with a separator; a missing folder gives an empty list.
std::vector<std::wstring> FilesIn(const std::wstring& folder, const wchar_t* pattern) {
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + pattern).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(folder + found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return files;
}

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());  // ASCII texts only
}

}  // namespace

ShopStage::ShopStage(const std::wstring& tag, const std::wstring& shopUrl, const std::wstring& installed) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    m_root = std::wstring(temp) + L"shop-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    // A killed run never reaches the destructor, and Windows reuses process ids, so a folder of
    // this very name may be left over.
    RemoveTree(m_root);
    const std::wstring client = m_root + L"ShopClient\\";
    const std::wstring chrome = m_root + L"chrome\\";
    // CreateDirectoryW makes one level only, so each parent stands before its children in this
    // list.
    for (const std::wstring& folder :
         {m_root, client, client + L"cefres\\", client + L"framework\\", client + L"demoskin\\", chrome})
        CreateDirectoryW(folder.c_str(), nullptr);

    // Where each staged file comes from: the build's programs and the source tree's data, or one install.
    const std::wstring bin = installed.empty() ? TestProgramFolder() : installed;
    // A build has all its programs in one folder, while an install spreads them over ShopClient
    // and chrome.
    const std::wstring binClient = installed.empty() ? bin : installed + L"ShopClient\\";
    const std::wstring binChrome = installed.empty() ? bin : installed + L"chrome\\";
    const std::wstring source = SHOP_SOURCE_ROOT;
    const std::wstring scriptFolder = installed.empty() ? source + L"subprocess\\cefres\\" : binClient + L"cefres\\";
    const std::wstring skinFolder = installed.empty() ? source + L"shop_plugin\\skins\\" : binClient;
    const std::wstring iniFile = installed.empty() ? source + L"demo\\Harnet.ini" : binClient + L"Harnet.ini";

    bool ok = Copy(bin + L"Morlet.dll", m_root + L"Morlet.dll") &&
              Copy(binClient + L"Shop.exe", client + L"Shop.exe") &&
              Copy(binClient + L"Orvane.dll", client + L"Orvane.dll") &&
              Copy(scriptFolder + L"NativeInterface.js", client + L"cefres\\NativeInterface.js");
    // A skin folder without files adds nothing and leaves ok as it was.
    for (const wchar_t* skin : {L"framework\\", L"demoskin\\"})
        for (const std::wstring& file : FilesIn(skinFolder + skin, L"*"))
            ok = ok && Copy(file, client + skin + file.substr(file.find_last_of(L'\\') + 1));
    for (const wchar_t* name :
         {L"Talvane.dll", L"Brovix.dll", L"external.exe", L"libcef.dll", L"Pipwyn.dll", L"Tollbrae.dll", L"Orvane.dll"})
        ok = ok && Copy(binChrome + name, chrome + name);

    // The demo's settings with the shop address of this run.
    std::string ini = ReadWholeFile(iniFile);
    const size_t urlStart = ini.find("ShopURL=");
    if (ok && urlStart != std::string::npos) {
        // Only the value is replaced and the line break stays: "ShopURL=old\r\nA=1" becomes
        // "ShopURL=new\r\nA=1". On a last line without a break urlEnd is npos, and replace then
        // stops at the end of the text.
        const size_t urlEnd = ini.find_first_of("\r\n", urlStart);
        ini.replace(urlStart, urlEnd - urlStart, "ShopURL=" + Narrow(shopUrl));
        ok = WriteWholeFile(client + L"Harnet.ini", ini);
    } else if (ok) {
        m_error = iniFile + L" has no ShopURL";
        ok = false;
    }
    // The runtime of every shop started from here reports its shut-down into the stage.
    SetEnvironmentVariableW(L"CEF_TESTING_SHUTDOWN_LOG", (m_root + L"runtime-shutdowns.log").c_str());
    m_ready = ok;
}

std::vector<int> ShopStage::RuntimeShutdowns() const {
    std::vector<int> counts;
    const std::string text = ReadWholeFile(m_root + L"runtime-shutdowns.log");
    const std::string prefix = "open at shutdown: ";
    // atoi stops at the first character that is no digit, so "open at shutdown: 2" followed by a
    // line break adds 2.
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
        counts.push_back(atoi(text.c_str() + at + prefix.size()));
    return counts;
}

// Windows does not delete a library that is still loaded, so a MorletApi loaded from this stage
// has to be destroyed first, for example by being declared after it.
ShopStage::~ShopStage() { RemoveTree(m_root); }

// Overwrites an existing target. Only the first failure is kept in m_error.
bool ShopStage::Copy(const std::wstring& from, const std::wstring& to) {
    if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return true;
    if (m_error.empty()) m_error = L"cannot copy " + from;
    return false;
}

std::string ShopStage::ShopLog() const {
    std::string text;
    // The files are joined in the order the search returns them, with no sorting by name or time.
    for (const std::wstring& file : FilesIn(ShopClient() + L"log\\", L"shop_log_*.log")) text += ReadWholeFile(file);
    return text;
}

std::vector<std::wstring> ShopStage::Dumps() const { return FilesIn(ShopClient() + L"Dump\\", L"*.dmp"); }

// A failed load or a missing export leaves its pointer null, which is what Loaded() tests.
MorletApi::MorletApi(const std::wstring& path) {
    module = LoadLibraryW(path.c_str());
    if (!module) return;
    startShop = reinterpret_cast<StartShopFn>(reinterpret_cast<void*>(GetProcAddress(module, "startShop")));
    closeShop = reinterpret_cast<ShopQueryFn>(reinterpret_cast<void*>(GetProcAddress(module, "closeShop")));
    isShopOpen = reinterpret_cast<ShopQueryFn>(reinterpret_cast<void*>(GetProcAddress(module, "isShopOpen")));
}

MorletApi::~MorletApi() {
    if (module) FreeLibrary(module);
}

// On a second call registering fails because the class exists, but the window is still created
// from the first registration. The calling thread must pump messages, as WaitUntil does, for the
// window to respond.
HWND CreateGameWindow() {
    static const wchar_t* kClass = L"ShopE2EGameWindow";
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, kClass, L"Game", WS_OVERLAPPEDWINDOW, 0, 0, 1024, 768, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    if (window) ShowWindow(window, SW_SHOW);
    return window;
}

std::wstring WindowText(HWND window) {
    // Window handles carry only 32 significant bits even in 64-bit processes, so the mask loses
    // nothing: handle 0x00010203 gives "66051".
    return std::to_wstring(static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window) & 0xFFFFFFFFu));
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0.
bool WaitUntil(const std::function<bool()>& condition, unsigned timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        MSG msg;
        // The queue is emptied before each wait. A WM_QUIT is taken out like any other message and
        // does not end the wait.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Wakes on new input or after 20 ms, since a condition such as a process ending sends this
        // thread no message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

unsigned long long ProcessCreationTime(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    const bool ok = GetProcessTimes(process, &created, &exited, &kernel, &user) != FALSE;
    CloseHandle(process);
    // The two halves form one number that can be compared: high 1 and low 2 give 4294967298.
    return ok ? (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime : 0;
}

std::vector<DWORD> ChildProcesses(DWORD parentPid, const wchar_t* exeName, unsigned long long parentCreated) {
    // The time of a parent that has already exited may be unreadable, and 0 switches the age check
    // off. Callers that outlive the parent should read its time while it runs and pass it in.
    if (parentCreated == 0) parentCreated = ProcessCreationTime(parentPid);
    std::vector<DWORD> children;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set.
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32FirstW(snap, &entry); ok; ok = Process32NextW(snap, &entry)) {
        if (entry.th32ParentProcessID != parentPid || (exeName && _wcsicmp(entry.szExeFile, exeName) != 0)) continue;
        const unsigned long long created = ProcessCreationTime(entry.th32ProcessID);
        // With a parent created at 500, a process created at 400 is skipped and one created at 500
        // is kept. A process whose time cannot be read is kept too.
        if (parentCreated != 0 && created != 0 && created < parentCreated) continue;  // an earlier owner's child
        children.push_back(entry.th32ProcessID);
    }
    CloseHandle(snap);
    return children;
}

std::wstring ProcessCommandLine(DWORD pid) {
    using QueryFn = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!query || !process) {
        if (process) CloseHandle(process);
        return std::wstring();
    }
    std::wstring text;
    PROCESS_BASIC_INFORMATION basic{};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    // Follows the other process's own pointers: its PEB, from there the parameters, then the text.
    // They are addresses in that process, so each step needs ReadProcessMemory, and the structures
    // fit only when both processes have the same bitness.
    if (query(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) == 0 &&
        ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof(peb), nullptr) &&
        ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof(parameters), nullptr)) {
        // Length counts bytes without a terminating NUL: 20 bytes are 10 characters.
        text.resize(parameters.CommandLine.Length / sizeof(wchar_t));
        if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, &text[0], parameters.CommandLine.Length,
                               nullptr))
            text.clear();
    }
    CloseHandle(process);
    return text;
}
