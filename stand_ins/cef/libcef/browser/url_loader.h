// Loads one URL on the IO thread: through the client's resource handler when it gives one, otherwise
// file:// from disk and http:// from the network. Called and completed on the IO thread.
#pragma once

#include <functional>
#include <string>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "libcef/common/request_impl.h"

namespace cef_stand_in {

struct LoadResult {
    int error = 0;   // cef_errorcode_t; 0 on success
    int status = 0;  // HTTP status
    std::string mimeType;
    std::string body;
    std::string contentDisposition;
};

class CefBrowserHostImpl;

// A load of a browser that has closed (its client heard OnBeforeClose) asks its client nothing and never
// completes: done is not called.
void StartUrlLoad(CefRefPtr<CefBrowserHostImpl> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
                  CefRefPtr<CefRequestImpl> request, std::function<void(const LoadResult&)> done);

// Splits "scheme://host:port/path"; false when url has no "scheme://".
bool SplitUrl(const std::string& url, std::string& scheme, std::string& host, int& port, std::string& path);

}  // namespace cef_stand_in
