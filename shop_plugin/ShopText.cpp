/*
 * Converts and bounds text that comes from outside: page coordinates, object names, UTF-8 strings
 * and excerpts for the log. The functions share no state, and those that take a raw pointer accept
 * null and treat it as empty text or zero.
 */
#include "ShopText.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <vector>

std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replacement) {
    std::string result = text;
    if (find.empty()) return result;
    size_t position = result.find(find);
    while (position != std::string::npos) {
        result.replace(position, find.size(), replacement);
        // The search resumes behind the inserted text, so a replacement that contains the searched
        // text cannot loop: "a" replaced by "aa" in "aba" gives "aabaa".
        position = result.find(find, position + replacement.size());
    }
    return result;
}

// Base 0 lets the prefix choose the number system: "16", "0x10" and "020" all give 16.
long WideToLong(const wchar_t* text) { return text ? wcstol(text, nullptr, 0) : 0; }

unsigned long WideToULong(const wchar_t* text) { return text ? wcstoul(text, nullptr, 0) : 0; }

std::wstring Utf8ToWide(const char* text) {
    if (!text || !*text) return std::wstring();
    // The cap keeps the length within int. The count leaves out the terminator, so the result has
    // no trailing null character.
    const int bytes = static_cast<int>(strnlen(text, 0x7ffffff0));
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, bytes, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring result(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text, bytes, &result[0], length) != length) return std::wstring();
    return result;
}

int PageCoordinate(const std::wstring& text) {
    const unsigned long value = WideToULong(text.c_str());
    // Keeps the low 16 bits and reads them as signed, so "65531" and "-5" both give -5, and
    // results stay within -32768 to 32767.
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xffffu));
}

std::wstring BoundedObjectName(const wchar_t* prefix, const std::wstring& id) {
    std::wstring name = prefix ? prefix : L"";
    name += id;
    if (name.size() > kMaxObjectName) name.resize(kMaxObjectName);
    return name;
}

// Escapes line breaks and other control characters so that foreign text stays on one log line.
// maxBytes limits the input read, not the output: one control byte can grow to four characters, as
// 0x1B becomes "\x1B".
std::string LogExcerpt(const char* text, size_t length, size_t maxBytes) {
    std::string result;
    if (!text) return result;
    const size_t shown = length < maxBytes ? length : maxBytes;
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\n':
                result += "\\n";
                break;
            case '\r':
                result += "\\r";
                break;
            case '\t':
                result += "\\t";
                break;
            // Doubling the backslash keeps a typed "\n" distinct from an escaped line break.
            case '\\':
                result += "\\\\";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char escaped[8];
                    snprintf(escaped, sizeof(escaped), "\\x%02X", c);
                    result += escaped;
                } else {
                    result += static_cast<char>(c);
                }
        }
    }
    if (shown < length) result += "...";
    return result;
}
