#pragma once

#include <string>

// The cookie domain of a URL "scheme://host[:port][/path...]": its host alone, without user information,
// port, path or query. Empty when the URL has no host.
std::wstring CookieDomainOf(const std::wstring& url);
