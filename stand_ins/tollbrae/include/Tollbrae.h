// Tollbrae: the browser runtime's wrapper library, entry of a secondary process.
#pragma once

#ifdef TOLLBRAE_BUILDING
#define TOLLBRAE_API __declspec(dllexport)
#else
#define TOLLBRAE_API __declspec(dllimport)
#endif

// Runs a secondary process with the program's instance handle and its arguments; returns the
// process's exit code. Exported in its decorated (C++) form with the C calling convention.
TOLLBRAE_API int __cdecl Cef_SepratationProcess_Main(void* instance, int argc, char** argv);
