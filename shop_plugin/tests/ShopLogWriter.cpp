// Test helper: "shop_log_writer setup <message>" sets the shop log up beside itself, "shop_log_writer
// <folder> <message>" configures it for folder; then it writes one statement "ShopLogWriter" + message.
#include <windows.h>

#include <shellapi.h>

#include "Ini.h"
#include "ShopLog.h"

int main()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 3)
        return 2;
    const std::wstring where = arguments[1];
    if (where == L"setup")
        SetupShopLog();
    else
        ConfigureShopLog(where.c_str());
    const std::wstring message = arguments[2];
    LOG(ERROR) << "ShopLogWriter" << std::string(message.begin(), message.end());
    LocalFree(arguments);
    return 0;
}
