#pragma once
// printf-style formatting into wide strings. Wide string arguments are written "%ls" (the MinGW and the
// Microsoft run times read "%s" differently in wide formats; "%ls" means a wide string in both).
#include <cstdarg>
#include <string>

std::wstring FormatWide(const wchar_t* format, ...);
// Formats into a buffer of 1024 characters, doubling it until the text fits; when no buffer can be had
// (or the text would pass 16 M characters) the result is EmptyWideString().
std::wstring FormatWideV(const wchar_t* format, va_list arguments);
// A copy of one empty wide string made on first use.
std::wstring EmptyWideString();
