/*
 * Converts text between UTF-8, wide strings and the runtime's string type. Each Windows conversion
 * runs twice, first to learn the length and then to fill a buffer of exactly that size; the
 * CefString helpers build on these.
 */
#include "TextConvert.h"

#include <windows.h>

std::wstring Utf8ToWide(const std::string& text) {
    // The system call fails on a length of zero, so empty text is answered here.
    if (text.empty()) return std::wstring();
    // The explicit length keeps embedded NULs and counts no terminator: the two bytes C3 A9 give a
    // count of 1.
    int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (count <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], count);
    return out;
}

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    int count =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (count <= 0) return std::string();
    std::string out(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], count, nullptr, nullptr);
    return out;
}

CefString Utf8ToCefString(const std::string& text) { return CefString(Utf8ToWide(text)); }

std::string CefStringToUtf8(const CefString& text) { return WideToUtf8(text.ToWString()); }

void AssignCefString(cef_string_t* field, const std::wstring& text) {
    cef_string_wide_to_utf16(text.c_str(), text.size(), field);
}
