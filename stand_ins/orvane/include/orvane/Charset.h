// Text conversion between UTF-8, UTF-16 and the system's narrow code page. Stateless, any thread.
#pragma once

#include <string>

#include "orvane/OrvaneDefs.h"

class ORVANE_API Charset {
public:
    // UTF-8 to UTF-16. Invalid sequences become U+FFFD. NULL gives empty text.
    static std::wstring UTF8ToUnicode(const char* text);
    static std::wstring UTF8ToUnicode(const char* text, size_t length);
    static std::wstring UTF8ToUnicode(const std::string& text);
    // UTF-16 to UTF-8. NULL gives empty text.
    static std::string UnicodeToUTF8(const wchar_t* text);
    static std::string UnicodeToUTF8(const std::wstring& text);
    // UTF-16 to the system's ANSI code page (CP_ACP); characters it lacks become '?'.
    static std::string UnicodeTochar(const wchar_t* text);
    static std::string UnicodeTochar(const std::wstring& text);
};
