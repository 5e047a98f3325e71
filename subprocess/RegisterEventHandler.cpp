/*
 * Dispatches four page functions by name: three work on this context's listener table, and
 * printLog goes out over the sync channel. Registered code is kept as text and runs in the
 * handler's frame when its event is triggered. Calls with missing or non-string arguments do
 * nothing and raise no error in the page.
 */
#include "RegisterEventHandler.h"

#include "SyncChannel.h"

bool CRegisterEventHandler::Serve(const CefString& name, const CefV8ValueList& arguments,
                                  CefRefPtr<CefV8Value>& /*retval*/) {
    const std::string function = name.ToString();
    if (function == "triggerEvent") {
        TriggerEvent(arguments);
    } else if (function == "registerListener") {
        RegisterListener(arguments);
    } else if (function == "unRegisterListener") {
        UnRegisterListener(arguments);
    } else if (function == "printLog") {
        PrintLog(arguments);
    }
    return false;  // none of them gives the page a value
}

void CRegisterEventHandler::TriggerEvent(const CefV8ValueList& arguments) {
    if (arguments.size() < 2 || !IsString(arguments[0]) || !IsString(arguments[1]) || !m_frame) return;
    // Copies: a listener may unregister its own event while it runs.
    const std::vector<std::string> codes = m_listeners.CodesFor(TextOf(arguments[0]), TextOf(arguments[1]));
    // The local reference keeps the frame alive through the loop, whatever happens to m_frame
    // meanwhile.
    CefRefPtr<CefFrame> frame = m_frame;
    for (const std::string& code : codes) frame->ExecuteJavaScript(code, "", 0);
}

void CRegisterEventHandler::RegisterListener(const CefV8ValueList& arguments) {
    if (arguments.size() < 2 || !IsString(arguments[0]) || !IsString(arguments[1])) return;
    m_listeners.Register(TextOf(arguments[0]), TextOf(arguments[1]));
}

void CRegisterEventHandler::UnRegisterListener(const CefV8ValueList& arguments) {
    // The event name is enough here: the event loses its listeners together, not one by one.
    if (arguments.empty() || !IsString(arguments[0])) return;
    m_listeners.Unregister(TextOf(arguments[0]));
}

void CRegisterEventHandler::PrintLog(const CefV8ValueList& arguments) {
    // Without a channel the text is dropped.
    if (!HasChannel()) return;
    if (arguments.empty() || !IsString(arguments[0])) return;
    SyncMessageBuffer request;
    request.WriteString(TextOf(arguments[0]));
    SendRequest(SYNC_MSG_PRINT_LOG, request, nullptr);
}
