#include "ShopLauncher.h"

#include "protocol/ShopCommandLine.h"
#include "protocol/ShopCopyData.h"
#include "protocol/ShopWindowClass.h"
#include "runtime_support/ModuleFolder.h"
#include "LaunchPayload.h"
#include "TextCodec.h"

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <optional>

namespace morlet {
namespace {

bool IsMissing(const wchar_t* text) { return text == nullptr || text[0] == L'\0'; }

std::wstring FormatClassName(const wchar_t* prefix, const wchar_t* processId) {
    if (IsMissing(processId)) return std::wstring();
    return BuildShopWindowClassName(prefix, processId, ShopClassNameFit::Refuse);
}

// Whether token and role name can fit Shop's command line once they are in the payload, and the key is
// shorter than a command line. Checked before anything is built, so that a huge argument costs neither
// time nor memory (a 32-bit launcher inside a game process may not have a gigabyte to spare). Lengths are
// counted only up to a command line's length. Every character becomes at least one UTF-8 byte of the JSON
// text, and base64 makes 4 characters of every 3 bytes (form-URL encoding only adds), so the payload holds
// at least 4/3 of their summed length.
bool ArgumentsCanFitCommandLine(const wchar_t* token, const wchar_t* roleName, const wchar_t* signKey) {
    if (wcsnlen(signKey, kMaxCommandLineLength) >= kMaxCommandLineLength) return false;
    const size_t textLength = wcsnlen(token, kMaxCommandLineLength) + wcsnlen(roleName, kMaxCommandLineLength);
    return textLength * 4 <= kMaxCommandLineLength * 3;
}

HWND FindShopWindow(const std::wstring& className) {
    if (className.empty()) return nullptr;
    return FindWindowW(className.c_str(), nullptr);
}

}  // namespace

bool IsDecimalId(const wchar_t* text) {
    if (text == nullptr) return false;
    size_t length = 0;
    for (; text[length] != L'\0'; ++length) {
        if (length >= 10 || text[length] < L'0' || text[length] > L'9') return false;
    }
    return length > 0;
}

int ParseBalance(const wchar_t* text) {
    if (text == nullptr) return 0;
    // long is 32 bits on Windows, so wcstol clamps to the 32-bit range itself.
    static_assert(sizeof(long) == 4, "long must be 32 bits");
    return int(std::wcstol(text, nullptr, 0));
}

std::wstring BuildShopCommandLine(int retcode, const std::wstring& processId, const std::wstring& mainHwnd,
                                  const std::wstring& encryptstr) {
    wchar_t retcodeText[64];
    std::swprintf(retcodeText, 64, L"%d", retcode);
    return LaunchPair(LaunchKey::kRetcode, retcodeText) + LaunchPair(LaunchKey::kProcessId, processId) +
           LaunchPair(LaunchKey::kMainHwnd, mainHwnd) + LaunchPair(LaunchKey::kEncryptStr, encryptstr);
}

std::wstring ShopWindowClassName(const wchar_t* processId) {
    return FormatClassName(kShopWindowClassPrefix, processId);
}

std::wstring ShopErrorWindowClassName(const wchar_t* processId) {
    return FormatClassName(kShopErrorWindowClassPrefix, processId);
}

std::wstring GetModuleFolder(HMODULE module) { return FolderOfModule(module); }

int StartShop(const std::wstring& launcherFolder, int retcode, const wchar_t* processId, const wchar_t* mainHwnd,
              const wchar_t* token, const wchar_t* roleName, const wchar_t* signKey, const wchar_t* balance,
              int64_t limit, int64_t stamp) {
    if (IsMissing(processId) || IsMissing(mainHwnd) || IsMissing(token) || IsMissing(roleName) || IsMissing(signKey) ||
        IsMissing(balance))
        return 0;
    // Both go into Shop's command line and into window-class names: only plain numbers are accepted.
    if (!IsDecimalId(processId) || !IsDecimalId(mainHwnd)) return 0;
    if (launcherFolder.empty()) return 0;
    // Without a payload (limit not above stamp) none of the three goes anywhere: nothing to refuse.
    if (limit > stamp && !ArgumentsCanFitCommandLine(token, roleName, signKey)) return 0;

    const int balanceValue = ParseBalance(balance);
    const std::optional<std::string> encryptstr =
        BuildLaunchPayload(balanceValue, limit, stamp, token, signKey, roleName);
    if (!encryptstr) return 0;

    const std::wstring parameters = BuildShopCommandLine(retcode, processId, mainHwnd, Utf8ToWide(*encryptstr));
    const std::wstring program = launcherFolder + L"ShopClient\\Shop.exe";
    // The started process sees "<quoted program> <parameters>": refuse what its command line cannot hold.
    if (program.size() + 3 + parameters.size() + 1 > kMaxCommandLineLength) return 0;

    const HINSTANCE started = ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_SHOW);
    return reinterpret_cast<INT_PTR>(started) > 32 ? 1 : 0;
}

int CloseShop(const wchar_t* processId) {
    if (IsMissing(processId)) return 0;
    if (HWND shop = FindShopWindow(ShopWindowClassName(processId))) SendShopCloseCommand(shop, kCloseTimeoutMs);
    if (HWND error = FindShopWindow(ShopErrorWindowClassName(processId))) SendShopCloseCommand(error, kCloseTimeoutMs);
    return 1;
}

int IsShopOpen(const wchar_t* processId) {
    if (IsMissing(processId)) return 0;
    const HWND shop = FindShopWindow(ShopWindowClassName(processId));
    const HWND error = FindShopWindow(ShopErrorWindowClassName(processId));
    return (shop != nullptr || error != nullptr) ? 1 : 0;
}

}  // namespace morlet
