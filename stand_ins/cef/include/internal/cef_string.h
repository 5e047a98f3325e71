// The runtime's string type: UTF-16 on Windows.
#ifndef CEF_INCLUDE_INTERNAL_CEF_STRING_H_
#define CEF_INCLUDE_INTERNAL_CEF_STRING_H_

// Selects UTF-16 as the string flavour and maps the generic type and function names to their utf16
// counterparts, so callers of cef_string_t and CefString need not name the width.
#define CEF_STRING_TYPE_UTF16 1

#include "include/internal/cef_string_types.h"

#ifdef __cplusplus
#include "include/internal/cef_string_wrappers.h"
typedef CefStringUTF16 CefString;
#endif

typedef char16 cef_char_t;
typedef cef_string_utf16_t cef_string_t;
typedef cef_string_userfree_utf16_t cef_string_userfree_t;
// The preprocessor replaces each generic name, so calls link directly to the UTF-16 exports.
#define cef_string_set cef_string_utf16_set
#define cef_string_clear cef_string_utf16_clear
#define cef_string_cmp cef_string_utf16_cmp
#define cef_string_userfree_alloc cef_string_userfree_utf16_alloc
#define cef_string_userfree_free cef_string_userfree_utf16_free
#define cef_string_from_utf8 cef_string_utf8_to_utf16
#define cef_string_to_utf8 cef_string_utf16_to_utf8
#define cef_string_from_wide cef_string_wide_to_utf16
#define cef_string_from_ascii cef_string_ascii_to_utf16

#endif  // CEF_INCLUDE_INTERNAL_CEF_STRING_H_
