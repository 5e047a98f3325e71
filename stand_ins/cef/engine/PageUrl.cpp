#include "PageUrl.h"

#include <cctype>
#include <vector>

namespace cef_engine {
namespace {

bool HasScheme(const std::string& s) {
    if (s.empty() || !isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':') return i > 1;  // one letter would be a drive ("C:")
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

// Removes "." and ".." segments of a path starting with '/'.
std::string NormalizePath(const std::string& path) {
    std::vector<std::string> segments;
    size_t i = 1;
    bool trailingSlash = false;
    while (i <= path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(i, end - i);
        trailingSlash = end < path.size() || segment == "." || segment == "..";
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (segment != ".") {
            if (end < path.size() || !segment.empty()) segments.push_back(segment);
        }
        i = end + 1;
    }
    std::string out;
    for (const auto& s : segments) out += "/" + s;
    if (trailingSlash || out.empty()) out += "/";
    return out;
}

}  // namespace

std::string ResolveUrl(const std::string& base, const std::string& reference) {
    if (HasScheme(reference)) return reference;
    size_t schemeEnd = base.find(':');
    if (schemeEnd == std::string::npos) return reference;
    std::string scheme = base.substr(0, schemeEnd + 1);
    if (reference.compare(0, 2, "//") == 0) return scheme + reference;

    // Authority: "//host" part of the base.
    size_t pathStart = schemeEnd + 1;
    std::string authority;
    if (base.compare(pathStart, 2, "//") == 0) {
        size_t slash = base.find_first_of("/?#", pathStart + 2);
        if (slash == std::string::npos) slash = base.size();
        authority = base.substr(pathStart, slash - pathStart);
        pathStart = slash;
    }
    size_t pathEnd = base.find_first_of("?#", pathStart);
    if (pathEnd == std::string::npos) pathEnd = base.size();
    std::string basePath = base.substr(pathStart, pathEnd - pathStart);
    if (basePath.empty()) basePath = "/";

    if (reference.empty()) return base.substr(0, base.find('#'));
    if (reference[0] == '#') return base.substr(0, base.find('#')) + reference;
    if (reference[0] == '?') return scheme + authority + basePath + reference;

    size_t suffixStart = reference.find_first_of("?#");
    std::string refPath = reference.substr(0, suffixStart);
    std::string suffix = suffixStart == std::string::npos ? std::string() : reference.substr(suffixStart);
    std::string path;
    if (!refPath.empty() && refPath[0] == '/') {
        path = refPath;
    } else {
        path = basePath.substr(0, basePath.rfind('/') + 1) + refPath;
    }
    return scheme + authority + NormalizePath(path) + suffix;
}

std::string UrlOrigin(const std::string& url) {
    if (!HasScheme(url)) return std::string();
    size_t colon = url.find(':');
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (url.compare(colon + 1, 2, "//") != 0) return std::string();
    const bool special = scheme == "http" || scheme == "https";
    size_t start = colon + 3;
    size_t end = url.find_first_of(special ? "/?#\\" : "/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(start, end - start);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    std::string host = authority;
    std::string port;
    size_t portColon = authority.rfind(':');
    if (portColon != std::string::npos && authority.find(']', portColon) == std::string::npos) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    if (host.empty()) return std::string();
    for (char& c : host) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
    return scheme + "://" + host + (port.empty() ? std::string() : ":" + port);
}

}  // namespace cef_engine
