// Host objects, page scripting and page queries of the browser control.
#include "BrovixBrowserUI.h"

#include <string>

#include "ScriptLiteral.h"
#include "SyncRequest.h"
#include "TextConvert.h"

namespace {

const char kEmptyText[] = "";

// How long a query waits for its page. The render process answers on the thread that runs the page's
// script, so a script that never returns would keep the caller (usually the window's thread) for ever.
// A healthy page answers in milliseconds; five seconds is where Windows itself takes a window that does
// not respond for hung, so a page busier than that counts as not answering. Its late answer never passes for
// the answer to a later query (the channel numbers its exchanges).
const DWORD kQueryTimeoutMs = 5000;

// How a query that got no answer ended, for the log.
const char* MissedQueryOutcome(SyncRequestResult result, bool timedOut) {
    if (result == SyncRequestResult::NoAnswer) return "refused";  // the page took it and answered nothing
    return timedOut ? "timed out" : "not sent";
}

std::string ElementAssignmentScript(const char* id, const char* property, const char* value) {
    return "(function(){var e=document.getElementById(" + ToJsStringLiteral(id ? id : "") + ");if(e)e." + property +
           "=" + ToJsStringLiteral(value ? value : "") + ";})();";
}

}  // namespace

void CBrovixBrowserUI::InjectToJs(const char* name, JsNativeObj* object) {
    if (name && object) m_hostObjects.Add(name, object);
}

void CBrovixBrowserUI::UnInjectToJs(JsNativeObj* object) {
    if (object) m_hostObjects.RemoveFirst(object);
}

void CBrovixBrowserUI::UnInjectAllToJs() { m_hostObjects.Clear(); }

JsNativeObj* CBrovixBrowserUI::OnGetJsNativeObj(const char* name) { return name ? m_hostObjects.Find(name) : nullptr; }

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
    if (RunSyncRequest(browser->GetIdentifier(), SYNC_MSG_HAVE_SELECTION, SyncMessageBuffer(), &reply,
                       kQueryTimeoutMs) != SyncRequestResult::Answered)
        return false;
    uint8_t first = 0;
    if (!reply.payload.ReadByte(first)) return false;
    return static_cast<int8_t>(first) > 0;
}

const char* CBrovixBrowserUI::RunTextQuery(const char* operation, int type, const char* id, std::string& buffer) {
    CefRefPtr<CefBrowser> browser = AttachedBrowser();
    if (!browser) return kEmptyText;
    const int browserId = browser->GetIdentifier();
    SyncMessageBuffer payload;
    payload.WriteString(id ? id : "");
    SyncMessage reply;
    // Held across the request, so that the channel can still tell afterwards whether it was given up.
    SyncChannel* channel = SyncChannelRegistry::Acquire(browserId);
    const SyncRequestResult result = RunSyncRequest(browserId, type, payload, &reply, kQueryTimeoutMs);
    const bool timedOut = channel && channel->LastRequestTimedOut();
    if (channel) channel->ReleaseUse();
    if (result == SyncRequestResult::Answered) {
        reply.payload.ReadString(buffer);
        return buffer.c_str();
    }
    const std::string line = std::string("CBrovixBrowserUI::") + operation + ": browser " + std::to_string(browserId) +
                             ": " + MissedQueryOutcome(result, timedOut) + "\n";
    OutputDebugStringW(std::wstring(line.begin(), line.end()).c_str());  // ASCII only
    if (result == SyncRequestResult::NotSent) return kEmptyText;
    buffer.clear();
    return buffer.c_str();
}

const char* CBrovixBrowserUI::GetElementInnerHtml(const char* id) {
    return RunTextQuery("GetElementInnerHtml", SYNC_MSG_GET_ELEMENT_INNER_HTML, id, m_innerHtmlResult);
}

const char* CBrovixBrowserUI::GetElementInnerText(const char* id) {
    return RunTextQuery("GetElementInnerText", SYNC_MSG_GET_ELEMENT_INNER_TEXT, id, m_innerTextResult);
}

const char* CBrovixBrowserUI::GetSelectionHtml() {
    return RunTextQuery("GetSelectionHtml", SYNC_MSG_GET_SELECTION_HTML, nullptr, m_selectionHtmlResult);
}

const char* CBrovixBrowserUI::GetSelectionText() {
    return RunTextQuery("GetSelectionText", SYNC_MSG_GET_SELECTION_TEXT, nullptr, m_selectionTextResult);
}
