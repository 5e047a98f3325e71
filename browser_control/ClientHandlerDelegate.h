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
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) { (void)browser; }
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                               const CefString& target_frame_name, cef_window_open_disposition_t target_disposition,
                               bool user_gesture, const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                               CefRefPtr<CefClient>& client, CefBrowserSettings& settings, bool* no_javascript_access) {
        (void)browser;
        (void)frame;
        (void)target_url;
        (void)target_frame_name;
        (void)target_disposition;
        (void)user_gesture;
        (void)popupFeatures;
        (void)windowInfo;
        (void)client;
        (void)settings;
        (void)no_javascript_access;
        return false;
    }
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
        (void)browser;
        (void)frame;
        (void)params;
        (void)model;
    }
    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                      bool canGoForward) {
        (void)browser;
        (void)isLoading;
        (void)canGoBack;
        (void)canGoForward;
    }
    virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                  const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) {
        (void)browser;
        (void)download_item;
        (void)suggested_name;
        (void)callback;
    }
    virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                   CefRefPtr<CefDownloadItemCallback> callback) {
        (void)browser;
        (void)download_item;
        (void)callback;
    }
    virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
        (void)browser;
        (void)frame;
    }
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {
        (void)browser;
        (void)frame;
        (void)httpStatusCode;
    }
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t errorCode,
                             const CefString& errorText, const CefString& failedUrl) {
        (void)browser;
        (void)frame;
        (void)errorCode;
        (void)errorText;
        (void)failedUrl;
    }
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                                bool is_redirect) {
        (void)browser;
        (void)frame;
        (void)request;
        (void)is_redirect;
        return false;
    }
    virtual JsNativeObj* OnGetJsNativeObj(const char* name) {
        (void)name;
        return nullptr;
    }
    virtual void OnJsPrintLog(const char* text) { (void)text; }
    virtual bool OnJsBridgeValid() { return true; }
};

// What an off-screen client handler reports to the owner of its windowless browser. Called on the runtime's
// UI thread; the owner keeps it alive until it detaches from the handler.
class ClientHandlerOsrDelegate {
public:
    virtual void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                         const std::vector<CefRect>& dirtyRects, const void* buffer, int width, int height) {
        (void)browser;
        (void)type;
        (void)dirtyRects;
        (void)buffer;
        (void)width;
        (void)height;
    }
    // A pop-up widget of the page (an open select list) opens or closes, and its place in the view.
    virtual void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) {
        (void)browser;
        (void)show;
    }
    virtual void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) {
        (void)browser;
        (void)rect;
    }
    virtual bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) {
        (void)browser;
        (void)rect;
        return false;
    }
    virtual bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) {
        (void)browser;
        (void)rect;
        return false;
    }
    virtual bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int viewX, int viewY, int& screenX, int& screenY) {
        (void)browser;
        (void)viewX;
        (void)viewY;
        (void)screenX;
        (void)screenY;
        return false;
    }
    virtual void OnCursorChange(CefRefPtr<CefBrowser> browser, HCURSOR cursor, cef_cursor_type_t type,
                                const CefCursorInfo& custom_cursor_info) {
        (void)browser;
        (void)cursor;
        (void)type;
        (void)custom_cursor_info;
    }
};
