// Opening, querying and closing the shop for one game process: the work behind Morlet's exports.
// Called on any thread of the host client; keeps no state between calls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace morlet {

// Most characters a program's command line may hold, its terminating NUL included.
constexpr size_t kMaxCommandLineLength = 32767;
// How long closeShop waits for one shop window to handle the close command.
constexpr UINT kCloseTimeoutMs = 5000;

// A game process id or window handle as the host client passes it: 1 to 10 decimal digits.
bool IsDecimalId(const wchar_t* text);

// The balance text read like wcstol with base detection, clamped to the 32-bit range.
int ParseBalance(const wchar_t* text);

// "|/retcode,<retcode>|/processid,<id>|/mainhwnd,<hwnd>|/encryptstr,<encryptstr>".
std::wstring BuildShopCommandLine(int retcode, const std::wstring& processId, const std::wstring& mainHwnd,
                                  const std::wstring& encryptstr);

// Class names of the shop window and the shop error window of a game process; empty when they do not fit.
std::wstring ShopWindowClassName(const wchar_t* processId);
std::wstring ShopErrorWindowClassName(const wchar_t* processId);

// The folder (with its trailing separator) of the module, or an empty text.
std::wstring GetModuleFolder(HMODULE module);

// startShop: 1 when Shop ("ShopClient\\Shop.exe" under launcherFolder) was started, else 0.
int StartShop(const std::wstring& launcherFolder, int retcode, const wchar_t* processId, const wchar_t* mainHwnd,
              const wchar_t* token, const wchar_t* roleName, const wchar_t* signKey, const wchar_t* balance,
              int64_t limit, int64_t stamp);

// closeShop: 0 for a missing id, else 1 (whether or not a window was found).
int CloseShop(const wchar_t* processId);

// isShopOpen: 1 when a shop window or shop error window of the game process exists.
int IsShopOpen(const wchar_t* processId);

}  // namespace morlet
