// Browser life span: pop-ups, creation and closing.
#ifndef CEF_INCLUDE_CEF_LIFE_SPAN_HANDLER_H_
#define CEF_INCLUDE_CEF_LIFE_SPAN_HANDLER_H_

#include "include/cef_base.h"
#include "include/cef_browser.h"

class CefClient;

// Implemented by the client; called on the UI thread.
class CefLifeSpanHandler : public virtual CefBase {
public:
    typedef cef_window_open_disposition_t WindowOpenDisposition;

    // A page asks for a new window. Return true to cancel; to allow it, optionally change windowInfo,
    // client and settings (the pop-up's client defaults to this browser's).
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                               const CefString& /*target_url*/, const CefString& /*target_frame_name*/,
                               WindowOpenDisposition /*target_disposition*/, bool /*user_gesture*/,
                               const CefPopupFeatures& /*popupFeatures*/, CefWindowInfo& /*windowInfo*/,
                               CefRefPtr<CefClient>& /*client*/, CefBrowserSettings& /*settings*/,
                               bool* /*no_javascript_access*/) {
        return false;
    }
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> /*browser*/) {}
    virtual bool RunModal(CefRefPtr<CefBrowser> /*browser*/) { return false; }
    // A close was requested; return true to handle it yourself, false to let the runtime close.
    virtual bool DoClose(CefRefPtr<CefBrowser> /*browser*/) { return false; }
    // Last callback for this browser; release every reference to it here.
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> /*browser*/) {}
};

#endif  // CEF_INCLUDE_CEF_LIFE_SPAN_HANDLER_H_
