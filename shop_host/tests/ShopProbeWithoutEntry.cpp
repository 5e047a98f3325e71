// Test stand-in for a plug-in file without the export IMMain.
#include <windows.h>

extern "C" __declspec(dllexport) int __cdecl NotTheEntry() { return 1; }
