#pragma once

#include <windows.h>

#include <string>

#include "include/cef_base.h"

class CCefApp;

// Process-wide state of the library, from load to unload. Written on the host's UI thread (CEF::Startup,
// CEF::Shutdown, CEF::SetLocale) and by the library entry point.
namespace BrovixState {
void SetModule(HINSTANCE module);
HINSTANCE Module();
// Folder of the library's own file, with its trailing "\".
std::wstring ModuleFolder();
CefRefPtr<CCefApp> Application();
}  // namespace BrovixState
