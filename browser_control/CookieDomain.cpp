/*
 * Cuts the host out of a URL by text search alone, without decoding or checking it.
 */
#include "CookieDomain.h"

std::wstring CookieDomainOf(const std::wstring& url) {
    size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos || scheme == 0) return std::wstring();
    std::wstring authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of(L"/?#\\"));
    size_t at = authority.rfind(L'@');
    // Must precede the port cut: "u:p@host:80" would otherwise end at its first colon and give
    // "u".
    if (at != std::wstring::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority[0] == L'[') {  // IPv6 literal
        size_t close = authority.find(L']');
        return close == std::wstring::npos ? std::wstring() : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(L':'));
}
