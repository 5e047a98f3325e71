// Find-in-page results.
#ifndef CEF_INCLUDE_CEF_FIND_HANDLER_H_
#define CEF_INCLUDE_CEF_FIND_HANDLER_H_

#include "include/cef_base.h"
#include "include/cef_browser.h"

// Implemented by the client; called on the UI thread.
class CefFindHandler : public virtual CefBase {
public:
    virtual void OnFindResult(CefRefPtr<CefBrowser> /*browser*/, int /*identifier*/, int /*count*/,
                              const CefRect& /*selectionRect*/, int /*activeMatchOrdinal*/, bool /*finalUpdate*/) {}
};

#endif  // CEF_INCLUDE_CEF_FIND_HANDLER_H_
