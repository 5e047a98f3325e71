// The render side of the JavaScript bridge: opens each browser's sync channel, installs PCInterface in
// every JavaScript context, keeps the page's pending asynchronous calls and serves the browser's DOM
// queries. Created by CefClientApp::CreateRenderDelegates; used on the renderer thread, except
// OnSyncProcessMessage, which the channel calls on the IPC library's thread. Reference counted.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "CefClientApp.h"
#include "SyncChannel.h"
#include "include/cef_v8.h"

// One asynchronous page call waiting for its answer. Owned by the delegate's pending table.
struct PendingJsCallback {
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefV8Value> callbackSuccess;
    CefRefPtr<CefV8Value> callbackFail;
    CefRefPtr<CefV8Value> callbackListen;
    // Optional Bridge.callbackEnd(key): told when the browser side ends the call without an answer (the host
    // released it unanswered), so the page's script can forget the call too.
    CefRefPtr<CefV8Value> callbackEnd;
    std::string key;
    int id = 0;
};

// Mark added to the page's user agent; the page-side bridge script looks for it.
extern const char kUserAgentMark[];  // "RAVidUzaVazo"

class CJsBridgeRenderDelegate : public CefClientApp::RenderDelegate, public ISyncProcessMessageListener {
public:
    enum ReplyKind { kReplySuccess, kReplyFail, kReplyListen, kReplyEnd };

    CJsBridgeRenderDelegate();
    ~CJsBridgeRenderDelegate() override;

    // CefClientApp::RenderDelegate
    // Keeps the channel name key the browser process put into the render process's start-up data.
    void OnRenderThreadCreated(CefRefPtr<CefClientApp> app, CefRefPtr<CefListValue> extra_info) override;
    void OnBrowserCreated(CefRefPtr<CefClientApp> app, CefRefPtr<CefBrowser> browser) override;
    void OnBrowserDestroyed(CefRefPtr<CefClientApp> app, CefRefPtr<CefBrowser> browser) override;
    void OnContextCreated(CefRefPtr<CefClientApp> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefClientApp> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    bool OnProcessMessageReceived(CefRefPtr<CefClientApp> app, CefRefPtr<CefBrowser> browser,
                                  CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;

    // ISyncProcessMessageListener: one request of the browser side (types 4 to 8).
    void OnSyncProcessMessage(int browserId, SyncChannel* channel, HANDLE replyEvent) override;

    // A new pending call with the next call id; the table keeps ownership.
    PendingJsCallback* CreatePendingCallback();
    void RemovePendingCallback(int id);
    void ClearPendingCallbacks();
    // Frees the pending calls made in context (and those without a context); the other contexts' calls stay.
    void ReleasePendingCallbacksOf(CefRefPtr<CefV8Context> context);

    // The process id named by the switch, or 0 when the switch is missing or not a positive number.
    static int BrowserProcessIdFromSwitch(bool hasSwitch, const std::wstring& value);

    // Whether a context of frame gets PCInterface: the main frame's, and those of frames whose document has
    // the main frame's origin (scheme, host, port). Other frames (a foreign advertisement or payment form)
    // must not reach the host's methods.
    static bool IsBridgeFrame(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);

    // This render process as its calls name it and as the replies it accepts echo it: a text that no other
    // render process has, not even a later one with the same process id. Made with the delegate, one per process.
    const std::string& RenderProcessToken() const { return m_token; }

private:
    // Reply task: calls the page's callback of the pending call `id` with (key, data); the end of a call
    // without an answer calls Bridge.callbackEnd with (key).
    void OnReply(ReplyKind kind, int id, const CefString& data);
    // Serves one request on the renderer thread and signals replyEvent once.
    void ServeOnRendererThread(int browserId, HANDLE replyEvent);

    const std::string m_token;
    int m_lastCallId = 0;
    std::string m_channelKey;  // empty without one: the channels' names then carry none
    std::map<int, std::unique_ptr<PendingJsCallback>> m_pending;

    IMPLEMENT_REFCOUNTING(CJsBridgeRenderDelegate);
};
