#pragma once
// Loader of the shop window plug-in: loads "Talvane.dll" and runs its export IMMain.
#include <windows.h>

#include <string>

// The process-wide loader; used on the main thread only. The plug-in, once loaded, stays loaded until
// the process ends.
class CShopLoader {
public:
    typedef bool(__cdecl* IMMainFunction)(HINSTANCE, HINSTANCE, wchar_t*, int);

    static CShopLoader& Instance();

    CShopLoader() = default;
    virtual ~CShopLoader();

    // Loads the plug-in at path (its own dependencies are searched in folder) and runs IMMain with the
    // entry arguments. IMMain's result; false when the plug-in cannot be loaded or has no IMMain.
    bool Run(const wchar_t* path, const wchar_t* folder, HINSTANCE instance, HINSTANCE previousInstance,
             wchar_t* commandLine, int showCommand);

    // Loads the plug-in named by the stored path and resolves IMMain; true when IMMain was found (or
    // the plug-in was loaded before). A plug-in that cannot be loaded is reported in a message box.
    bool LoadPlugin();

    // True once the plug-in is loaded and its IMMain found: a failed Run then comes from IMMain itself.
    bool EntryFound() const { return m_pfnIMMain != nullptr; }

private:
    CShopLoader(const CShopLoader&) = delete;
    CShopLoader& operator=(const CShopLoader&) = delete;

    IMMainFunction m_pfnIMMain = nullptr;
    HMODULE m_hModule = nullptr;
    std::wstring m_strPath;
    std::wstring m_strFolder;
};
