// URL helpers of the page engine (free functions, any thread).
#pragma once

#include <string>

namespace cef_engine {

// Resolves a reference (absolute, scheme-relative, host-relative or relative) against base, with
// "." and ".." segments removed.
std::string ResolveUrl(const std::string& base, const std::string& reference);

// The origin of an absolute URL as "scheme://host[:port]" (scheme and host in lower case, the scheme's
// default port left out), or "" for a URL without an authority (about:, data:), whose origin is opaque
// and equals no other. In http and https URLs '\' ends the authority as '/' does.
std::string UrlOrigin(const std::string& url);

}  // namespace cef_engine
