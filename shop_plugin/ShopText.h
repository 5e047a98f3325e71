#pragma once
// Text helpers of the shop window plug-in: substitution, number reading, UTF-8 to wide, bounded window
// object names and safe log excerpts. Plain functions without state; any thread.
#include <cstddef>
#include <string>

// Replaces every occurrence of find (non-empty) in text; the search goes on after each inserted text, so
// an inserted value is never searched again.
std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replacement);

// wcstol / wcstoul with base 0 ("0x" hexadecimal, a leading 0 octal); NULL gives 0.
long WideToLong(const wchar_t* text);
unsigned long WideToULong(const wchar_t* text);

// UTF-8 (the bytes before the first NUL) to wide text; NULL, empty or invalid text gives an empty string.
std::wstring Utf8ToWide(const char* text);

// A page coordinate: the text read as an unsigned number (base 0), cut to its low 16 bits as a signed number.
int PageCoordinate(const std::wstring& text);

// Longest name of a window class or kernel object the plug-in makes (the names fit 128 characters).
constexpr size_t kMaxObjectName = 127;
// prefix followed by id, cut to kMaxObjectName characters.
std::wstring BoundedObjectName(const wchar_t* prefix, const std::wstring& id);

// At most maxBytes of text for a log line, with control characters and backslashes written as escapes
// (\n, \r, \t, \\, \xNN) and "..." added when the text was cut.
std::string LogExcerpt(const char* text, size_t length, size_t maxBytes = 256);
