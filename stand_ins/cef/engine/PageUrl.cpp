/*
 * Takes URLs of host-based schemes apart, writes them back in one canonical spelling and resolves
 * references against a base. ParseStandardUrl does the reading; CanonicalUrl and UrlOrigin format
 * the parts it fills. ResolveUrl puts the base in canonical form, joins the reference to it as
 * text in Resolve, then runs the result through CanonicalUrl. When parsing fails, CanonicalUrl
 * hands its input back and UrlOrigin gives an empty string. The functions keep no state between
 * calls.
 */
#include "PageUrl.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace cef_engine {
namespace {

// Scans to the first ':' and gives up at a character that no scheme may hold, so "a/b:c" is
// relative: its '/' comes before the colon.
bool HasScheme(const std::string& s) {
    // The cast keeps bytes above 0x7F from reaching isalpha as negative values, for which its
    // behaviour is undefined.
    if (s.empty() || !isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':') return i > 1;  // one letter would be a drive ("C:")
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

std::string LowerAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The default port of a standard host-based scheme; 0 for any other scheme.
int DefaultPort(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return 0;
}

// Schemes whose URLs have the standard syntax, where a backslash counts as a slash.
bool IsStandardScheme(const std::string& scheme) { return DefaultPort(scheme) != 0 || scheme == "file"; }

// "." or ".." for a dot segment, also written with percent escapes ("%2e"); "" for any other segment.
std::string DotSegment(const std::string& segment) {
    std::string lower = LowerAscii(segment);
    if (lower == "." || lower == "%2e") return ".";
    if (lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e") return "..";
    return std::string();
}

// Removes "." and ".." segments of a path starting with '/'.
std::string NormalizePath(const std::string& path) {
    std::vector<std::string> segments;
    bool trailingSlash = false;
    // Starts behind the leading slash and takes one segment per round. "/a/b/../c" collects a and
    // b, drops b at "..", adds c and gives "/a/c".
    for (size_t i = 1;;) {
        const size_t end = path.find('/', i);
        const bool last = end == std::string::npos;
        const std::string segment = path.substr(i, last ? std::string::npos : end - i);
        const std::string dots = DotSegment(segment);
        if (dots == "..") {
            // A ".." at the root has nothing to remove and is ignored: "/../x" gives "/x".
            if (!segments.empty()) segments.pop_back();
        } else if (dots.empty() && !(last && segment.empty())) {
            // Empty segments inside the path are kept, so "/a//b" stays as it is; an empty last
            // one is recorded as trailingSlash instead.
            segments.push_back(segment);
        }
        if (last) {
            // A path ending in a dot segment names a directory: "/a/b/.." gives "/a/", not "/a".
            trailingSlash = segment.empty() || !dots.empty();
            break;
        }
        i = end + 1;
    }
    std::string out;
    for (const auto& s : segments) out += "/" + s;
    if (trailingSlash || out.empty()) out += "/";
    return out;
}

// Percent-escapes the bytes of text that a canonical URL part may not hold as they are: controls, space,
// '"', '<', '>', DEL and bytes outside ASCII, and any of extra.
std::string Escape(const std::string& text, const char* extra = "") {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // '%' is not in the list, so escapes already present stay as they are and escaping twice
        // changes nothing more.
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || (c && strchr(extra, c))) {
            out += '%';
            // High half of the byte first: 0xE9 becomes "%E9".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' without two hex digits behind it is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, which is 'A'. The result is not decoded again.
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The host of an authority, lower case and with its escapes decoded; false when no host may look like it.
bool CanonicalHost(const std::string& text, std::string& host) {
    // Decoding comes first so that letters written as escapes are lowered too, and so that the
    // checks below see the characters an escape stood for.
    host = LowerAscii(PercentDecode(text));
    if (host.empty()) return false;
    if (host[0] == '[') {  // an IPv6 literal
        if (host.size() < 3 || host.back() != ']') return false;
        // The first character outside the address alphabet must be the closing bracket: for
        // "[::1]" that is index 4 of 5.
        return host.find_first_not_of("0123456789abcdef:.", 1) == host.size() - 1;
    }
    for (char ch : host) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // '%' is refused because it can only be left over from a malformed escape or an escaped
        // percent sign.
        if (c <= 0x20 || c == 0x7f || strchr("\"#%/:<>?@[\\]^|", c)) return false;
    }
    return true;
}

// "user[:password]" with the characters escaped that user information may not hold; "" when both are empty.
std::string CanonicalUserinfo(const std::string& userinfo) {
    // The first colon separates; later ones belong to the password and are escaped, so "u:p:q"
    // becomes "u:p%3Aq".
    const size_t colon = userinfo.find(':');
    const std::string user = Escape(userinfo.substr(0, colon), "@");
    const std::string password = colon == std::string::npos ? std::string() : Escape(userinfo.substr(colon + 1), "@:");
    if (user.empty() && password.empty()) return std::string();
    // A colon with nothing behind it is dropped ("user:" gives "user"), while ":pw" keeps its
    // colon.
    return password.empty() ? user : user + ":" + password;
}

}  // namespace

bool ParseStandardUrl(const std::string& input, UrlParts& parts) {
    // Leading and trailing controls and spaces go, tabs and line breaks anywhere.
    size_t begin = 0, end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
    std::string url;
    for (size_t i = begin; i < end; ++i) {
        if (input[i] != '\t' && input[i] != '\r' && input[i] != '\n') url += input[i];
    }
    if (!HasScheme(url)) return false;
    const size_t colon = url.find(':');
    // From here on a false return may leave parts half filled, so callers must read them only
    // after true.
    parts = UrlParts();
    parts.scheme = LowerAscii(url.substr(0, colon));
    const int defaultPort = DefaultPort(parts.scheme);
    if (defaultPort == 0) return false;

    // Any run of slashes and backslashes may follow the scheme.
    size_t authorityStart = colon + 1;
    while (authorityStart < url.size() && (url[authorityStart] == '/' || url[authorityStart] == '\\')) ++authorityStart;
    size_t authorityEnd = url.find_first_of("/\\?#", authorityStart);
    if (authorityEnd == std::string::npos) authorityEnd = url.size();
    std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);

    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        parts.userinfo = CanonicalUserinfo(authority.substr(0, at));
        authority = authority.substr(at + 1);
    }
    std::string hostText = authority;
    // Colons inside an IPv6 literal do not start a port: in "[::1]:8080" the bracket is at 4 and
    // the port's colon at 5.
    const size_t bracket = authority.rfind(']');
    const size_t portColon = authority.rfind(':');
    parts.port = defaultPort;
    if (portColon != std::string::npos && (bracket == std::string::npos || portColon > bracket)) {
        hostText = authority.substr(0, portColon);
        const std::string port = authority.substr(portColon + 1);
        // A colon with no digits behind it ("host:") keeps the scheme's default port.
        if (!port.empty()) {
            if (port.find_first_not_of("0123456789") != std::string::npos) return false;
            // Leading zeros are skipped before the length check, so "00080" is 80. At most five
            // digits reach atoi, which keeps the value within int.
            const size_t digits = port.find_first_not_of('0');
            if (digits != std::string::npos && port.size() - digits > 5) return false;
            const int value = digits == std::string::npos ? 0 : atoi(port.c_str() + digits);
            if (value > 65535) return false;
            parts.port = value;
        }
    }
    // Compares values, so a default port that was written out also counts as default.
    parts.defaultPort = parts.port == defaultPort;
    if (!CanonicalHost(hostText, parts.host)) return false;

