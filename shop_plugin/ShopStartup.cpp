/*
 * Holds the steps that surround a run of the shop: preparing folders, making sure one shop serves
 * each game process, reading display options, passing on close commands and shutting down. The
 * mutex and window class names are all built from the game's process id, so shops of different
 * games can run side by side while a second start for the same game finds the first. The guard and
 * the game window lookup read the launch parameters, so they must run before ShopShutdown deletes
 * these.
 */
#include "ShopStartup.h"

#include <cwchar>
#include <cstdlib>

#include "protocol/ShopCommandLine.h"
#include "protocol/ShopCopyData.h"
#include "protocol/ShopWindowClass.h"
#include "CEF.h"
#include "LaunchParams.h"
#include "Orvane.h"
#include "ShopJson.h"
#include "ShopLog.h"
#include "ShopText.h"

bool FolderExists(const std::wstring& path) {
    if (path.empty() || path.size() > kMaxFolderPath) return false;
    std::wstring folder = path;
    for (wchar_t& c : folder) {
        if (c == L'/') c = L'\\';
    }
    if (folder.back() == L'\\') folder.pop_back();
    if (folder.empty()) return false;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(folder.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool EnsureFolder(const std::wstring& path) {
    if (path.empty() || path.size() > kMaxFolderPath) return false;
    if (FolderExists(path)) return true;
    for (size_t i = 0; i < path.size(); ++i) {
        // Each separator creates the path before it: "C:\a\b\" tries "C:", "C:\a" and "C:\a\b".
        // Failures are ignored because many of these parts exist already; the check after the loop
        // decides the result.
        if (path[i] == L'\\' || path[i] == L'/') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    }
    return FolderExists(path);
}

std::wstring ShopMutexName(const std::wstring& gamePid) { return BoundedObjectName(L"QVValdrunShop-", gamePid); }

std::wstring ShopWindowClassName(const std::wstring& gamePid) {
    return BuildShopWindowClassName(kShopWindowClassPrefix, gamePid, ShopClassNameFit::Cut);
}

std::wstring ShopErrorWindowClassName(const std::wstring& gamePid) {
    return BuildShopWindowClassName(kShopErrorWindowClassPrefix, gamePid, ShopClassNameFit::Cut);
}

HWND GameWindow() {
    // Text without a number gives 0 and therefore null; IsWindow turns down a handle whose window
    // is gone.
    HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(_wtoi(LaunchParam(LaunchKey::kMainHwnd).c_str())));
    return (window && IsWindow(window)) ? window : nullptr;
}

bool CheckProcessExist() {
    const std::wstring gamePid = LaunchParam(LaunchKey::kProcessId);
    const std::wstring name = ShopMutexName(gamePid);
    if (gamePid.empty())
        LOG(ERROR) << "CheckProcessExist"
                   << " strGamePid  empty";

    HANDLE existing = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (existing) {
        CloseHandle(existing);
        return true;
    }
    // Access denied means the mutex exists but belongs to a process that does not let this one
    // open it, so a shop is running.
    if (GetLastError() == ERROR_ACCESS_DENIED) return true;
    // Kept open until the process ends: the mutex marks the running shop.
    HANDLE created = CreateMutexW(nullptr, FALSE, name.c_str());
    // Read at once, since a later API call could overwrite it; it is needed even after success,
    // where it tells a new mutex from an existing one.
    const DWORD error = GetLastError();
    if (!created) {
        // A guard that cannot be made cannot tell whether another shop runs: this start must not open
        // a second one.
        if (error != ERROR_ACCESS_DENIED && error != ERROR_ALREADY_EXISTS)
            LOG(ERROR) << "CheckProcessExist"
                       << " mutex not created, error " << error;
        return true;
    }
    // Another start can create the mutex between the open and the create above. CreateMutexW then
    // succeeds with a handle to that mutex, which is closed so that this process does not keep it
    // alive.
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(created);
        return true;
    }
    return false;
}

DisplayOptions ReadDisplayOptions(const wchar_t* commandLine) {
    DisplayOptions options;
    const std::wstring text = commandLine ? commandLine : L"";
    options.rightToLeft = text.find(L"language,AR") != std::wstring::npos;
    const size_t prefix = text.find(L"hdpi,");
    if (prefix == std::wstring::npos) return options;
    // For "hdpi,1,150|x" the rest is "1,150|x", cut at the bar to "1,150", which gives highDpi
    // true and dpiScale 150. Without a second comma both keep their defaults.
    std::wstring rest = text.substr(prefix + 5);
    const size_t bar = rest.find(L'|');
    if (bar != std::wstring::npos) rest.resize(bar);
    const size_t comma = rest.find(L',');
    if (comma == std::wstring::npos) return options;
    options.highDpi = _wtoi(rest.substr(0, comma).c_str()) != 0;
    options.dpiScale = _wtoi(rest.substr(comma + 1).c_str());
    return options;
}

bool SendCloseCommand(const std::wstring& className, UINT timeoutMs) {
    HWND window = FindWindowW(className.c_str(), nullptr);
    return window && SendShopCloseCommand(window, timeoutMs);
}

bool TakeShopCommand(const char* owner, LPARAM lParam, ShopCommand& command) {
    std::string excerpt;
    if (!ReadShopCommand(reinterpret_cast<const COPYDATASTRUCT*>(lParam), command, excerpt)) return false;
    LOG(ERROR) << owner << excerpt;
    // PostQuitMessage returns at once, so the caller still gets the command and can act on its
    // other flag.
    if (command.closeWindows) PostQuitMessage(-1);
    return true;
}

ShopShutdown::~ShopShutdown() {
    // An exception leaving a destructor ends the process, above all while another one is unwinding
    // the run, so it is caught and logged here.
    try {
        LaunchParams::DestroyInstance();
        if (m_runtimeStarted) CEF::Shutdown();
        GetUIEngine()->Uninitialize();
    } catch (...) {
        LOG(ERROR) << "ShopShutdown"
                   << " shut-down failed";
    }
}
