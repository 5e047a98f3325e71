#pragma once
// Class names of the shop windows: the prefix followed by the game's process id in decimal. Talvane
// registers them; Morlet, a later start of Shop and the demo game find the windows by them. Any thread.

#include <cstddef>
#include <string>

constexpr wchar_t kShopWindowClassPrefix[] = L"QVOrvShopWndClass-";
constexpr wchar_t kShopErrorWindowClassPrefix[] = L"QVOrvShopWndClassError-";

// Longest class name: the names are formatted into buffers of 128 characters.
constexpr size_t kMaxShopWindowClassName = 127;

// What to do with a name longer than kMaxShopWindowClassName. The two sides keep different rules on
// purpose: the plug-in registers its window under the cut name (a window always gets a class), while the
// launcher refuses to look one up, since a cut name could be that of another game process's shop.
enum class ShopClassNameFit { Cut, Refuse };

// prefix followed by processId; with Refuse, empty when the name does not fit.
inline std::wstring BuildShopWindowClassName(const wchar_t* prefix, const std::wstring& processId,
                                             ShopClassNameFit fit) {
    std::wstring name = prefix;
    name += processId;
    if (name.size() <= kMaxShopWindowClassName) return name;
    if (fit == ShopClassNameFit::Refuse) return std::wstring();
    name.resize(kMaxShopWindowClassName);
    return name;
}
