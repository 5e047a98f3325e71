#pragma once

#include <string>

// The UTF-8 text as a JavaScript string literal in double quotes: backslash, double quote, carriage
// return, line feed, every other character below U+0020, U+2028 and U+2029 are escaped, so the literal
// evaluates to exactly the given text. Any thread.
std::string ToJsStringLiteral(const std::string& text);
