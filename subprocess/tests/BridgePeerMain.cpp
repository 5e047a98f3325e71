// A stand-in browser process for the render side's tests: owns the browser side of one browser's sync
// channel and answers the page's synchronous calls (ShopObjectResponder). Started by the test with
// <browser id> <test process id>; ends with the test process (at the latest after two minutes).
#include <windows.h>

#include <cstdlib>

#include "ShopObjectResponder.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    static ShopObjectResponder responder;
    const int browserId = std::atoi(argv[1]);
    HANDLE test = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    if (!test) return 3;
    CreateSyncChannel(browserId, static_cast<int>(GetCurrentProcessId()), &responder);
    WaitForSingleObject(test, 120000);
    CloseHandle(test);
    ExitProcess(0);  // the channel's pipe thread may still run: end without unwinding it
}
