#pragma once

#include <vector>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_context_menu_handler.h"
#include "include/cef_download_handler.h"
#include "include/cef_life_span_handler.h"
#include "include/cef_load_handler.h"
#include "include/cef_render_handler.h"
#include "include/cef_request.h"

class JsNativeObj;

// What a client handler reports to the owner of its browser (the browser control). Called on the runtime's
// threads (UI thread for the browser events, the IPC thread and the bridge window's thread for the bridge
// operations); the owner keeps it alive until it detaches from the handler. Every body is a default.
class ClientHandlerDelegate {
public:
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> /*browser*/) {}
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                               const CefString& /*target_url*/, const CefString& /*target_frame_name*/,
                               cef_window_open_disposition_t /*target_disposition*/, bool /*user_gesture*/,
                               const CefPopupFeatures& /*popupFeatures*/, CefWindowInfo& /*windowInfo*/,
                               CefRefPtr<CefClient>& /*client*/, CefBrowserSettings& /*settings*/,
                               bool* /*no_javascript_access*/) {
        return false;
    }
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                     CefRefPtr<CefContextMenuParams> /*params*/, CefRefPtr<CefMenuModel> /*model*/) {}
    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> /*browser*/, bool /*isLoading*/, bool /*canGoBack*/,
                                      bool /*canGoForward*/) {}
    virtual void OnBeforeDownload(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefDownloadItem> /*download_item*/,
                                  const CefString& /*suggested_name*/,
                                  CefRefPtr<CefBeforeDownloadCallback> /*callback*/) {}
    virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefDownloadItem> /*download_item*/,
                                   CefRefPtr<CefDownloadItemCallback> /*callback*/) {}
    virtual void OnLoadStart(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/) {}
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/, int /*httpStatusCode*/) {}
    virtual void OnLoadError(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                             cef_errorcode_t /*errorCode*/, const CefString& /*errorText*/,
                             const CefString& /*failedUrl*/) {}
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                CefRefPtr<CefRequest> /*request*/, bool /*is_redirect*/) {
        return false;
    }
    virtual JsNativeObj* OnGetJsNativeObj(const char* /*name*/) { return nullptr; }
    virtual void OnJsPrintLog(const char* /*text*/) {}
    virtual bool OnJsBridgeValid() { return true; }
};

// What an off-screen client handler reports to the owner of its windowless browser. Called on the runtime's
// UI thread; the owner keeps it alive until it detaches from the handler.
class ClientHandlerOsrDelegate {
public:
    virtual void OnPaint(CefRefPtr<CefBrowser> /*browser*/, cef_paint_element_type_t /*type*/,
                         const std::vector<CefRect>& /*dirtyRects*/, const void* /*buffer*/, int /*width*/,
                         int /*height*/) {}
    // A pop-up widget of the page (an open select list) opens or closes, and its place in the view.
    virtual void OnPopupShow(CefRefPtr<CefBrowser> /*browser*/, bool /*show*/) {}
    virtual void OnPopupSize(CefRefPtr<CefBrowser> /*browser*/, const CefRect& /*rect*/) {}
    virtual bool GetRootScreenRect(CefRefPtr<CefBrowser> /*browser*/, CefRect& /*rect*/) { return false; }
    virtual bool GetViewRect(CefRefPtr<CefBrowser> /*browser*/, CefRect& /*rect*/) { return false; }
    virtual bool GetScreenPoint(CefRefPtr<CefBrowser> /*browser*/, int /*viewX*/, int /*viewY*/, int& /*screenX*/,
                                int& /*screenY*/) {
        return false;
    }
    virtual void OnCursorChange(CefRefPtr<CefBrowser> /*browser*/, HCURSOR /*cursor*/, cef_cursor_type_t /*type*/,
                                const CefCursorInfo& /*custom_cursor_info*/) {}
};
