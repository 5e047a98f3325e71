#pragma once
// Class names of the shop windows: the prefix followed by the game's process id in decimal. Talvane
// registers them; Morlet, a later start of Shop and the demo game find the windows by them. Constants
// only; any thread.

constexpr wchar_t kShopWindowClassPrefix[] = L"QVOrvShopWndClass-";
constexpr wchar_t kShopErrorWindowClassPrefix[] = L"QVOrvShopWndClassError-";
