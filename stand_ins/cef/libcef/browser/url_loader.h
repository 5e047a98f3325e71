// Loads one URL on the IO thread: through the client's resource handler when it gives one, otherwise
// file:// from disk and http:// from the network. Called and completed on the IO thread. A URL of a standard
// scheme is loaded in its canonical form (see cef_engine::CanonicalUrl), from the host that form names.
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

// A load of a browser that has closed (its client heard OnBeforeClose) or of a frame that has gone asks its
// client nothing and never completes: done is not called.
void StartUrlLoad(CefRefPtr<CefBrowserHostImpl> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
                  CefRefPtr<CefRequestImpl> request, std::function<void(const LoadResult&)> done);

// What a load is for, by its request's resource type: a frame's document (main or sub-frame), a download
// (the sub-resource type StartDownload gives) or any other resource of a document.
enum UrlLoadKind { kNavigationLoad = 1, kSubresourceLoad = 2, kDownloadLoad = 4, kAnyLoad = 7 };

// Drops the unfinished loads that resource handlers serve for browserId: those of the frame frameId (the
// browser's id names the main frame; 0 every frame) whose kind is in kinds. Any thread; on the IO thread, in
// the order of the calls and the loads started, each such handler hears Cancel and nothing after it, and its
// load completes with ERR_ABORTED.
void CancelUrlLoads(int browserId, int64 frameId, int kinds);

}  // namespace cef_stand_in
