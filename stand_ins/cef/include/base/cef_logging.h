// Debug checks of the runtime's API. As in the runtime's own header, checks run in debug builds and in any
// build that defines DCHECK_ALWAYS_ON; a failed check reports its place and ends the process at once.
#ifndef CEF_INCLUDE_BASE_CEF_LOGGING_H_
#define CEF_INCLUDE_BASE_CEF_LOGGING_H_

#include <windows.h>

#include <cstdio>

#if !defined(NDEBUG) || defined(DCHECK_ALWAYS_ON)
#define DCHECK_IS_ON() 1
#else
#define DCHECK_IS_ON() 0
#endif

namespace cef_logging {

// Reports the failed condition on the process's standard error handle (a program without a console has no C
// stream for it) and to the debugger, and stops the process with a trap, which the system reports as an
// unhandled exception of the process.
[[noreturn]] inline void CheckFailed(const char* file, int line, const char* condition) {
    char text[512];
    int length = std::snprintf(text, sizeof(text), "[FATAL:%s(%d)] Check failed: %s\n", file, line, condition);
    if (length < 0) length = 0;
    if (length >= static_cast<int>(sizeof(text))) length = static_cast<int>(sizeof(text)) - 1;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, NULL);
    OutputDebugStringA(text);
    __builtin_trap();
}

}  // namespace cef_logging

#ifndef DCHECK
#if DCHECK_IS_ON()
#define DCHECK(condition) ((condition) ? (void)0 : ::cef_logging::CheckFailed(__FILE__, __LINE__, #condition))
#else
#define DCHECK(condition) ((void)0)
#endif
#endif

#ifndef NOTREACHED
#define NOTREACHED() DCHECK(false)
#endif

#endif  // CEF_INCLUDE_BASE_CEF_LOGGING_H_
