/*
 * Gives BrovixState the DLL's module handle when a process loads it.
 */
#include <windows.h>

#include "BrovixState.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) BrovixState::SetModule(instance);
    return TRUE;
}
