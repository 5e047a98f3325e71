// Export and calling-convention macros of the runtime library.
#ifndef CEF_INCLUDE_INTERNAL_CEF_EXPORT_H_
#define CEF_INCLUDE_INTERNAL_CEF_EXPORT_H_

#include "include/base/cef_build.h"

// The runtime library exports every symbol of its own code, so no per-symbol attribute is needed.
#define CEF_EXPORT

#define CEF_CALLBACK __stdcall

#endif  // CEF_INCLUDE_INTERNAL_CEF_EXPORT_H_
