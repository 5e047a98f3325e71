// Morlet's exports, called by the host client on any of its threads. C calling convention, undecorated names.
#include "ShopLauncher.h"

#include <windows.h>

#include <cstdint>

namespace {
HMODULE g_module = nullptr;  // written at load, only read afterwards
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
    g_module = instance;
    return TRUE;
}

extern "C" {

__attribute__((dllexport)) int __cdecl startShop(int retcode, const wchar_t* processId, const wchar_t* mainHwnd,
                                                 const wchar_t* token, const wchar_t* roleName, const wchar_t* signKey,
                                                 const wchar_t* balance, int64_t limit, int64_t stamp) {
    try {
        return morlet::StartShop(morlet::GetModuleFolder(g_module), retcode, processId, mainHwnd, token, roleName,
                                 signKey, balance, limit, stamp);
    } catch (...) {
        return 0;
    }
}

__attribute__((dllexport)) int __cdecl closeShop(const wchar_t* processId) {
    try {
        return morlet::CloseShop(processId);
    } catch (...) {
        return 0;
    }
}

__attribute__((dllexport)) int __cdecl isShopOpen(const wchar_t* processId) {
    try {
        return morlet::IsShopOpen(processId);
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
