// Entry of the shop window plug-in Talvane: IMMain runs the whole life of the shop on the calling thread.
#include <windows.h>

#include <ctime>
#include <exception>
#include <string>

#include "protocol/ShopCommandLine.h"
#include "CEF.h"
#include "ErrorTipDlg.h"
#include "Ini.h"
#include "LaunchParams.h"
#include "MainDlg.h"
#include "Orvane.h"
#include "ShopBrowser.h"
#include "ShopLog.h"
#include "ShopStartup.h"

namespace {
// How long a start waits for an older error window to take the close command.
const UINT kCloseOlderWindowTimeoutMs = 2000;

// Which window this start opens, decided before the browser runtime starts.
enum class ShopStart { ShopWindow, AnotherShopRuns, ErrorWindow };

ShopStart DecideShopStart() {
    if (LaunchParam(LaunchKey::kRetcode) == L"0")
        return CheckProcessExist() ? ShopStart::AnotherShopRuns : ShopStart::ShopWindow;
    // An error window of an earlier start for the same game gives way to this one.
    SendCloseCommand(ShopErrorWindowClassName(LaunchParam(LaunchKey::kProcessId)), kCloseOlderWindowTimeoutMs);
    return ShopStart::ErrorWindow;
}

void ApplyDisplayOptions(const wchar_t* commandLine) {
    CUIEngine* engine = GetUIEngine();
    const DisplayOptions options = ReadDisplayOptions(commandLine);
    engine->SetLanguageFlag(options.rightToLeft);
    if (options.highDpi) {
        engine->ApplyDpiSettings();
        engine->SetDpiScale(options.dpiScale, true);
        GetUIRes()->SetHighDpiResources(true);
    }
    GetUIRes()->SetResourceOption(true);
    engine->ApplyDpiSettings();
    engine->SetLanguageFlag(false);
}

// A new window of layout with parent as owner, deleted by Orvane when its window is destroyed; null (logged
// with what) when it could not be created.
template <class Window>
Window* CreateOwnedWindow(HWND parent, const wchar_t* layout, const char* what) {
    Window* window = new Window();
    if (!window->Create(parent, layout, 0, 0, 0, 0)) {
        delete window;
        LOG(ERROR) << "LoadUIPlugin"
                   << " " << what << " not created";
        return nullptr;
    }
    window->SetAutoDel(true);
    return window;
}

// Opens the shop or the error window; false when the window could not be created.
bool LoadUIPlugin(ShopStart start, const std::wstring& folder) {
    RegisterShopBrowserClass();
    GetUIRes()->AddSkinFolder((folder + L"framework\\").c_str(), 0);
    GetUIRes()->AddSkinFolder((folder + L"demoskin\\").c_str(), 1);
    HWND parent = GameWindow();

    if (start == ShopStart::AnotherShopRuns) {
        LOG(ERROR) << "LoadUIPlugin"
                   << "sucess CheckProcessExist exist!!!";
        PostQuitMessage(-1);
        return true;
    }
    if (start == ShopStart::ShopWindow) {
        CMainDlg* shop = CreateOwnedWindow<CMainDlg>(parent, L"main", "shop window");
        if (!shop) return false;
        shop->ShowWindow(SW_SHOW);
        return true;
    }
    CErrorTipDlg* tip = CreateOwnedWindow<CErrorTipDlg>(parent, L"NormalTipDlg", "error window");
    if (!tip) return false;
    tip->CenterWindow(parent);
    tip->ShowErrorCode(LaunchParam(LaunchKey::kRetcode));
    LOG(ERROR) << "LoadUIPlugin"
               << "CErrorTipDlg!!!";
    tip->ShowWindow(SW_SHOW);
    return true;
}

// The setting is read at start-up; nothing depends on it yet.
void ReadCacheTime() {
    std::string cacheTime = "0";
    ReadShopSetting(ShopSetting::kCefCacheTime, cacheTime);
    const long days = strtol(cacheTime.c_str(), nullptr, 10);
    const time_t now = time(nullptr);
    (void)days;
    (void)now;
}

bool RunShop(wchar_t* commandLine) {
    SetupShopLog();
    // Shuts everything down however the run ends.
    ShopShutdown shutdown;
    GetUIEngine()->SetLanguageFlag(false);
    const std::wstring folder = GetExeFolder();
    const std::wstring cacheFolder = folder + L"cef_cache\\";
    ReadCacheTime();

    LaunchParams::Instance()->Parse(commandLine);
    const ShopStart start = DecideShopStart();

    // Only the shop window shows a page: the runtime starts for it alone, after this start has taken the
    // game's mutex, so no second shop ever opens the running shop's cache.
    if (start == ShopStart::ShopWindow) {
        EnsureFolder(cacheFolder);
        if (CEF::Startup(cacheFolder.c_str()))
            shutdown.RuntimeStarted();
        else
            LOG(ERROR) << "IMMain"
                       << " browser runtime did not start";
    }

    ApplyDisplayOptions(commandLine);
    int loopCode = -1;
    const bool opened = LoadUIPlugin(start, folder);
    if (opened)
        loopCode = GetUIEngine()->RunMessageLoop();
    else
        LOG(ERROR) << "IMMain"
                   << " no window, message loop not run";
    LOG(ERROR) << "IMMain"
               << " message loop ended, code " << loopCode;
    return opened;
}
}  // namespace

extern "C" __declspec(dllexport) bool __cdecl IMMain(HINSTANCE, HINSTANCE, wchar_t* commandLine, int) {
    try {
        return RunShop(commandLine);
    } catch (const std::exception& error) {
        OutputDebugStringA(error.what());
    } catch (...) {
    }
    return false;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
