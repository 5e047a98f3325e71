#ifndef CEF_INCLUDE_CEF_TYPES_WRAPPERS_H_
#define CEF_INCLUDE_CEF_TYPES_WRAPPERS_H_
#include "include/internal/cef_types_wrappers.h"
#endif
