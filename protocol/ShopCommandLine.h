#pragma once
// Keys of Shop's command line "|/key,value|/key,value...": Morlet writes it, Shop and Talvane read it (the
// launch parameter table), the demo and the tests write their own. Constants and a text helper; any thread.
#include <string>

namespace LaunchKey {
constexpr wchar_t kRetcode[] = L"retcode";        // the launch's result code: "0" opens the shop window
constexpr wchar_t kProcessId[] = L"processid";    // the game's process id in decimal
constexpr wchar_t kMainHwnd[] = L"mainhwnd";      // the game window's handle in decimal
constexpr wchar_t kEncryptStr[] = L"encryptstr";  // the launch payload for the shop page
constexpr wchar_t kShopUrl[] = L"shopurl";        // optional: the shop page's URL template
}  // namespace LaunchKey

// One pair of the command line: "|/<key>,<value>".
inline std::wstring LaunchPair(const wchar_t* key, const std::wstring& value) {
    return std::wstring(L"|/") + key + L"," + value;
}
