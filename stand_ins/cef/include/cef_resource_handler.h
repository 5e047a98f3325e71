// Serves the content of one request instead of the network.
#ifndef CEF_INCLUDE_CEF_RESOURCE_HANDLER_H_
#define CEF_INCLUDE_CEF_RESOURCE_HANDLER_H_

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_callback.h"
#include "include/cef_cookie.h"
#include "include/cef_request.h"
#include "include/cef_response.h"

// Implemented by the client; every operation is called on the IO thread. The runtime asks CanGetCookie for
// each cookie of the request's URL (a refused one is not sent), calls ProcessRequest, waits for the callback's
// Continue, then GetResponseHeaders, asks CanSetCookie for each cookie of the response (a refused one is not
// stored), then ReadResponse until it returns false. Cancel comes when the request is dropped before it
// finished; nothing comes after it.
class CefResourceHandler : public virtual CefBase {
public:
    // Return true and call callback->Continue() (now or later) when the headers are ready; false cancels.
    virtual bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) = 0;
    // Fill the response; response_length -1 for unknown length; a non-empty redirectUrl redirects.
    virtual void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& response_length,
                                    CefString& redirectUrl) = 0;
    // Copy up to bytes_to_read bytes; return true with bytes_read > 0, or true with 0 and call
    // callback->Continue() when more data is ready; false when the response is complete.
    virtual bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) = 0;
    virtual bool CanGetCookie(const CefCookie& /*cookie*/) { return true; }
    virtual bool CanSetCookie(const CefCookie& /*cookie*/) { return true; }
    virtual void Cancel() = 0;
};

#endif  // CEF_INCLUDE_CEF_RESOURCE_HANDLER_H_
