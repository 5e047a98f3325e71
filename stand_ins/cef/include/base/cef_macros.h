// Small helper macros of the runtime's C++ API.
#ifndef CEF_INCLUDE_BASE_CEF_MACROS_H_
#define CEF_INCLUDE_BASE_CEF_MACROS_H_

#include <cstddef>

#include "include/base/cef_build.h"

#ifndef DISALLOW_COPY_AND_ASSIGN
// Helpers that delete copying or construction, and count array elements at compile time.
#define DISALLOW_COPY_AND_ASSIGN(TypeName) \
    TypeName(const TypeName&) = delete;    \
    void operator=(const TypeName&) = delete
#endif

#ifndef DISALLOW_IMPLICIT_CONSTRUCTORS
#define DISALLOW_IMPLICIT_CONSTRUCTORS(TypeName) \
    TypeName() = delete;                         \
    DISALLOW_COPY_AND_ASSIGN(TypeName)
#endif

// Needs no body, being used only inside sizeof: int[5] maps to char[5], which gives 5, and a
// pointer does not compile.
template <typename T, size_t N>
char (&ArraySizeHelper(T (&array)[N]))[N];
#ifndef arraysize
#define arraysize(array) (sizeof(ArraySizeHelper(array)))
#endif

#endif  // CEF_INCLUDE_BASE_CEF_MACROS_H_
