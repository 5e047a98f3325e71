// Text conversions of the page engine: UTF-8, UTF-16 (wchar_t on Windows) and Duktape's internal form
// (CESU-8: a surrogate is stored on its own). Free functions, any thread.
#pragma once

#include <string>

namespace cef_engine {

static_assert(sizeof(wchar_t) == 2, "the page engine keeps text as UTF-16 in wchar_t");

// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::wstring& text);
// Malformed bytes become U+FFFD.
std::wstring Utf8ToUtf16(const std::string& text);

// For duk_push_lstring: each UTF-16 unit keeps its own code point, so String.length and charCodeAt see
// the same units as the UTF-16 text.
std::string Utf16ToScriptText(const std::wstring& text);
// From a Duktape string: 3-byte surrogates are put back as they are, 4-byte UTF-8 sequences become
// surrogate pairs.
std::wstring ScriptTextToUtf16(const char* bytes, size_t length);

// Appends code point cp as UTF-16.
void AppendCodePoint(std::wstring& out, unsigned long cp);

// ASCII lower case of a tag, attribute or style name.
std::wstring AsciiLower(std::wstring text);
std::string AsciiLower(std::string text);

}  // namespace cef_engine
