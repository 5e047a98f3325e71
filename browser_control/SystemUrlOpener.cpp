#include "SystemUrlOpener.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace {
bool IsSchemeChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' ||
           c == L'.';
}
}  // namespace

bool IsWebUrl(const std::wstring& url) {
    size_t colon = url.find(L':');
    if (colon == std::wstring::npos || colon == 0) return false;
    std::wstring scheme;
    for (size_t i = 0; i < colon; ++i) {
        wchar_t c = url[i];
        if (!IsSchemeChar(c)) return false;
        if (i == 0 && !((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'))) return false;
        scheme += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    if (scheme != L"http" && scheme != L"https") return false;
    // No control characters: the whole text goes to the system as one address.
    for (wchar_t c : url)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

void OpenWebUrlWithSystem(const std::wstring& url) {
    if (!IsWebUrl(url)) return;
    // The shell may hand the address to extensions of its own through COM.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (SUCCEEDED(com)) CoUninitialize();
}

namespace {

// The opener threads running now (see kMostSystemOpenersAtOnce).
volatile LONG g_openersRunning = 0;

// One address on its way to the system: made by the thread that starts the opener's thread, which then owns it.
struct OpenRequest {
    void (*open)(const std::wstring& url);
    std::wstring url;
    HMODULE module;  // this library, held loaded for the thread (null: not held)
};

DWORD WINAPI OpenerThread(void* parameter) {
    OpenRequest* request = static_cast<OpenRequest*>(parameter);
    try {
        request->open(request->url);
    } catch (...) {
    }
    const HMODULE module = request->module;
    delete request;
    InterlockedDecrement(&g_openersRunning);
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

bool OpenOnThreadOfItsOwn(void (*open)(const std::wstring& url), const std::wstring& url) {
    // The system's program takes as long as it likes (a slow or hung default browser). Its own thread is the one
    // place where that holds up nothing: on a runtime thread it would stall every browser's callbacks, their closes
    // and the runtime's shut-down, which waits for those closes. Nothing joins the thread, neither a window going
    // away nor the shut-down; it ends when the system's program returns, or with the process. Since the host may
    // unload this library meanwhile, the thread holds it loaded and lets it go as its last act.
    if (InterlockedIncrement(&g_openersRunning) > kMostSystemOpenersAtOnce) {
        InterlockedDecrement(&g_openersRunning);
        return false;
    }
    OpenRequest* request = nullptr;
    try {
        request = new OpenRequest{open, url, nullptr};
    } catch (...) {
        InterlockedDecrement(&g_openersRunning);
        return false;
    }
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&OpenerThread),
                            &request->module))
        request->module = nullptr;
    HANDLE thread = CreateThread(nullptr, 0, OpenerThread, request, 0, nullptr);
    if (!thread) {
        if (request->module) FreeLibrary(request->module);
        delete request;
        InterlockedDecrement(&g_openersRunning);
        return false;
    }
    CloseHandle(thread);
    return true;
}
