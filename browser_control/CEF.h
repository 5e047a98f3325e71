#pragma once

#include "BrovixExport.h"

// Process-wide entry into the browser runtime. Called on the host's UI thread (the thread that later runs
// the message loop); the class has no fields, every member is static.
class BROVIX_API CEF {
public:
    // Starts the runtime once per process with an optional cache folder. Returns the runtime's own result;
    // true at once when it already runs; false after a Shutdown (the runtime cannot start twice) and after
    // a start the runtime refused (it is not asked again).
    static bool __cdecl Startup(const wchar_t* cachePath);
    // Closes the browsers still open, then shuts the runtime down. False when it was not running, and for a
    // call made while a shut-down is under way (from a message it dispatches).
    static bool __cdecl Shutdown();
    // Locale of the next start (ASCII text such as "zh-CN"; empty leaves the choice to the runtime).
    static void __cdecl SetLocale(const char* locale);
    // Queues a cookie for the host of url on the runtime's IO thread. False for a url without a host or
    // when the task cannot be queued.
    static bool __cdecl SetCookie(const wchar_t* url, const wchar_t* name, const wchar_t* value);

    CEF& operator=(const CEF& other);
};
