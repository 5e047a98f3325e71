#pragma once

#include <string>

// Hands web addresses of pop-ups to the system's default program, on a thread of their own.

// True when the text's scheme (the part before the first ':', a letter followed by letters, digits, '+',
// '-' or '.') is exactly "http" or "https", compared without regard to case.
bool IsWebUrl(const std::wstring& url);
// Opens url with the system's handler for web addresses; other schemes are dropped. The result of the
// system call is not checked. Blocks as long as the system's program likes: call it through
// OpenOnThreadOfItsOwn.
void OpenWebUrlWithSystem(const std::wstring& url);
// How many such threads may run at once: a page may ask for pop-ups without end, and a hung system program
// keeps its thread.
const int kMostSystemOpenersAtOnce = 4;
// Runs open(url) on a new thread that no other thread waits for, and returns at once (any thread). The code
// of this library stays loaded until open returns. False when no thread could be started, or while
// kMostSystemOpenersAtOnce of them run: then url is dropped.
bool OpenOnThreadOfItsOwn(void (*open)(const std::wstring& url), const std::wstring& url);
