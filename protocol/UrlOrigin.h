#pragma once
// The origin of a URL (scheme, host and port) as both sides of the bridge compare it. Header only; any
// thread.

#include <string>

// "scheme://host:port" in lower case, the scheme's default port filled in (http 80, https 443, none for
// other schemes); "" for a URL without "scheme://" (about:blank, data:, javascript:), which has no origin
// that another URL can share. User information before '@' is not part of the host.
inline std::string UrlOrigin(const std::string& url) {
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0) return std::string();
    std::string lower;
    for (char c : url) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const std::string scheme = lower.substr(0, schemeEnd);
    for (char c : scheme) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return std::string();
    }
    const size_t authorityStart = schemeEnd + 3;
    size_t authorityEnd = lower.find_first_of("/?#\\", authorityStart);
    if (authorityEnd == std::string::npos) authorityEnd = lower.size();
    std::string authority = lower.substr(authorityStart, authorityEnd - authorityStart);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority;
    std::string port;
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (port.empty()) port = scheme == "http" ? "80" : scheme == "https" ? "443" : "";
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

// Whether two URLs have one origin; a URL without an origin shares it with none.
inline bool SameUrlOrigin(const std::string& a, const std::string& b) {
    const std::string origin = UrlOrigin(a);
    return !origin.empty() && origin == UrlOrigin(b);
}
