// URL helpers of the page engine (free functions, any thread).
#pragma once

#include <string>

namespace cef_engine {

// Resolves a reference (absolute, scheme-relative, host-relative or relative) against base, with
// "." and ".." segments removed.
std::string ResolveUrl(const std::string& base, const std::string& reference);

}  // namespace cef_engine
