// Cookie storage.
#ifndef CEF_INCLUDE_CEF_COOKIE_H_
#define CEF_INCLUDE_CEF_COOKIE_H_

#include <vector>

#include "include/cef_base.h"
#include "include/cef_callback.h"

class CefCookieVisitor;
class CefSetCookieCallback;
class CefDeleteCookiesCallback;

// A cookie store. Implemented by the runtime; callable from any thread.
class CefCookieManager : public virtual CefBase {
public:
    // The global store. When callback is not null it runs on the IO thread once the store is ready.
    static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback);
    static CefRefPtr<CefCookieManager> CreateManager(const CefString& path, bool persist_session_cookies,
                                                     CefRefPtr<CefCompletionCallback> callback);

    // Schemes whose URLs may carry cookies ("http" and "https" are always supported).
    virtual void SetSupportedSchemes(const std::vector<CefString>& schemes,
                                     CefRefPtr<CefCompletionCallback> callback) = 0;
    virtual bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) = 0;
    virtual bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) = 0;
    // Checks the cookie's domain against url the way a browser does; false for invalid input.
    virtual bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) = 0;
    virtual bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                               CefRefPtr<CefDeleteCookiesCallback> callback) = 0;
    virtual bool SetStoragePath(const CefString& path, bool persist_session_cookies,
                                CefRefPtr<CefCompletionCallback> callback) = 0;
    virtual bool FlushStore(CefRefPtr<CefCompletionCallback> callback) = 0;
};

// Implemented by the client; called on the IO thread once per cookie.
class CefCookieVisitor : public virtual CefBase {
public:
    virtual bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) = 0;
};

// Implemented by the client; called on the IO thread.
class CefSetCookieCallback : public virtual CefBase {
public:
    virtual void OnComplete(bool success) = 0;
};

// Implemented by the client; called on the IO thread.
class CefDeleteCookiesCallback : public virtual CefBase {
public:
    virtual void OnComplete(int num_deleted) = 0;
};

#endif  // CEF_INCLUDE_CEF_COOKIE_H_
