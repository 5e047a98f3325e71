/*
 * Keeps the browser process's cookies in memory and decides which cookies a URL may set and see.
 * Cookies come in through Set or as a header through FromHeader; both go through Prepare, which
 * checks them and fills in domain and path, before Put stores them. ForUrl filters the list for a
 * URL, and HeaderFor and Delete build on it. One mutex guards the cookies and the extra schemes,
 * and since it is not recursive, methods must not call each other while holding it. The cookie
 * manager at the end wraps the store for clients: it works on the calling thread and delivers
 * callbacks on the IO thread.
 */
#include "libcef/browser/cookie_store.h"

#include <algorithm>

#include "include/cef_cookie.h"
#include "PageUrl.h"
#include "libcef/common/task_thread.h"

namespace cef_stand_in {

namespace {

bool IsIpAddress(const std::string& host) {
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
}

bool DomainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// A prefix match that ends at a path segment: /docs covers /docs and /docs/a but not /docsearch,
// whose character at index 5 is e. The cookie path must not be empty, because back() is called on
// it; Prepare sees to that.
bool PathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    // For a blank string both searches find nothing, so the empty result is chosen before the
    // length is computed.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

CookieStore& CookieStore::Get() {
    static CookieStore store;
    return store;
}

// Reads extraSchemes_, so the caller must hold mutex_. http and https are accepted whatever
// SetSchemes was given.
bool CookieStore::SchemeSupported(const std::string& scheme) {
    if (scheme == "http" || scheme == "https") return true;
    return std::find(extraSchemes_.begin(), extraSchemes_.end(), scheme) != extraSchemes_.end();
}

// Stores nothing; it completes the cookie in place for a later Put. On false the cookie may
// already be partly filled in and should be dropped.
bool CookieStore::Prepare(const std::string& url, StoredCookie& cookie, const std::string& domainAttribute) {
    cef_engine::UrlParts parts;
    if (!cef_engine::ParseStandardUrl(url, parts)) return false;
    const std::string& host = parts.host;
    {
        // The lock is held for the scheme check alone; everything after it works on the caller's
        // data.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!SchemeSupported(parts.scheme)) return false;
    }
    if (cookie.name.empty() && cookie.value.empty()) return false;
    // Name and value may not contain separators of the cookie syntax.
    if (cookie.name.find_first_of(";=\r\n") != std::string::npos ||
        cookie.value.find_first_of(";\r\n") != std::string::npos)
        return false;
    if (domainAttribute.empty()) {
        cookie.domain = host;
        // Without a Domain attribute the cookie goes back to this exact host only, not to hosts
        // below it.
        cookie.hostOnly = true;
    } else {
        std::string domain = domainAttribute;
        // DomainMatches compares bytes, so the attribute is lowered first and a leading dot is
        // dropped: .Example.com becomes example.com.
        for (char& c : domain) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
        // A domain is a host name: no port, path or other characters; the URL's host must lie inside it,
        // and a cookie may not be set for a whole top-level domain.
        if (domain.empty() || domain.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") != std::string::npos)
            return false;
        if (!DomainMatches(host, domain)) return false;
        // Suffix matching has no meaning for addresses: 0.0.1 would pass DomainMatches for the
        // host 10.0.0.1. Only the full address is accepted.
        if (IsIpAddress(host) && domain != host) return false;
        if (domain.find('.') == std::string::npos && domain != host) return false;
        cookie.domain = domain;
        cookie.hostOnly = false;
    }
    if (cookie.path.empty() || cookie.path[0] != '/') {
        size_t last = parts.path.rfind('/');
        // The default is the directory of the URL's path: /a/b/page gives /a/b, while /page has
        // its only slash at index 0 and gives /.
        cookie.path = last == 0 || last == std::string::npos ? "/" : parts.path.substr(0, last);
    }
    // A secure cookie can be set only from an https URL.
    return !cookie.secure || parts.scheme == "https";
}

// Keeps at most one cookie for each name, domain and path. A replacement goes to the end of the
// list, which changes its place in HeaderFor and All.
void CookieStore::Put(const StoredCookie& cookie) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
        if (it->name == cookie.name && it->domain == cookie.domain && it->path == cookie.path) {
            cookies_.erase(it);
            break;
        }
    }
    cookies_.push_back(cookie);
}

bool CookieStore::Set(const std::string& url, const CefCookie& cookie) {
    StoredCookie stored;
    stored.name = CefString(&cookie.name).ToString();
    stored.value = CefString(&cookie.value).ToString();
    stored.path = CefString(&cookie.path).ToString();
    stored.secure = cookie.secure != 0;
    stored.httponly = cookie.httponly != 0;
    stored.hasExpires = cookie.has_expires != 0;
    stored.expires = cookie.expires;
    if (!Prepare(url, stored, CefString(&cookie.domain).ToString())) return false;
    Put(stored);
    return true;
}

// A cookie that is refused is dropped without any report.
void CookieStore::SetFromHeader(const std::string& url, const std::string& header) {
    StoredCookie cookie;
    if (FromHeader(url, header, cookie)) Put(cookie);
}

// Splits at semicolons; the first part is the cookie, the rest are attributes. For "id=7; Path=/a;
// Secure" this gives name id, value 7, path /a and the secure flag. Attribute names ignore case
// and unknown ones are skipped. A first part without an equals sign becomes a name with an empty
// value.
bool CookieStore::FromHeader(const std::string& url, const std::string& header, StoredCookie& cookie) {
    cookie = StoredCookie();
    std::string domain;
    size_t start = 0;
    bool first = true;
    // Start may equal the size after a trailing semicolon: "a=b;" leads to a last pass with start
    // 4, where substr gives an empty part that matches no attribute.
    while (start <= header.size()) {
        size_t end = header.find(';', start);
        std::string part = Trim(header.substr(start, end == std::string::npos ? std::string::npos : end - start));
        size_t eq = part.find('=');
        std::string key = Trim(part.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : Trim(part.substr(eq + 1));
        if (first) {
            cookie.name = key;
            cookie.value = value;
            first = false;
        } else {
            for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            if (key == "domain") domain = value;
            if (key == "path") cookie.path = value;
            if (key == "secure") cookie.secure = true;
            if (key == "httponly") cookie.httponly = true;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return Prepare(url, cookie, domain);
}

// Returns copies, so callers can use the result without the lock. An unparsable URL gives an empty
// list. Scripts, which may not see HttpOnly cookies, are served by passing false.
std::vector<StoredCookie> CookieStore::ForUrl(const std::string& url, bool includeHttpOnly) {
    std::vector<StoredCookie> out;
    cef_engine::UrlParts parts;
    if (!cef_engine::ParseStandardUrl(url, parts)) return out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const StoredCookie& c : cookies_) {
        bool hostOk = c.hostOnly ? parts.host == c.domain : DomainMatches(parts.host, c.domain);
        if (!hostOk || !PathMatches(parts.path, c.path)) continue;
        if (c.secure && parts.scheme != "https") continue;
        if (c.httponly && !includeHttpOnly) continue;
        out.push_back(c);
    }
    return out;
}

std::string CookieStore::HeaderFor(const std::string& url) {
    std::string header;
    // HttpOnly cookies belong in a request header, hence true. Two cookies give the form "a=1;
    // b=2".
    for (const StoredCookie& c : ForUrl(url, true)) {
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    return header;
}

std::vector<StoredCookie> CookieStore::All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cookies_;
}

// An empty url selects the cookies of every site and an empty name selects every name, so two
// empty strings clear the store. Returns the number removed.
int CookieStore::Delete(const std::string& url, const std::string& name) {
    std::vector<StoredCookie> matching = url.empty() ? All() : ForUrl(url, true);
    // Locked only after All or ForUrl has returned, since both take the same mutex. A cookie
    // removed by another thread in between is not found below and not counted.
    std::lock_guard<std::mutex> lock(mutex_);
    int deleted = 0;
    for (const StoredCookie& m : matching) {
        if (!name.empty() && m.name != name) continue;
        for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
            if (it->name == m.name && it->domain == m.domain && it->path == m.path) {
                cookies_.erase(it);
                ++deleted;
                break;
            }
        }
    }
    return deleted;
}

void CookieStore::SetSchemes(const std::vector<std::string>& schemes) {
    std::lock_guard<std::mutex> lock(mutex_);
    extraSchemes_ = schemes;
}

void CookieStore::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    cookies_.clear();
}

CefCookie ToCefCookie(const StoredCookie& c) {
    CefCookie cookie;
    CefString(&cookie.name) = c.name;
    CefString(&cookie.value) = c.value;
    // The leading dot is how clients tell a domain cookie from a host-only one, which the store
    // records as a flag.
    CefString(&cookie.domain) = c.hostOnly ? c.domain : "." + c.domain;
    CefString(&cookie.path) = c.path;
    cookie.secure = c.secure;
    cookie.httponly = c.httponly;
    cookie.has_expires = c.hasExpires;
    cookie.expires = c.expires;
    return cookie;
}

namespace {

// Takes a snapshot by value, so the visitor runs without the store's lock and may call the cookie
// manager itself. With no cookies the visitor is never called.
void VisitOnIo(std::vector<StoredCookie> cookies, CefRefPtr<CefCookieVisitor> visitor) {
    PostToThread(TID_IO, [cookies, visitor]() {
        int total = static_cast<int>(cookies.size());
        for (int i = 0; i < total; ++i) {
            bool deleteCookie = false;
            bool more = visitor->Visit(ToCefCookie(cookies[i]), i, total, deleteCookie);
            if (deleteCookie) CookieStore::Get().Delete("", cookies[i].name);
            if (!more) break;
        }
    });
}

// The global cookie manager. Any thread; callbacks come on the IO thread.
class CookieManagerImpl : public CefCookieManager {
public:
    void SetSupportedSchemes(const std::vector<CefString>& schemes,
                             CefRefPtr<CefCompletionCallback> callback) OVERRIDE {
        std::vector<std::string> names;
        for (const CefString& s : schemes) names.push_back(s.ToString());
        CookieStore::Get().SetSchemes(names);
        if (callback) PostToThread(TID_IO, [callback]() { callback->OnComplete(); });
    }
    bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) OVERRIDE {
        if (!visitor) return false;
        VisitOnIo(CookieStore::Get().All(), visitor);
        return true;
    }
    bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) OVERRIDE {
        if (!visitor) return false;
        VisitOnIo(CookieStore::Get().ForUrl(url.ToString(), includeHttpOnly), visitor);
        return true;
    }
    // False means only that the URL could not be parsed. A cookie that the store refuses still
    // gives true here, and the callback receives the real outcome.
    bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) OVERRIDE {
        cef_engine::UrlParts parts;
        if (!cef_engine::ParseStandardUrl(url.ToString(), parts)) return false;
        bool ok = CookieStore::Get().Set(url.ToString(), cookie);
        if (callback) PostToThread(TID_IO, [callback, ok]() { callback->OnComplete(ok); });
        return true;
    }
    bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                       CefRefPtr<CefDeleteCookiesCallback> callback) OVERRIDE {
        // Deletion is finished before this returns; only the report of the count is posted.
        int n = CookieStore::Get().Delete(url.ToString(), cookie_name.ToString());
        if (callback) PostToThread(TID_IO, [callback, n]() { callback->OnComplete(n); });
        return true;
    }
    // Cookies live in memory, so the path has no effect and the callback reports completion
    // straight away. FlushStore likewise has nothing to write.
    bool SetStoragePath(const CefString&, bool, CefRefPtr<CefCompletionCallback> callback) OVERRIDE {
        if (callback) PostToThread(TID_IO, [callback]() { callback->OnComplete(); });
        return true;
    }
    bool FlushStore(CefRefPtr<CefCompletionCallback> callback) OVERRIDE {
        if (callback) PostToThread(TID_IO, [callback]() { callback->OnComplete(); });
        return true;
    }

private:
    IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

}  // namespace

}  // namespace cef_stand_in

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(CefRefPtr<CefCompletionCallback> callback) {
    // One manager serves the whole process, created on the first call. The callback is posted on
    // every call, not just the first.
    static CefRefPtr<CefCookieManager> manager = new cef_stand_in::CookieManagerImpl();
    if (callback) cef_stand_in::PostToThread(TID_IO, [callback]() { callback->OnComplete(); });
    return manager;
}
