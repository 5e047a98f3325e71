#pragma once

#include <string>

#include "include/internal/cef_string.h"

// UTF-8 <-> UTF-16 conversions used wherever text crosses between the runtime, the page and host code.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
CefString Utf8ToCefString(const std::string& text);
std::string CefStringToUtf8(const CefString& text);
// Copies the text into a runtime string field of a settings or cookie structure.
void AssignCefString(cef_string_t* field, const std::wstring& text);
