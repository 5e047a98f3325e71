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
    std::string HeaderFor(const std::string& url);
    std::vector<StoredCookie> All();
    std::vector<StoredCookie> ForUrl(const std::string& url, bool includeHttpOnly);
    int Delete(const std::string& url, const std::string& name);
    void SetSchemes(const std::vector<std::string>& schemes);
    void Clear();

private:
    bool Store(const std::string& url, StoredCookie cookie, const std::string& domainAttribute);
    bool SchemeSupported(const std::string& scheme);
    std::mutex mutex_;
    std::vector<StoredCookie> cookies_;
    std::vector<std::string> extraSchemes_;
};

}  // namespace cef_stand_in
