/*
 * Encodes bytes as base64 or form-URL text and converts texts between code pages, with UTF-16 as
 * the common middle form. Both directions of conversion use the Windows pattern of two calls, one
 * to measure and one to fill a string of that size. A failed conversion and an empty input both
 * come back as an empty string, so a caller can't tell them apart.
 */
#include "TextCodec.h"

#include <windows.h>

#include <cwchar>
#include <cstring>

namespace morlet {
namespace {

const std::string Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The length goes to Windows as an int, hence the INT_MAX check before the casts. Because it is
// passed explicitly, the terminating NUL is neither counted nor stored in the result.
std::wstring MultiByteToWide(UINT codePage, const char* text) {
    if (text == nullptr) return std::wstring();
    const size_t length = std::strlen(text);
    if (length == 0 || length > size_t(INT_MAX)) return std::wstring();
    const int needed = MultiByteToWideChar(codePage, 0, text, int(length), nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring result(size_t(needed), L'\0');
    const int written = MultiByteToWideChar(codePage, 0, text, int(length), &result[0], needed);
    if (written <= 0) return std::wstring();
    result.resize(size_t(written));
    return result;
}

}  // namespace

std::string Base64Encode(const void* data, size_t size) {
    const unsigned char* in = static_cast<const unsigned char*>(data);
    std::string out;
    // Rounds up to whole groups of four characters: 32 bytes reserve (34 / 3) * 4 = 44.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned group = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | unsigned(in[i + 2]);
        out += Base64Alphabet[(group >> 18) & 0x3F];
        out += Base64Alphabet[(group >> 12) & 0x3F];
        out += Base64Alphabet[(group >> 6) & 0x3F];
        out += Base64Alphabet[group & 0x3F];
    }
    // One or two bytes are left over and padded with zero bits: the single byte 'M' (0x4D) gives
    // indexes 19 and 16, so "TQ==".
    const size_t rest = size - i;
    if (rest > 0) {
        unsigned group = unsigned(in[i]) << 16;
        if (rest == 2) group |= unsigned(in[i + 1]) << 8;
        out += Base64Alphabet[(group >> 18) & 0x3F];
        out += Base64Alphabet[(group >> 12) & 0x3F];
        out += rest == 2 ? Base64Alphabet[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::string UrlEncode(const char* text) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    std::string out;
    if (text == nullptr) return out;
    // Read as unsigned, since a signed byte of 0x80 or more would make c >> 4 a negative index. A
    // literal '+' becomes "%2B", which keeps it distinct from an encoded space.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const unsigned char c = *p;
        if (c == ' ') {
            out += '+';
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                   c == '.') {
            out += char(c);
        } else {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0x0F];
        }
    }
    return out;
}

std::wstring AnsiToWide(const char* text) { return MultiByteToWide(CP_ACP, text); }

std::wstring Utf8ToWide(const char* text) { return MultiByteToWide(CP_UTF8, text); }

std::string AnsiToUtf8(const char* text) { return WideToUtf8(AnsiToWide(text)); }

std::string WideToUtf8(const wchar_t* text) {
    if (text == nullptr) return std::string();
    const size_t length = std::wcslen(text);
    if (length == 0 || length > size_t(INT_MAX)) return std::string();
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::string();
    std::string result(size_t(needed), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, 0, text, int(length), &result[0], needed, nullptr, nullptr);
    if (written <= 0) return std::string();
    result.resize(size_t(written));
    return result;
}

}  // namespace morlet
