#include "JsBridgeRenderDelegate.h"

#include <windows.h>

#include <cwchar>
#include <functional>
#include <vector>
#include <utility>

#include "protocol/BridgeMessages.h"
#include "protocol/UrlOrigin.h"
#include "runtime_support/ClosureTask.h"
#include "runtime_support/RandomHexText.h"
#include "DomVisitors.h"
#include "InvokeMethodHandler.h"
#include "RegisterEventHandler.h"
#include "SyncChannelKey.h"
#include "SyncServing.h"
#include "include/cef_command_line.h"
#include "include/wrapper/cef_helpers.h"

const char kUserAgentMark[] = "RAVidUzaVazo";

namespace {

// Holds a channel found in the registry so that it cannot be freed while a request uses it.
class ChannelUse {
public:
    explicit ChannelUse(int browserId) : m_channel(SyncChannelRegistry::Acquire(browserId)) {}
    ~ChannelUse() {
        if (m_channel) m_channel->ReleaseUse();
    }
    SyncChannel* get() const { return m_channel; }

private:
    ChannelUse(const ChannelUse&) = delete;
    ChannelUse& operator=(const ChannelUse&) = delete;
    SyncChannel* m_channel;
};

void MarkUserAgent(CefRefPtr<CefV8Value> global) {
    CefRefPtr<CefV8Value> navigator = global->GetValue("navigator");
    if (!navigator || !navigator->IsObject()) return;
    CefRefPtr<CefV8Value> ua = navigator->GetValue("userAgent");
    if (!ua || !ua->IsString()) return;
    const std::string text = ua->GetStringValue().ToString();
    if (text.find(kUserAgentMark) != std::string::npos) return;
    navigator->SetValue("userAgent", CefV8Value::CreateString(text + " " + kUserAgentMark),
                        V8_PROPERTY_ATTRIBUTE_DONTENUM);
}

// The visitor once it has seen the frame's document (left unvisited when there is no frame).
template <class Visitor>
CefRefPtr<Visitor> VisitedDocument(CefRefPtr<CefFrame> frame, Visitor* visitor) {
    CefRefPtr<Visitor> kept(visitor);
    if (frame) frame->VisitDOM(kept.get());
    return kept;
}

// The answer to one of the browser's queries of the page in frame (types 4 to 8); false: none.
bool AnswerPageQuery(CefRefPtr<CefFrame> frame, SyncMessage& request, SyncMessageBuffer* answer) {
    std::string elementId;
    switch (request.type) {
        case SYNC_MSG_HAVE_SELECTION:
            answer->WriteByte(VisitedDocument(frame, new HasSelectionVisitor())->GetResult() ? 1 : 0);
            return true;
        case SYNC_MSG_GET_ELEMENT_INNER_HTML:
            request.payload.ReadString(elementId);
            answer->WriteString(VisitedDocument(frame, new InnerHTMLVisitor(elementId.c_str()))->GetResult());
            return true;
        case SYNC_MSG_GET_ELEMENT_INNER_TEXT:
            request.payload.ReadString(elementId);
            answer->WriteString(VisitedDocument(frame, new InnerTextVisitor(elementId.c_str()))->GetResult());
            return true;
        case SYNC_MSG_GET_SELECTION_HTML:
            answer->WriteString(VisitedDocument(frame, new SelectionHTMLVisitor())->GetResult());
            return true;
        case SYNC_MSG_GET_SELECTION_TEXT:
            answer->WriteString(VisitedDocument(frame, new SelectionTextVisitor())->GetResult());
            return true;
        default:
            return false;
    }
}

// One browser-side request moved to the renderer thread. The requester is woken exactly once: by the
// request's serving, or, when the runtime drops the task unrun (the renderer thread ended, or the post
// failed), by its destruction with nothing answered. Owned by the runtime's task queue.
class SyncRequestTask : public CefTask {
public:
    SyncRequestTask(CefRefPtr<CJsBridgeRenderDelegate> delegate, int browserId, HANDLE replyEvent,
                    std::function<void(CJsBridgeRenderDelegate&, int, HANDLE)> serve)
        : m_delegate(delegate), m_browserId(browserId), m_replyEvent(replyEvent), m_serve(std::move(serve)) {}
    ~SyncRequestTask() override {
        if (!m_ran) SignalSyncServed(m_replyEvent);  // not served
    }
    void Execute() override {
        if (m_ran) return;
        m_ran = true;
        m_serve(*m_delegate, m_browserId, m_replyEvent);
    }

private:
    CefRefPtr<CJsBridgeRenderDelegate> m_delegate;
    const int m_browserId;
    const HANDLE m_replyEvent;
    std::function<void(CJsBridgeRenderDelegate&, int, HANDLE)> m_serve;
    bool m_ran = false;
    IMPLEMENT_REFCOUNTING(SyncRequestTask);
};

// 128 bits from the system's random source as 32 hexadecimal digits. Should the system give none: the process
// id with the process's creation time (to the 100 ns), which a later process with the same id does not share.
std::string MakeRenderProcessToken() {
    std::string token = RandomHexText(16);
    if (!token.empty()) return token;
    FILETIME created = {}, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const unsigned long long ticks =
        (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return "pid " + std::to_string(GetCurrentProcessId()) + " created " + std::to_string(ticks);
}

}  // namespace

CJsBridgeRenderDelegate::CJsBridgeRenderDelegate() : m_token(MakeRenderProcessToken()) {}

bool CJsBridgeRenderDelegate::IsBridgeFrame(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
    if (!frame || frame->IsMain()) return true;
    CefRefPtr<CefFrame> mainFrame = browser ? browser->GetMainFrame() : nullptr;
    return mainFrame && SameUrlOrigin(frame->GetURL().ToString(), mainFrame->GetURL().ToString());
}

CJsBridgeRenderDelegate::~CJsBridgeRenderDelegate() { ClearPendingCallbacks(); }

int CJsBridgeRenderDelegate::BrowserProcessIdFromSwitch(bool hasSwitch, const std::wstring& value) {
    if (!hasSwitch) return 0;
    const int pid = _wtoi(value.c_str());
    return pid > 0 ? pid : 0;
}

void CJsBridgeRenderDelegate::OnRenderThreadCreated(CefRefPtr<CefClientApp> /*app*/,
                                                    CefRefPtr<CefListValue> extra_info) {
    if (!extra_info || extra_info->GetSize() <= static_cast<size_t>(kChannelKeyExtraInfoIndex) ||
        extra_info->GetType(kChannelKeyExtraInfoIndex) != VTYPE_STRING)
        return;
    const std::string key = extra_info->GetString(kChannelKeyExtraInfoIndex).ToString();
    if (IsWellFormedChannelKey(key)) m_channelKey = key;
}

void CJsBridgeRenderDelegate::OnBrowserCreated(CefRefPtr<CefClientApp> /*app*/, CefRefPtr<CefBrowser> browser) {
    if (!browser) return;
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::GetGlobalCommandLine();
    if (!commandLine) return;
    const bool hasSwitch = commandLine->HasSwitch(kBrowserProcessIdSwitch);
    const int browserPid = BrowserProcessIdFromSwitch(
        hasSwitch, hasSwitch ? commandLine->GetSwitchValue(kBrowserProcessIdSwitch).ToWString() : std::wstring());
    // No usable browser process id: no one could ever answer a channel, so this browser gets none.
    if (browserPid <= 0) return;
    // Tells the browser side, on the runtime's own path, which process may join the browser's channel.
    CefRefPtr<CefProcessMessage> peer = CefProcessMessage::Create(kJsBridgeChannelPeerMessageName);
    peer->GetArgumentList()->SetInt(0, static_cast<int>(GetCurrentProcessId()));
    browser->SendProcessMessage(PID_BROWSER, peer);
    CreateSyncChannel(browser->GetIdentifier(), browserPid, this, m_channelKey);
}

void CJsBridgeRenderDelegate::OnBrowserDestroyed(CefRefPtr<CefClientApp> /*app*/, CefRefPtr<CefBrowser> browser) {
    if (browser) DestroySyncChannel(browser->GetIdentifier());
}

void CJsBridgeRenderDelegate::OnContextCreated(CefRefPtr<CefClientApp> /*app*/, CefRefPtr<CefBrowser> browser,
                                               CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
    if (!context) return;
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    if (!global) return;
    MarkUserAgent(global);
    if (!IsBridgeFrame(browser, frame)) return;

    CefRefPtr<CefV8Value> pcInterface = CefV8Value::CreateObject(nullptr);
    global->SetValue("PCInterface", pcInterface, V8_PROPERTY_ATTRIBUTE_NONE);

    static const char* const kInvokeFunctions[] = {"require", "invokeMethod", "invokeMethodAsync"};
    for (const char* name : kInvokeFunctions) {
        CefRefPtr<CefV8Handler> handler = new CInvokeMethodHandler(this, browser, frame, context);
        pcInterface->SetValue(name, CefV8Value::CreateFunction(name, handler), V8_PROPERTY_ATTRIBUTE_NONE);
    }

    CefRefPtr<CefV8Handler> eventHandler = new CRegisterEventHandler(this, browser, frame, context);
    static const char* const kEventFunctions[] = {"triggerEvent", "registerListener", "unRegisterListener", "printLog"};
    for (const char* name : kEventFunctions) {
        pcInterface->SetValue(name, CefV8Value::CreateFunction(name, eventHandler), V8_PROPERTY_ATTRIBUTE_NONE);
    }
}

void CJsBridgeRenderDelegate::OnContextReleased(CefRefPtr<CefClientApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                                CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefV8Context> context) {
    ReleasePendingCallbacksOf(context);
}

bool CJsBridgeRenderDelegate::OnProcessMessageReceived(CefRefPtr<CefClientApp> /*app*/,
                                                       CefRefPtr<CefBrowser> /*browser*/,
                                                       CefProcessId /*source_process*/,
                                                       CefRefPtr<CefProcessMessage> message) {
    if (!message) return true;
    const std::string name = message->GetName().ToString();
    ReplyKind kind;
    if (name == kJsBridgeSuccMessageName) {
        kind = kReplySuccess;
    } else if (name == kJsBridgeFailMessageName) {
        kind = kReplyFail;
    } else if (name == kJsBridgeListenerMessageName) {
        kind = kReplyListen;
    } else if (name == kJsBridgeEndMessageName) {
        kind = kReplyEnd;
    } else {
        return true;  // not ours: counted as handled, nothing happens
    }
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    if (kind == kReplyListen && (!args || args->GetSize() != 3)) return false;
    // A reply for a call of an earlier render process of this browser (maybe with this process's id): its call
    // id means another call here.
    if (!args || args->GetSize() <= static_cast<size_t>(kJsBridgeReplyProcessIndex) ||
        args->GetType(kJsBridgeReplyProcessIndex) != VTYPE_STRING ||
        args->GetString(kJsBridgeReplyProcessIndex).ToString() != m_token) {
        return true;
    }
    const int id = args ? args->GetInt(0) : 0;
    const CefString data = args ? args->GetString(1) : CefString();
    CefRefPtr<CJsBridgeRenderDelegate> self(this);
    CefPostTask(TID_RENDERER, new ClosureTask([self, kind, id, data]() { self->OnReply(kind, id, data); }));
    return true;
}

PendingJsCallback* CJsBridgeRenderDelegate::CreatePendingCallback() {
    std::unique_ptr<PendingJsCallback> record(new PendingJsCallback());
    record->id = ++m_lastCallId;
    PendingJsCallback* raw = record.get();
    m_pending[raw->id] = std::move(record);
    return raw;
}

void CJsBridgeRenderDelegate::RemovePendingCallback(int id) { m_pending.erase(id); }

void CJsBridgeRenderDelegate::ClearPendingCallbacks() {
    // Swap first: releasing V8 references must not find the table half-emptied.
    std::map<int, std::unique_ptr<PendingJsCallback>> dropped(std::move(m_pending));
    m_pending.clear();
}

void CJsBridgeRenderDelegate::ReleasePendingCallbacksOf(CefRefPtr<CefV8Context> context) {
    // Moved out first: releasing V8 references must not find the table half-changed.
    std::vector<std::unique_ptr<PendingJsCallback>> dropped;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const CefRefPtr<CefV8Context>& made = it->second->context;
        if (!made || !context || made->IsSame(context)) {
            dropped.push_back(std::move(it->second));
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

void CJsBridgeRenderDelegate::OnReply(ReplyKind kind, int id, const CefString& data) {
    CEF_REQUIRE_RENDERER_THREAD();
    const auto it = m_pending.find(id);
    if (it == m_pending.end() || !it->second->context) return;
    const PendingJsCallback& record = *it->second;
    CefRefPtr<CefV8Value> fn = kind == kReplySuccess  ? record.callbackSuccess
                               : kind == kReplyFail   ? record.callbackFail
                               : kind == kReplyListen ? record.callbackListen
                                                      : record.callbackEnd;
    // Copies: the page function may start new calls or release contexts while it runs.
    CefRefPtr<CefV8Context> context = record.context;
    const std::string key = record.key;
    // An empty success or failure text is the host's answer; only an empty listener reply calls nothing.
    if (fn && fn->IsFunction() && !(kind == kReplyListen && data.empty())) {
        CefV8ValueList args;
        args.push_back(CefV8Value::CreateString(key));
        if (kind != kReplyEnd) args.push_back(CefV8Value::CreateString(data));
        fn->ExecuteFunctionWithContext(context, nullptr, args);
    }
    if (kind != kReplyListen) RemovePendingCallback(id);
}

void CJsBridgeRenderDelegate::OnSyncProcessMessage(int browserId, SyncChannel* /*channel*/, HANDLE replyEvent) {
    if (CefCurrentlyOn(TID_RENDERER)) {
        ServeOnRendererThread(browserId, replyEvent);
        return;
    }
    CefPostTask(TID_RENDERER, new SyncRequestTask(this, browserId, replyEvent,
                                                  [](CJsBridgeRenderDelegate& delegate, int id, HANDLE event) {
                                                      delegate.ServeOnRendererThread(id, event);
                                                  }));
}

void CJsBridgeRenderDelegate::ServeOnRendererThread(int browserId, HANDLE replyEvent) {
    CEF_REQUIRE_RENDERER_THREAD();
    CefRefPtr<CefBrowser> browser = CefClientApp::GetBrowser(browserId);
    // The channel is looked up again: the one the notice came with may be gone with its browser.
    ChannelUse channel(browserId);
    ServeSyncRequest(browser ? channel.get() : nullptr, replyEvent,
                     [&browser](SyncMessage& request, SyncMessageBuffer* answer) {
                         return AnswerPageQuery(browser->GetMainFrame(), request, answer);
                     });
}
