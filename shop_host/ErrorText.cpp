/*
 * Turns system error codes into readable text and sends diagnostics to the debugger. ErrorCodeText
 * builds on SystemErrorText, which has TrimText cut the end of the system's message.
 */
#include "ErrorText.h"

#include <windows.h>

#include <algorithm>

#include "WideFormat.h"

void DebugOut(int level, const wchar_t* text) {
    const int threshold = 0;
    if (text && *text && level >= threshold) OutputDebugStringW(text);
}

std::wstring SystemErrorText(int code) {
    if (code == -1) code = static_cast<int>(GetLastError());
    std::wstring text;
    wchar_t* message = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (message) {
        if (length) text.assign(message, length);
        // FormatMessageW allocated this buffer, so it is freed here, after its text was copied.
        LocalFree(message);
        TrimText(text, false, true);
    }
    return text;
}

std::wstring ErrorCodeText(int code) {
    // Resolved before SystemErrorText runs, because the number itself is printed too and later
    // calls may change the last error.
    if (code == -1) code = static_cast<int>(GetLastError());
    const std::wstring text = SystemErrorText(code);
    if (text.empty()) return FormatWide(L"%d", code);
    return FormatWide(L"%ls (%d)", text.c_str(), code);
}

std::wstring& TrimText(std::wstring& text, bool left, bool right) {
    if (text.empty()) return text;
    static const std::wstring blanks(L" \t\r");
    if (right) {
        const size_t last = text.find_last_not_of(blanks);
        // "text \t\r" has its last kept character at 3, so erasing starts at 4; all blanks erases
        // from 0.
        text.erase(last == std::wstring::npos ? 0 : last + 1);
    }
    // With nothing but blanks the search gives npos, which min turns into the whole length.
    if (left) text.erase(0, std::min(text.find_first_not_of(blanks), text.size()));
    return text;
}
