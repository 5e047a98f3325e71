// Geolocation permission requests.
#ifndef CEF_INCLUDE_CEF_GEOLOCATION_HANDLER_H_
#define CEF_INCLUDE_CEF_GEOLOCATION_HANDLER_H_

#include "include/cef_base.h"
#include "include/cef_browser.h"

// Answers a permission request. Implemented by the runtime.
class CefGeolocationCallback : public virtual CefBase {
public:
    virtual void Continue(bool allow) = 0;
};

// Implemented by the client; called on the UI thread.
class CefGeolocationHandler : public virtual CefBase {
public:
    virtual bool OnRequestGeolocationPermission(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*requesting_url*/,
                                                int /*request_id*/, CefRefPtr<CefGeolocationCallback> /*callback*/) {
        return false;
    }
    virtual void OnCancelGeolocationPermission(CefRefPtr<CefBrowser> /*browser*/, int /*request_id*/) {}
};

#endif  // CEF_INCLUDE_CEF_GEOLOCATION_HANDLER_H_
