// Test helper: "shop_log_writer setup <message>" sets the shop log up beside itself, "shop_log_writer
// <folder> <message>" configures it for folder; then it writes one statement "ShopLogWriter" + message.
// "shop_log_writer early <file>" sends its standard output and error to file and writes one statement
// without setting the log up.
#include <windows.h>

#include <cstdio>

#include <shellapi.h>

#include "Ini.h"
#include "ShopLog.h"

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 3) return 2;
    const std::wstring where = arguments[1];
    if (where == L"early") {
        if (!_wfreopen(arguments[2], L"w", stdout) || !_wfreopen(arguments[2], L"a", stderr)) return 3;
        LOG(ERROR) << "ShopLogWriter"
                   << "early";
        fflush(stdout);
        fflush(stderr);
        return 0;
    }
    if (where == L"setup")
        SetupShopLog();
    else
        ConfigureShopLog(where.c_str());
    const std::wstring message = arguments[2];
    LOG(ERROR) << "ShopLogWriter" << std::string(message.begin(), message.end());
    LocalFree(arguments);
    return 0;
}
