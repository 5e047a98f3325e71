/*
 * Loads a plug-in library and hands control to its exported IMMain. Run stores the paths,
 * LoadPlugin loads the module and resolves the entry from them, and IMMain's result becomes Run's
 * result. The module handle is kept, so a second Run reuses the loaded module even when given
 * another path.
 */
#include "ShopLoader.h"

#include "ErrorText.h"
#include "WideFormat.h"

namespace {
CShopLoader g_shopLoader;
}

CShopLoader& CShopLoader::Instance() { return g_shopLoader; }

CShopLoader::~CShopLoader() {
    m_strPath.clear();
    m_hModule = nullptr;
    m_pfnIMMain = nullptr;
}

bool CShopLoader::Run(const wchar_t* path, const wchar_t* folder, HINSTANCE instance, HINSTANCE previousInstance,
                      wchar_t* commandLine, int showCommand) {
    m_strPath = path ? path : L"";
    m_strFolder = folder ? folder : L"";
    if (!LoadPlugin()) return false;
    // LoadPlugin also returns true for a module loaded earlier whose IMMain was not found, so the
    // pointer needs its own check.
    if (!m_pfnIMMain) return false;
    return m_pfnIMMain(instance, previousInstance, commandLine, showCommand);
}

bool CShopLoader::LoadPlugin() {
    if (m_hModule) return true;
    DebugOut(1, (L"Before load library: " + m_strPath).c_str());
    SetDllDirectoryW(nullptr);
    // Adds the folder to the library search only for this load; the NULL call afterwards restores
    // the default search order.
    SetDllDirectoryW(m_strFolder.c_str());
    m_hModule = LoadLibraryW(m_strPath.c_str());
    // Read at once: the calls below may change the thread's last error.
    const int loadError = static_cast<int>(GetLastError());
    SetDllDirectoryW(nullptr);
    DebugOut(1, (L"After load library: " + m_strPath).c_str());
    if (!m_hModule) {
        const std::wstring error = ErrorCodeText(loadError);
        DebugOut(
            2, FormatWide(L"\x25CF LoadLibrary %ls failed, Error Msg: %ls.", m_strPath.c_str(), error.c_str()).c_str());
        MessageBoxW(nullptr, FormatWide(L"Failed to load library Corvath.dll, Error Msg: %ls.", error.c_str()).c_str(),
                    L"Tip", MB_ICONERROR);
        return false;
    }
    m_pfnIMMain = reinterpret_cast<IMMainFunction>(reinterpret_cast<void*>(GetProcAddress(m_hModule, "IMMain")));
    return m_pfnIMMain != nullptr;
}
