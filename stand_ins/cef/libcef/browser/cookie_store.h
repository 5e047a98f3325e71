// CookieStore: the browser process's cookies in memory, with the domain rules browsers apply. Any thread
// (one lock); the process owns the one instance.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "include/cef_cookie.h"

namespace cef_stand_in {

struct StoredCookie {
    std::string name, value, domain, path;  // domain without a leading dot
    bool hostOnly = true;
    bool secure = false;
    bool httponly = false;
    bool hasExpires = false;
    cef_time_t expires = {};
};

class CookieStore {
public:
    static CookieStore& Get();
    // Checks cookie against url like the runtime does; false when url or the domain is not acceptable.
    bool Set(const std::string& url, const CefCookie& cookie);
    void SetFromHeader(const std::string& url, const std::string& header);
    // The cookie a Set-Cookie header value sets for url, with the domain and path it would be stored under;
    // false when the store would refuse it.
    bool FromHeader(const std::string& url, const std::string& header, StoredCookie& cookie);
    // Stores a cookie that FromHeader gave, in place of one of the same name, domain and path.
    void Put(const StoredCookie& cookie);
    std::string HeaderFor(const std::string& url);
    std::vector<StoredCookie> All();
    std::vector<StoredCookie> ForUrl(const std::string& url, bool includeHttpOnly);
    int Delete(const std::string& url, const std::string& name);
    void SetSchemes(const std::vector<std::string>& schemes);
    void Clear();

private:
    // Checks cookie against url and fills in its domain and path; false when the cookie is refused.
    bool Prepare(const std::string& url, StoredCookie& cookie, const std::string& domainAttribute);
    bool SchemeSupported(const std::string& scheme);
    std::mutex mutex_;
    std::vector<StoredCookie> cookies_;
    std::vector<std::string> extraSchemes_;
};

// A stored cookie as the runtime's API shows it (a domain cookie's domain with its leading dot).
CefCookie ToCefCookie(const StoredCookie& cookie);

}  // namespace cef_stand_in
