#pragma once
// Crash dumps of the shop host: the first unhandled exception anywhere in the process leaves a minidump
// "Dump\core.<yyyy>_<mm>_<dd>_<hh>.<mm>.<ss>.P<pid>..dmp" beside the program, named at start-up.
#include <windows.h>

#include <string>

// Fixes the dump's folder and name, prepares the thread that writes dumps, installs DumpExceptionFilter
// as the top-level exception filter and locks it there. Called once on the main thread at start-up.
void InitDumpHandler();

// The top-level exception filter (runs on the crashing thread). The first crash writes the dump, on the
// crashing thread (with too little stack left for that, a stack overflow among them: on the prepared
// writer thread, waited for at most a bounded time); a thread crashing meanwhile waits (bounded) until
// that dump is complete, a crash while writing it returns at once. Always EXCEPTION_EXECUTE_HANDLER.
LONG WINAPI DumpExceptionFilter(EXCEPTION_POINTERS* exceptionInfo);

// Makes every later SetUnhandledExceptionFilter call of the process do nothing.
void LockExceptionFilter();

// printf-style formatting into a caller's buffer of exactly 260 characters. The number of characters
// written, or -1 (with an empty buffer) when the text does not fit.
int FormatDumpName(char* buffer, const char* format, ...);
int FormatDumpPath(wchar_t* buffer, const wchar_t* format, ...);

// The dump's base name for a local time and process id ("core.2026_12_15_01.34.35.P4242."); empty
// when it does not fit.
std::wstring DumpNameFor(const SYSTEMTIME& localTime, DWORD processId);
