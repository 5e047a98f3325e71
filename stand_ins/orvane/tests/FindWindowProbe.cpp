// Second process of the window lookup test: exit code 0 when a top-level window of the class given as
// the only argument exists, 1 when none does, 2 on bad arguments.
#include <windows.h>

#include <shellapi.h>

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == NULL || argc != 2) return 2;
    const int found = FindWindowW(argv[1], NULL) != NULL ? 0 : 1;
    LocalFree(argv);
    return found;
}
