/*
 * Strips outer tags by bracket position alone, without parsing.
 */
#include "InnerMarkup.h"

std::string CutOuterTags(const std::string& markup) {
    const std::string::size_type b = markup.find('>');
    const std::string::size_type c = markup.rfind('<');
    if (b == std::string::npos || c == std::string::npos || b == 0 || c == 0 || c <= b + 1) return std::string();
    // b 2 and c 5 give bytes 3 and 4.
    return markup.substr(b + 1, c - b - 1);
}
