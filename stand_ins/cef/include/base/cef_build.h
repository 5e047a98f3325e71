// Compiler and platform switches of the runtime's C++ API.
#ifndef CEF_INCLUDE_BASE_CEF_BUILD_H_
#define CEF_INCLUDE_BASE_CEF_BUILD_H_

#if defined(_WIN32)
#ifndef OS_WIN
// Derives platform, compiler and word-size switches from the compiler's predefined macros;
// OVERRIDE and ALLOW_UNUSED_LOCAL yield to earlier definitions.
#define OS_WIN 1
#endif
#endif

#if defined(__GNUC__)
#define COMPILER_GCC 1
#elif defined(_MSC_VER)
#define COMPILER_MSVC 1
#endif

#if defined(_WIN64) || defined(__x86_64__)
#define ARCH_CPU_64_BITS 1
#else
#define ARCH_CPU_32_BITS 1
#endif

#ifndef OVERRIDE
#define OVERRIDE override
#endif

#ifndef ALLOW_UNUSED_LOCAL
#define ALLOW_UNUSED_LOCAL(x) ((void)(x))
#endif

#endif  // CEF_INCLUDE_BASE_CEF_BUILD_H_
