// A game process for the end-to-end test: makes a game window, opens the shop through Morlet and then
// only keeps its window alive until it is killed (at most two minutes).
//   shop_e2e_fake_game.exe <path\Morlet.dll>
#include <windows.h>

#include <ctime>
#include <string>

#include "ShopStage.h"

int wmain(int argc, wchar_t** argv) {
    try {
        if (argc < 2) return 2;
        HWND game = CreateGameWindow();
        MorletApi morlet(argv[1]);
        if (!game || !morlet.Loaded()) return 3;
        const std::wstring pid = std::to_wstring(GetCurrentProcessId());
        const long long now = static_cast<long long>(time(nullptr));
        if (!morlet.startShop(0, pid.c_str(), WindowText(game).c_str(), L"token", L"Hero", L"key", L"10", now + 600,
                              now))
            return 4;
        WaitUntil([] { return false; }, 120 * 1000);
        return 0;
    } catch (...) {
        return 1;
    }
}
