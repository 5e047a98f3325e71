/*
 * Converts text between UTF-16 and either UTF-8 or the system's ANSI code page. Two helpers do the
 * work, calling the system once to measure and once to fill; the public functions choose the code
 * page and find the length. Failure and empty input both give an empty string.
 */
#include "orvane/Charset.h"

#include <climits>
#include <cstring>

namespace {

std::wstring MultiToWide(UINT codePage, const char* text, size_t length) {
    // The system calls take an int length and fail on 0, so both limits are checked before the
    // cast.
    if (text == NULL || length == 0 || length > static_cast<size_t>(INT_MAX)) return std::wstring();
    const int inLen = static_cast<int>(length);
    // The explicit length keeps a terminator out of the count: the two UTF-8 bytes C3 A9 give
    // outLen 1.
    const int outLen = MultiByteToWideChar(codePage, 0, text, inLen, NULL, 0);
    if (outLen <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(outLen), L'\0');
    MultiByteToWideChar(codePage, 0, text, inLen, &out[0], outLen);
    return out;
}

std::string WideToMulti(UINT codePage, const wchar_t* text, size_t length) {
    if (text == NULL || length == 0 || length > static_cast<size_t>(INT_MAX)) return std::string();
    const int inLen = static_cast<int>(length);
    const int outLen = WideCharToMultiByte(codePage, 0, text, inLen, NULL, 0, NULL, NULL);
    if (outLen <= 0) return std::string();
    std::string out(static_cast<size_t>(outLen), '\0');
    WideCharToMultiByte(codePage, 0, text, inLen, &out[0], outLen, NULL, NULL);
    return out;
}

}  // namespace

std::wstring Charset::UTF8ToUnicode(const char* text) {
    return text ? MultiToWide(CP_UTF8, text, strlen(text)) : std::wstring();
}

std::wstring Charset::UTF8ToUnicode(const char* text, size_t length) { return MultiToWide(CP_UTF8, text, length); }

// Uses the stored size, so embedded nulls survive, while the pointer overload stops at the first
// one.
std::wstring Charset::UTF8ToUnicode(const std::string& text) { return MultiToWide(CP_UTF8, text.data(), text.size()); }

std::string Charset::UnicodeToUTF8(const wchar_t* text) {
    return text ? WideToMulti(CP_UTF8, text, wcslen(text)) : std::string();
}

std::string Charset::UnicodeToUTF8(const std::wstring& text) { return WideToMulti(CP_UTF8, text.data(), text.size()); }

std::string Charset::UnicodeTochar(const wchar_t* text) {
    return text ? WideToMulti(CP_ACP, text, wcslen(text)) : std::string();
}

std::string Charset::UnicodeTochar(const std::wstring& text) { return WideToMulti(CP_ACP, text.data(), text.size()); }
