// Opaque list of strings used by a few runtime structures.
#ifndef CEF_INCLUDE_INTERNAL_CEF_STRING_LIST_H_
#define CEF_INCLUDE_INTERNAL_CEF_STRING_LIST_H_

#include "include/internal/cef_string.h"

typedef void* cef_string_list_t;

#endif  // CEF_INCLUDE_INTERNAL_CEF_STRING_LIST_H_
