// URL helpers of the page engine and the runtime's loader (free functions, any thread).
#pragma once

#include <string>

namespace cef_engine {

// A URL of a standard host-based scheme (http, https, ws, wss, ftp) split the way the runtime's URL parser
// reads it: the authority ends at the first '/', '\', '?' or '#', user information is what precedes its
// last '@', and backslashes in the path are slashes.
struct UrlParts {
    std::string scheme;    // lower case
    std::string userinfo;  // canonical "user[:password]" without its '@'; "" when none
    std::string host;      // lower case, percent escapes decoded
    int port = 0;          // the port to connect to: the one given or the scheme's default
    bool defaultPort = true;
    std::string path;      // starts with '/', dot segments removed
    std::string query;     // with its '?'; "" when none
    std::string fragment;  // with its '#'; "" when none
};

// False for another scheme, a relative reference and an invalid URL (no host, a port that is not a number
// up to 65535, a host with characters no host may have).
bool ParseStandardUrl(const std::string& url, UrlParts& parts);

// The canonical form of a URL of a standard host-based scheme: "scheme://[userinfo@]host[:port]/path?query#fragment",
// the scheme's default port left out. Any other URL (file:, about:, data:, an invalid one) comes back as given.
std::string CanonicalUrl(const std::string& url);

// Resolves a reference (absolute, scheme-relative, host-relative or relative) against base, with
// "." and ".." segments removed, in canonical form. Against a base of a standard scheme (also file:) a
// backslash before the reference's query or fragment counts as a slash.
std::string ResolveUrl(const std::string& base, const std::string& reference);

// The origin of an absolute URL as "scheme://host[:port]" (scheme and host in lower case, the scheme's
// default port left out), or "" for a URL without an authority (about:, data:), whose origin is opaque
// and equals no other. In http and https URLs '\' ends the authority as '/' does.
std::string UrlOrigin(const std::string& url);

}  // namespace cef_engine
