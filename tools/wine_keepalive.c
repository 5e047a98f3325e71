/* Test-run helper: a Windows program that only waits. While it runs, Wine keeps the prefix's own
 * background processes (services, explorer) alive, started with no output attached, so that the tests
 * neither pay their start-up nor have them hold the test runner's output pipes open. It ends by itself
 * after the number of seconds given (default 1800), or when the wineserver is stopped. */
#include <windows.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    DWORD seconds = argc > 1 ? (DWORD)strtoul(argv[1], NULL, 10) : 1800;
    Sleep(seconds * 1000);
    return 0;
}