    const size_t queryStart = url.find_first_of("?#", authorityEnd);
    std::string path =
        url.substr(authorityEnd, (queryStart == std::string::npos ? url.size() : queryStart) - authorityEnd);
    // Must precede NormalizePath, which splits at '/' alone.
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (path.empty()) path = "/";
    parts.path = NormalizePath(Escape(path));
    if (queryStart != std::string::npos) {
        // The first of '?' and '#' decides: in "#b?c" there is no query and the '?' belongs to the
        // fragment. Without a hash the count runs past the end and substr takes the rest.
        const size_t hash = url.find('#', queryStart);
        if (url[queryStart] == '?') parts.query = Escape(url.substr(queryStart, hash - queryStart));
        if (hash != std::string::npos) parts.fragment = Escape(url.substr(hash));
    }
    return true;
}

std::string CanonicalUrl(const std::string& url) {
    UrlParts parts;
    if (!ParseStandardUrl(url, parts)) return url;
    return parts.scheme + "://" + (parts.userinfo.empty() ? "" : parts.userinfo + "@") + parts.host +
           (parts.defaultPort ? "" : ":" + std::to_string(parts.port)) + parts.path + parts.query + parts.fragment;
}

namespace {

// The reference resolved, not yet in canonical form.
std::string Resolve(const std::string& base, const std::string& given) {
    if (HasScheme(given)) return given;
    size_t schemeEnd = base.find(':');
    if (schemeEnd == std::string::npos) return given;
    std::string reference = given;
    if (IsStandardScheme(LowerAscii(base.substr(0, schemeEnd)))) {
        const size_t suffix = reference.find_first_of("?#");
        for (size_t i = 0; i < reference.size() && i < suffix; ++i) {
            if (reference[i] == '\\') reference[i] = '/';
        }
    }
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

    // An empty reference means the base document itself, without its fragment.
    if (reference.empty()) return base.substr(0, base.find('#'));
    if (reference[0] == '#') return base.substr(0, base.find('#')) + reference;
    // A reference that is just a query keeps the base's path and replaces its query.
    if (reference[0] == '?') return scheme + authority + basePath + reference;

    size_t suffixStart = reference.find_first_of("?#");
    std::string refPath = reference.substr(0, suffixStart);
    std::string suffix = suffixStart == std::string::npos ? std::string() : reference.substr(suffixStart);
    std::string path;
    if (!refPath.empty() && refPath[0] == '/') {
        path = refPath;
    } else {
        // Keeps the base path up to its last slash: "/a/b.html" with "c/../d.html" gives
        // "/a/c/../d.html", then "/a/d.html".
        path = basePath.substr(0, basePath.rfind('/') + 1) + refPath;
    }
    return scheme + authority + NormalizePath(path) + suffix;
}

}  // namespace

std::string ResolveUrl(const std::string& base, const std::string& reference) {
    // The base is made canonical first so that Resolve, which cuts it at '/', meets no backslash
    // in the path of a standard base.
    return CanonicalUrl(Resolve(CanonicalUrl(base), reference));
}

std::string UrlOrigin(const std::string& url) {
    UrlParts parts;
    if (!ParseStandardUrl(url, parts)) return std::string();
    return parts.scheme + "://" + parts.host + (parts.defaultPort ? "" : ":" + std::to_string(parts.port));
}

}  // namespace cef_engine
