/*
 * Stores listener code per event and fills in the parameter on copies at lookup, so the stored
 * text keeps its placeholder for the next trigger.
 */
#include "JsListenerTable.h"

std::string ReplaceParamPlaceholder(const std::string& code, const std::string& param) {
    static const std::string kPlaceholder = "==param==";
    std::string text = code;
    std::string::size_type pos = text.find(kPlaceholder);
    while (pos != std::string::npos) {
        text.replace(pos, kPlaceholder.size(), param);
        // Searching on from behind the inserted text also ends the loop when param itself contains
        // "==param=="; a search from pos would find it forever.
        pos = text.find(kPlaceholder, pos + param.size());
    }
    return text;
}

void JsListenerTable::Register(const std::string& event, const std::string& code) { m_listeners[event].insert(code); }

void JsListenerTable::Unregister(const std::string& event) { m_listeners.erase(event); }

std::vector<std::string> JsListenerTable::CodesFor(const std::string& event, const std::string& param) const {
    std::vector<std::string> codes;
    const auto it = m_listeners.find(event);
    if (it == m_listeners.end()) return codes;
    codes.reserve(it->second.size());
    for (const std::string& code : it->second) codes.push_back(ReplaceParamPlaceholder(code, param));
    return codes;
}
