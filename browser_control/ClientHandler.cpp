#include "ClientHandler.h"

#include <functional>
#include <thread>

#include "protocol/BridgeMessages.h"
#include "runtime_support/ClosureTask.h"
#include "ClientHandlerRegistry.h"
#include "CriticalSectionLock.h"
#include "DownloadPath.h"
#include "JsBridgeMessageWindow.h"
#include "JsBridgeResourceHandler.h"
#include "JsMethodContext.h"
#include "JsNativeObj.h"
#include "SyncChannelKey.h"
#include "SyncChannelRegistry.h"
#include "SyncServing.h"
#include "TextConvert.h"
#include "include/wrapper/cef_helpers.h"

namespace {

// Sync channels of closed browsers still being ended on threads of their own.
std::atomic<int> g_channelsEnding{0};

}  // namespace

bool ClientHandler::ChannelsEnding() { return g_channelsEnding.load() > 0; }

void ClientHandler::EndSyncChannelLater(int browserId) {
    // The channel leaves the registry at once. Ending it waits for the listener's calls in flight (a host method
    // may need the host's thread), which the runtime's thread that closed the browser does not wait for: that
    // happens on a thread of its own. The handler, the channel's listener, lives until the channel has ended.
    SyncChannel* channel = SyncChannelRegistry::Acquire(browserId);
    if (!channel) return;
    SyncChannelRegistry::RemoveChannel(browserId, channel);
    std::function<void()> end = [self = CefRefPtr<ClientHandler>(this), channel]() {
        channel->Destroy();
        channel->ReleaseUse();
    };
    ++g_channelsEnding;
    try {
        std::thread([end]() mutable {
            end();
            // The handler's last reference may be this one: its own clean-up (registry, channel) still counts as
            // ending, which the runtime's shutdown waits for.
            end = nullptr;
            --g_channelsEnding;
        }).detach();
    } catch (...) {
        --g_channelsEnding;
        end();  // no thread to be had: ended here
    }
}

ClientHandler::ClientHandler(ClientHandlerDelegate* delegate)
    : m_delegate(std::make_shared<DelegateLink<ClientHandlerDelegate>>(delegate)) {
    InitializeCriticalSectionAndSpinCount(&m_lock, 2000);
}

ClientHandler::~ClientHandler() {
    // Creations the runtime dropped without reporting a browser.
    for (; m_creationsPending > 0; --m_creationsPending) ClientHandlerRegistry::CreationEnded();
    ClientHandlerRegistry::Unregister(this);
    if (m_browserId != 0) DestroySyncChannel(m_browserId);
    DeleteCriticalSection(&m_lock);
    m_browser = nullptr;
}

void ClientHandler::AddRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }

bool ClientHandler::Release() const {
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
        return true;
    }
    return false;
}

bool ClientHandler::HasOneRef() const { return m_refCount.load(std::memory_order_acquire) == 1; }

