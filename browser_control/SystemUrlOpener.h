#pragma once

#include <string>

// Hands web addresses of pop-ups to the system's default program. Called on the runtime's UI thread.

// True when the text's scheme (the part before the first ':', a letter followed by letters, digits, '+',
// '-' or '.') is exactly "http" or "https", compared without regard to case.
bool IsWebUrl(const std::wstring& url);
// Opens url with the system's handler for web addresses; other schemes are dropped. The result of the
// system call is not checked.
void OpenWebUrlWithSystem(const std::wstring& url);
