#include "SystemUrlOpener.h"

#include <windows.h>
#include <shellapi.h>

#include <cwctype>

#include "include/wrapper/cef_helpers.h"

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
    CEF_REQUIRE_UI_THREAD();
    if (!IsWebUrl(url)) return;
    ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
