// The event listeners of one JavaScript context: event name to the set of listener code texts.
// Used on the renderer thread only; owned by the context's CRegisterEventHandler.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

// Every "==param==" in `code` replaced by `param`, left to right; inserted text is never searched again.
std::string ReplaceParamPlaceholder(const std::string& code, const std::string& param);

class JsListenerTable {
public:
    // Adds `code` to the event's listeners unless the identical text is already there.
    void Register(const std::string& event, const std::string& code);
    // Drops every listener of the event; nothing when it has none.
    void Unregister(const std::string& event);
    // Copies of the event's listener codes in byte order with the placeholder filled in. The caller runs
    // the copies, so a listener that changes the table while it runs cannot disturb the iteration.
    std::vector<std::string> CodesFor(const std::string& event, const std::string& param) const;
    bool HasEvent(const std::string& event) const { return m_listeners.count(event) != 0; }

private:
    // std::string compares with char_traits<char>::compare, i.e. as unsigned bytes.
    std::map<std::string, std::set<std::string>> m_listeners;
};
