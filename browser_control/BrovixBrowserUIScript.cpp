// Host objects, page scripting and page queries of the browser control.
#include "BrovixBrowserUI.h"

#include "ScriptLiteral.h"
#include "SyncRequest.h"
#include "TextConvert.h"

namespace {

const char kEmptyText[] = "";

// How long a query waits for its page. The render process answers on the thread that runs the page's
// script, so a script that never returns would keep the caller (usually the window's thread) for ever.
// A healthy page answers in milliseconds; five seconds is where Windows itself takes a window that does
// not respond for hung, so a page busier than that counts as not answering. Its late answer is waited for
// by the next query of this browser (up to the same bound) before that one writes anything.
const DWORD kQueryTimeoutMs = 5000;

// One request of the control to its page's render process over the browser's sync channel, bounded by
// kQueryTimeoutMs; *reply is filled when the result is Answered.
SyncRequestResult AskRenderProcess(int browserId, int type, const char* id, SyncMessage* reply) {
    SyncMessageBuffer payload;
    if (id) payload.WriteString(id);
    return RunSyncRequest(browserId, type, payload, reply, kQueryTimeoutMs);
}

// The process-wide result buffer of one kind of text query, shared by every control.
template <int Query>
std::string& ResultBuffer() {
    static std::string buffer;
    return buffer;
}

std::string ElementAssignmentScript(const char* id, const char* property, const char* value) {
    return "(function(){var e=document.getElementById(" + ToJsStringLiteral(id ? id : "") + ");if(e)e." + property +
           "=" + ToJsStringLiteral(value ? value : "") + ";})();";
}

}  // namespace

void CBrovixBrowserUI::InjectToJs(const char* name, JsNativeObj* object) {
    if (!name || !object) return;
    std::lock_guard<std::mutex> guard(m_injectedLock);
    m_injected[name] = object;
}

void CBrovixBrowserUI::UnInjectToJs(JsNativeObj* object) {
    if (!object) return;
    std::lock_guard<std::mutex> guard(m_injectedLock);
    for (auto it = m_injected.begin(); it != m_injected.end(); ++it) {
        if (it->second == object) {
            m_injected.erase(it);
            return;
        }
    }
}

void CBrovixBrowserUI::UnInjectAllToJs() {
    std::lock_guard<std::mutex> guard(m_injectedLock);
    m_injected.clear();
}

JsNativeObj* CBrovixBrowserUI::OnGetJsNativeObj(const char* name) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> guard(m_injectedLock);
    auto it = m_injected.find(name);
    return it == m_injected.end() ? nullptr : it->second;
}

void CBrovixBrowserUI::SetJsBridgeValid(bool valid) { m_jsBridgeValid = valid; }

bool CBrovixBrowserUI::OnJsBridgeValid() { return m_jsBridgeValid; }

void CBrovixBrowserUI::ExecuteJavaScript(const char* code) {
    if (!code) return;
    CefRefPtr<CefBrowser> browser = AttachedBrowser();
    CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
    if (frame) frame->ExecuteJavaScript(Utf8ToCefString(code), CefString(), 0);
}

bool CBrovixBrowserUI::SetElementInnerHtml(const char* id, const char* html) {
    if (!AttachedBrowser()) return false;
    ExecuteJavaScript(ElementAssignmentScript(id, "innerHTML", html).c_str());
    return true;
}

bool CBrovixBrowserUI::SetElementInnerText(const char* id, const char* text) {
    if (!AttachedBrowser()) return false;
    ExecuteJavaScript(ElementAssignmentScript(id, "innerText", text).c_str());
    return true;
}

bool CBrovixBrowserUI::HaveSelection() {
    CefRefPtr<CefBrowser> browser = AttachedBrowser();
    if (!browser) return false;
    SyncMessage reply;
    if (AskRenderProcess(browser->GetIdentifier(), SYNC_MSG_HAVE_SELECTION, nullptr, &reply) !=
        SyncRequestResult::Answered)
        return false;
    uint8_t first = 0;
    if (!reply.payload.ReadByte(first)) return false;
    return static_cast<int8_t>(first) > 0;
}

const char* CBrovixBrowserUI::RunTextQuery(int type, const char* id, std::string& buffer) {
    CefRefPtr<CefBrowser> browser = AttachedBrowser();
    if (!browser) return kEmptyText;
    SyncMessage reply;
    const SyncRequestResult result = AskRenderProcess(browser->GetIdentifier(), type, id ? id : "", &reply);
    if (result == SyncRequestResult::NotSent) return kEmptyText;
    if (result == SyncRequestResult::Answered)
        reply.payload.ReadString(buffer);
    else
        buffer.clear();
    return buffer.c_str();
}

const char* CBrovixBrowserUI::GetElementInnerHtml(const char* id) {
    return RunTextQuery(SYNC_MSG_GET_ELEMENT_INNER_HTML, id, ResultBuffer<SYNC_MSG_GET_ELEMENT_INNER_HTML>());
}

const char* CBrovixBrowserUI::GetElementInnerText(const char* id) {
    return RunTextQuery(SYNC_MSG_GET_ELEMENT_INNER_TEXT, id, ResultBuffer<SYNC_MSG_GET_ELEMENT_INNER_TEXT>());
}

const char* CBrovixBrowserUI::GetSelectionHtml() {
    return RunTextQuery(SYNC_MSG_GET_SELECTION_HTML, nullptr, ResultBuffer<SYNC_MSG_GET_SELECTION_HTML>());
}

const char* CBrovixBrowserUI::GetSelectionText() {
    return RunTextQuery(SYNC_MSG_GET_SELECTION_TEXT, nullptr, ResultBuffer<SYNC_MSG_GET_SELECTION_TEXT>());
}