bool ClientHandler::AddRefIfAlive() const {
    int count = m_refCount.load(std::memory_order_acquire);
    while (count > 0) {
        if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

CefRefPtr<CefBrowser> ClientHandler::GetBrowser() {
    CriticalSectionLock guard(m_lock);
    return m_browser;
}

int ClientHandler::GetBrowserId() {
    CriticalSectionLock guard(m_lock);
    return m_browserId;
}

void ClientHandler::DetachDelegate() { m_delegate->Detach(); }

ClientHandler::DelegateUse ClientHandler::AcquireDelegate() { return m_delegate->Acquire(); }

void ClientHandler::SetZoomLevel(double level) {
    CefRefPtr<CefBrowser> browser = GetBrowser();
    if (!browser) return;
    if (CefCurrentlyOn(TID_UI)) {
        browser->GetHost()->SetZoomLevel(level);
        return;
    }
    CefRefPtr<ClientHandler> self(this);
    CefPostTask(TID_UI, new ClosureTask([self, level]() { self->SetZoomLevel(level); }));
}

bool ClientHandler::CreateBrowser(const CefWindowInfo& windowInfo, const CefString& url,
                                  const CefBrowserSettings& settings) {
    {
        CriticalSectionLock guard(m_lock);
        ++m_creationsPending;
        ClientHandlerRegistry::CreationStarted();
    }
    if (CefBrowserHost::CreateBrowser(windowInfo, this, url, settings, nullptr)) return true;
    CriticalSectionLock guard(m_lock);
    if (m_creationsPending > 0) {
        --m_creationsPending;
        ClientHandlerRegistry::CreationEnded();
    }
    return false;
}

void ClientHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
    CEF_REQUIRE_UI_THREAD();
    if (!browser) return;
    int browserId;
    {
        CriticalSectionLock guard(m_lock);
        const bool wasPending = m_creationsPending > 0;
        if (wasPending) --m_creationsPending;
        // A handler serves the first browser reported to it. The browser is registered before it stops
        // counting as pending, so shut-down always finds it in one place or the other.
        if (!m_browser) {
            m_browser = browser;
            m_browserId = browserId = browser->GetIdentifier();
            ClientHandlerRegistry::Register(browserId, this);
        } else {
            browserId = 0;
        }
        if (wasPending) ClientHandlerRegistry::CreationEnded();
        if (browserId == 0) return;
    }
    SyncChannel* channel =
        CreateSyncChannel(browserId, static_cast<int>(GetCurrentProcessId()), this, BrowserProcessChannelKey());
    int renderPid;
    {
        CriticalSectionLock guard(m_lock);
        renderPid = m_renderProcessId;
    }
    if (channel && renderPid != 0) channel->SetPeerProcess(renderPid);  // its message came first
    // The delegate talks to its window's thread, which may be waiting for this handler: call it unlocked.
    DelegateUse delegate = AcquireDelegate();
    if (delegate) delegate->OnAfterCreated(browser);
}

void ClientHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
    CEF_REQUIRE_UI_THREAD();
    if (!browser) return;
    int browserId;
    {
        CriticalSectionLock guard(m_lock);
        if (!m_browser || browser->GetIdentifier() != m_browserId) return;
        m_browser = nullptr;
        browserId = m_browserId;
        m_browserId = 0;
        // Unregister first, so no other thread finds the handler while its channel goes.
        ClientHandlerRegistry::Unregister(this);
    }
    // Outside the lock, and not on this thread: ending the channel waits for a request in flight.
    EndSyncChannelLater(browserId);
    m_delegate->Clear();
}

bool ClientHandler::RunModal(CefRefPtr<CefBrowser> /*browser*/) {
    CEF_REQUIRE_UI_THREAD();
    return false;
}

void ClientHandler::MarkClosedByOwner() { m_closedByOwner = true; }

void ClientHandler::CloseBrowserByOwner(CefRefPtr<CefBrowser> browser) {
    MarkClosedByOwner();
    CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
    if (host) host->CloseBrowser(true);
}

bool ClientHandler::DoClose(CefRefPtr<CefBrowser> browser) {
    CEF_REQUIRE_UI_THREAD();
    CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
    HWND window = host ? host->GetWindowHandle() : nullptr;
    // A windowless browser is destroyed at once; a windowed one the user or the page closes goes the runtime's way.
    if (!m_closedByOwner || !window) return false;
    // The runtime would ask the top-level window that holds the browser (the host's own window) to close. The
    // browser's window is destroyed instead, after this call, and the browser goes with it.
    CefRefPtr<CefBrowser> keep = browser;
    if (!CefPostTask(TID_UI, new ClosureTask([keep]() {
                         CefRefPtr<CefBrowserHost> closing = keep->GetHost();
                         HWND own = closing ? closing->GetWindowHandle() : nullptr;
                         if (own && IsWindow(own)) DestroyWindow(own);
                     }))) {
        DestroyWindow(window);
    }
    return true;
}

void ClientHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
    CEF_REQUIRE_UI_THREAD();
    DelegateUse delegate = AcquireDelegate();
    if (delegate) delegate->OnBeforeContextMenu(browser, frame, params, model);
}

bool ClientHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                                  const CefString& target_frame_name,
                                  CefLifeSpanHandler::WindowOpenDisposition target_disposition, bool user_gesture,
                                  const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                                  CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                                  bool* no_javascript_access) {
    CEF_REQUIRE_IO_THREAD();
    {
        DelegateUse delegate = AcquireDelegate();
        if (delegate)
            return delegate->OnBeforePopup(browser, frame, target_url, target_frame_name, target_disposition,
                                           user_gesture, popupFeatures, windowInfo, client, settings,
                                           no_javascript_access);
    }
    client = new ClientHandler(nullptr);
    return false;
}

void ClientHandler::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                         bool canGoForward) {
    CEF_REQUIRE_UI_THREAD();
    DelegateUse delegate = AcquireDelegate();
    if (delegate) delegate->OnLoadingStateChange(browser, isLoading, canGoBack, canGoForward);
}

void ClientHandler::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
    CEF_REQUIRE_UI_THREAD();
    DelegateUse delegate = AcquireDelegate();
    if (delegate) delegate->OnLoadStart(browser, frame);
}

void ClientHandler::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {
    CEF_REQUIRE_UI_THREAD();
    DelegateUse delegate = AcquireDelegate();
    if (delegate) delegate->OnLoadEnd(browser, frame, httpStatusCode);
}

void ClientHandler::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefLoadHandler::ErrorCode errorCode, const CefString& errorText,
                                const CefString& failedUrl) {
    CEF_REQUIRE_UI_THREAD();
    DelegateUse delegate = AcquireDelegate();
    if (delegate) delegate->OnLoadError(browser, frame, errorCode, errorText, failedUrl);
}

bool ClientHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request, bool is_redirect) {
    CEF_REQUIRE_UI_THREAD();
    DelegateUse delegate = AcquireDelegate();
    return delegate ? delegate->OnBeforeBrowse(browser, frame, request, is_redirect) : false;
}

CefRefPtr<CefResourceHandler> ClientHandler::GetResourceHandler(CefRefPtr<CefBrowser> /*browser*/,
                                                                CefRefPtr<CefFrame> /*frame*/,
                                                                CefRefPtr<CefRequest> request) {
    CEF_REQUIRE_IO_THREAD();
    if (!request) return nullptr;
    DelegateUse delegate = AcquireDelegate();
    if (!delegate || !delegate->OnJsBridgeValid()) return nullptr;
    if (!IsJsBridgeScriptUrl(CefStringToUtf8(request->GetURL()))) return nullptr;
    return new JsBridgeResourceHandler();
}

void ClientHandler::OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                     const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) {
    CEF_REQUIRE_UI_THREAD();
    {
        DelegateUse delegate = AcquireDelegate();
        if (delegate) {
            delegate->OnBeforeDownload(browser, download_item, suggested_name, callback);
            return;
        }
    }
    if (callback) callback->Continue(Utf8ToCefString(MakeDownloadPath(CefStringToUtf8(suggested_name))), true);
}

void ClientHandler::OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                      CefRefPtr<CefDownloadItemCallback> callback) {
    CEF_REQUIRE_UI_THREAD();
    DelegateUse delegate = AcquireDelegate();
    if (delegate) delegate->OnDownloadUpdated(browser, download_item, callback);
}

