// Entry of the shop host program Shop: prepares the process and runs the shop window plug-in.
#include <windows.h>

#include "protocol/ShopCommandLine.h"
#include "DumpHandler.h"
#include "ErrorText.h"
#include "Ini.h"
#include "LaunchParams.h"
#include "ShopLoader.h"
#include "ShopLog.h"

namespace {
// Exit codes: the shop ran and ended, or it could not run (plug-in missing, without IMMain, or failed).
const int kExitShopEnded = 0;
const int kExitShopFailed = 1;
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, wchar_t* commandLine, int showCommand) {
    try {
        SetupShopLog();

        LaunchParams::Instance()->Parse(commandLine);
        if (LaunchParam(LaunchKey::kProcessId).empty() || LaunchParam(LaunchKey::kEncryptStr).empty())
            LOG(ERROR) << "wWinMain"
                       << " processid or strEncrpty no exist!!!";

        InitDumpHandler();

        const std::wstring folder = GetExeFolder() + L"..//chrome//";
        const std::wstring path = folder + L"Talvane.dll";
        SetCurrentDirectoryW(folder.c_str());
        DebugOut(1, L"\x25CF IM WinMain.............1");

        if (!CShopLoader::Instance().Run(path.c_str(), folder.c_str(), instance, previousInstance, commandLine,
                                         showCommand)) {
            if (CShopLoader::Instance().EntryFound())
                LOG(ERROR) << "\xE2\x97\x8F IM WinMain.............end... IMMain failed, no shop window...";
            else
                LOG(ERROR) << "\xE2\x97\x8F IM WinMain.............end... load corvath failed...";
            return kExitShopFailed;
        }
        return kExitShopEnded;
    } catch (...) {
        return kExitShopFailed;
    }
}
