#pragma once
// Small text helpers of the shop host: debug output and the system's error texts. Any thread.
#include <string>

// Writes text to the debugger output when it is not NULL or empty and level is at least 0.
void DebugOut(int level, const wchar_t* text);

// The system's message for an error code (-1: the calling thread's last error), trailing blanks (space,
// tab, carriage return) removed; empty when the system has no text.
std::wstring SystemErrorText(int code);

// SystemErrorText followed by the code in parentheses, or the code alone when there is no text.
std::wstring ErrorCodeText(int code);

// Removes blanks (space, tab, carriage return; not line feed) at the chosen ends of text.
std::wstring& TrimText(std::wstring& text, bool left, bool right);
