// Text helper of the element-markup query: cuts an element's own outer tags off its markup.
#pragma once

#include <string>

// The bytes strictly between the first '>' and the last '<' of `markup`; empty when either is missing,
// at position 0, or nothing lies between them.
std::string CutOuterTags(const std::string& markup);