bool ClientHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message) {
    CEF_REQUIRE_UI_THREAD();
    if (message && source_process == PID_RENDERER && browser &&
        message->GetName().ToString() == kJsBridgeChannelPeerMessageName) {
        AdmitRenderProcess(browser->GetIdentifier(), message->GetArgumentList());
        return true;
    }
    if (!message || message->GetName().ToString() != kJsBridgeMessageName) return true;
    // Without the message window the call is still made into a context: it is refused with a failure reply
    // (PostJsBridgeCall), so the page's callbacks do not wait for an answer that never comes.
    if (!browser) return false;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    if (!args) return false;
    std::string params = CefStringToUtf8(args->GetString(kJsBridgeCallParamsIndex));
    std::string method = CefStringToUtf8(args->GetString(kJsBridgeCallMethodIndex));
    std::string object = CefStringToUtf8(args->GetString(kJsBridgeCallObjectIndex));
    // Echoed by every reply: the render process keeps only the replies with its own token.
    const std::string renderToken = CefStringToUtf8(args->GetString(kJsBridgeCallProcessIndex));
    // No render process of ours sends a longer one; a call that carries one is dropped, as no answer could name
    // its process (and a context keeps its token for as long as it lives).
    if (renderToken.size() > kMaxRenderTokenLength) return true;
    // The names and the token count too: every queued call keeps all four texts.
    const bool tooLarge = params.size() + method.size() + object.size() + renderToken.size() > kMaxAsyncCallParamsBytes;
    if (tooLarge) params = method = object = std::string();  // nothing of it is kept while the refusal goes out
    CJsMethodContext* context = new CJsMethodContext(args->GetInt(kJsBridgeCallIdIndex), params, method, object,
                                                     browser->GetIdentifier(), renderToken);
    if (tooLarge) {
        RefuseJsBridgeCall(context, kParamsTooLargeText);
        return true;
    }
    return PostJsBridgeCall(context);
}

// The runtime's message from the render process of the browser: that process, and no other, may join its channel.
void ClientHandler::AdmitRenderProcess(int browserId, CefRefPtr<CefListValue> args) {
    const int renderPid = args && args->GetSize() == 1 ? args->GetInt(0) : 0;
    if (renderPid <= 0) return;
    {
        CriticalSectionLock guard(m_lock);
        if (browserId != m_browserId && m_browserId != 0) return;
        m_renderProcessId = renderPid;
    }
    SyncChannel* channel = SyncChannelRegistry::Acquire(browserId);
    if (!channel) return;  // named when the channel is made
    channel->SetPeerProcess(renderPid);
    channel->ReleaseUse();
}

void ClientHandler::OnSyncProcessMessage(int /*browserId*/, SyncChannel* channel, HANDLE replyEvent) {
    CefRefPtr<CefBrowser> browser = GetBrowser();  // kept for the length of the call
    ServeSyncRequest(channel, replyEvent, [this](SyncMessage& request, SyncMessageBuffer* answer) {
        return AnswerSyncRequest(request, answer);
    });
}

bool ClientHandler::AnswerSyncRequest(SyncMessage& request, SyncMessageBuffer* answer) {
    DelegateUse delegate = AcquireDelegate();
    if (!delegate) return false;
    switch (request.type) {
        case SYNC_MSG_REQUIRE: {
            std::string objectName;
            request.payload.ReadString(objectName);
            JsNativeObj* object = delegate->OnGetJsNativeObj(objectName.c_str());
            if (!object) return false;
            object->OnCreateJsNativeObj();
            answer->WriteString(object->GetMethodList());
            return true;
        }
        case SYNC_MSG_INVOKE_METHOD: {
            std::string objectName, methodName, params;
            request.payload.ReadString(objectName);
            request.payload.ReadString(methodName);
            request.payload.ReadString(params);
            JsNativeObj* object = delegate->OnGetJsNativeObj(objectName.c_str());
            if (!object) return false;
            CJsMethodContext context(params);
            try {
                object->CallMethod(methodName.c_str(), &context);
            } catch (...) {
                // the result set so far is the answer
            }
            answer->WriteString(context.GetResult());
            return true;
        }
        case SYNC_MSG_PRINT_LOG: {
            std::string text;
            request.payload.ReadString(text);
            delegate->OnJsPrintLog(text.c_str());
            return false;
        }
        default:
            return false;
    }
}
