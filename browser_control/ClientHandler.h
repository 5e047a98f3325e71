#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "BrovixExport.h"
#include "ClientHandlerDelegate.h"
#include "DelegateLink.h"
#include "SyncChannel.h"
#include "include/cef_client.h"
#include "include/cef_request_handler.h"
#include "include/cef_resource_handler.h"

// Client of one windowed browser: hands the runtime its handlers, registers the browser and owns its sync
// channel while the browser lives, and forwards the browser's events to its delegate. Created by the browser
// control (or for a pop-up); the runtime calls it on its UI and IO threads, the bridge on the IPC thread.
class ClientHandler : public CefClient,
                      public CefContextMenuHandler,
                      public CefDisplayHandler,
                      public CefDragHandler,
                      public CefKeyboardHandler,
                      public CefLifeSpanHandler,
                      public CefLoadHandler,
                      public CefRequestHandler,
                      public CefDownloadHandler,
                      public ISyncProcessMessageListener {
public:
    using DelegateUse = DelegateLink<ClientHandlerDelegate>::Use;

    explicit ClientHandler(ClientHandlerDelegate* delegate);

    // A new reference to the handler's browser, or null. Any thread.
    CefRefPtr<CefBrowser> GetBrowser();
    int GetBrowserId();
    // Sets the browser's zoom on the runtime's UI thread (posted there from other threads).
    void SetZoomLevel(double level);
    // Asks the runtime for a browser served by this handler. Until the runtime reports it created, the
    // browser counts as pending, so shut-down waits for it and closes it. False when the runtime refused.
    bool CreateBrowser(const CefWindowInfo& windowInfo, const CefString& url, const CefBrowserSettings& settings);

    // The owner leaves: no callback reaches the delegate once this returns. Call on the owner's thread.
    virtual void DetachDelegate();
    // The owner ends the browser (any thread): closed at once, with its own window, without a close request to
    // the window that holds it. Every later close of this handler's browsers is the owner's too.
    void CloseBrowserByOwner(CefRefPtr<CefBrowser> browser);
    // The owner is about to close the browser (any thread); see CloseBrowserByOwner.
    void MarkClosedByOwner();
    // True while the sync channel of a closed browser is still being ended (any thread).
    static bool ChannelsEnding();
    // Starts a call to the delegate; empty when there is none. Keep the result only for the call.
    DelegateUse AcquireDelegate();

    // CefClient
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) override;

    // CefContextMenuHandler
    void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;

    // CefLifeSpanHandler
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                       const CefString& target_frame_name, CefLifeSpanHandler::WindowOpenDisposition target_disposition,
                       bool user_gesture, const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                       CefRefPtr<CefClient>& client, CefBrowserSettings& settings, bool* no_javascript_access) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool RunModal(CefRefPtr<CefBrowser> browser) override;
    // False (the runtime's way: a windowed browser's top-level window is asked to close), except once the owner
    // closes the browser itself: then the browser's own window is destroyed and the window that holds it is not
    // asked.
    bool DoClose(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    // CefLoadHandler
    void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                              bool canGoForward) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefLoadHandler::ErrorCode errorCode,
                     const CefString& errorText, const CefString& failedUrl) override;

    // CefRequestHandler
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                        bool is_redirect) override;
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                     CefRefPtr<CefRequest> request) override;

    // CefDownloadHandler
    void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                          const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) override;
    void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                           CefRefPtr<CefDownloadItemCallback> callback) override;

    // ISyncProcessMessageListener: serves the page's synchronous requests on the IPC thread.
    void OnSyncProcessMessage(int browserId, SyncChannel* channel, HANDLE replyEvent) override;

    // Reference counting of the handler; AddRefIfAlive lets a registry look-up take a reference only while
    // the handler is not being destroyed.
    void AddRef() const override;
    bool Release() const override;
    bool HasOneRef() const override;
    bool AddRefIfAlive() const;

protected:
    ~ClientHandler() override;

private:
    // The answer to one of the page's requests (require, invokeMethod; a log line has none); false: none.
    bool AnswerSyncRequest(SyncMessage& request, SyncMessageBuffer* answer);
    void AdmitRenderProcess(int browserId, CefRefPtr<CefListValue> args);
    void EndSyncChannelLater(int browserId);

    std::shared_ptr<DelegateLink<ClientHandlerDelegate>> m_delegate;
    CefRefPtr<CefBrowser> m_browser;  // guarded by m_lock
    int m_browserId = 0;              // guarded by m_lock
    int m_creationsPending = 0;       // guarded by m_lock
    int m_renderProcessId = 0;        // guarded by m_lock; the process the runtime says renders the browser
    std::atomic<bool> m_closedByOwner{false};
    CRITICAL_SECTION m_lock;
    mutable std::atomic<int> m_refCount{0};
};
