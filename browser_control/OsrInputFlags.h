#pragma once

#include <windows.h>

// Event flags of the runtime's mouse and key events, from Windows key states. Window's thread.

// Reads a key's state as GetKeyState does (high bit: down, low bit: toggled).
using KeyStateReader = SHORT(WINAPI*)(int virtualKey);

// Flags of a mouse message or event from its MK_ key state (plus Alt, Num Lock and Caps Lock).
int MouseEventFlags(WPARAM keyState, KeyStateReader keyStateReader = GetKeyState);
// Flags of a key message from its virtual key and key data (lParam; bit 24 marks an extended key).
int KeyEventFlags(WPARAM virtualKey, LPARAM keyData, KeyStateReader keyStateReader = GetKeyState);
