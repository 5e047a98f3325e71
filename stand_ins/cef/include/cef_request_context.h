// Request contexts: groups of browsers sharing cookies and cache.
#ifndef CEF_INCLUDE_CEF_REQUEST_CONTEXT_H_
#define CEF_INCLUDE_CEF_REQUEST_CONTEXT_H_

#include "include/cef_base.h"
#include "include/cef_cookie.h"

// Implemented by the runtime. Browsers created with no context use the global one.
class CefRequestContext : public virtual CefBase {
public:
    static CefRefPtr<CefRequestContext> GetGlobalContext();

    virtual bool IsSame(CefRefPtr<CefRequestContext> other) = 0;
    virtual bool IsGlobal() = 0;
    virtual CefRefPtr<CefCookieManager> GetDefaultCookieManager(CefRefPtr<CefCompletionCallback> callback) = 0;
};

#endif  // CEF_INCLUDE_CEF_REQUEST_CONTEXT_H_
