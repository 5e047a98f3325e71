// Text encoders and code-page conversions of the launcher (base64, form-URL encoding, ANSI/UTF-8/UTF-16).
// Stateless functions, callable from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace morlet {

// Base64 with the standard alphabet and '=' padding, no line breaks.
std::string Base64Encode(const void* data, size_t size);
inline std::string Base64Encode(const std::string& bytes) { return Base64Encode(bytes.data(), bytes.size()); }

// Form-URL encoding of a NUL-terminated byte text: ' ' -> '+', letters, digits and "-_." unchanged,
// every other byte as "%XX" (upper-case hex). NULL gives an empty text.
std::string UrlEncode(const char* text);

// Conversions of NUL-terminated texts; NULL or unconvertible input gives an empty result.
std::wstring AnsiToWide(const char* text);
std::string AnsiToUtf8(const char* text);
std::wstring Utf8ToWide(const char* text);
std::string WideToUtf8(const wchar_t* text);

inline std::wstring Utf8ToWide(const std::string& text) { return Utf8ToWide(text.c_str()); }
inline std::string WideToUtf8(const std::wstring& text) { return WideToUtf8(text.c_str()); }

}  // namespace morlet
