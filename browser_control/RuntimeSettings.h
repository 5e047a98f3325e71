#pragma once

#include <string>

#include "include/internal/cef_types_wrappers.h"

// The runtime settings of CEF::Startup: subprocess "external.exe" beside this library, the runtime's own UI
// thread, the cache folder when one is given, the locale, no runtime log, the accepted languages.
void FillRuntimeSettings(CefSettings& settings, const wchar_t* cachePath, const std::string& locale);
