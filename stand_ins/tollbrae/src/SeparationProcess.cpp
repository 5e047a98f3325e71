// Secondary-process entry of the runtime wrapper. Nothing in the shop starts such a process, so the
// entry only reports its arguments to the debug output and returns how many it was given.
#include "Tollbrae.h"

#include <windows.h>

#include <cstdio>

int __cdecl Cef_SepratationProcess_Main(void* instance, int argc, char** argv) {
    if (argc < 0 || (argc > 0 && argv == nullptr)) return -1;
    char line[512];
    snprintf(line, sizeof(line), "Tollbrae: secondary process, instance %p, %d argument(s)\n", instance, argc);
    OutputDebugStringA(line);
    for (int i = 0; i < argc; ++i) {
        snprintf(line, sizeof(line), "Tollbrae:   [%d] %s\n", i, argv[i] ? argv[i] : "(null)");
        OutputDebugStringA(line);
    }
    return argc;
}
