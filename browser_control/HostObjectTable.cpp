/*
 * Maps names to host objects for look-ups from several threads, with one mutex held for each whole
 * operation. It stores bare pointers and never deletes an object.
 */
#include "HostObjectTable.h"

#include <utility>

void HostObjectTable::Add(const std::string& name, JsNativeObj* object) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries[name] = object;
}

void HostObjectTable::RemoveFirst(JsNativeObj* object) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->second == object) {
            m_entries.erase(it);
            return;
        }
    }
}

void HostObjectTable::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.clear();
}

JsNativeObj* HostObjectTable::Find(const std::string& name) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_entries.find(name);
    // Runs for a miss as well; the mutex is not recursive, so the observer must not call back into
    // this table.
    if (m_whileFound) m_whileFound();
    return it == m_entries.end() ? nullptr : it->second;
}

HostObjectTable::Entries HostObjectTable::Snapshot() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries;
}

void HostObjectTable::Replace(Entries entries) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The old entries leave in the by-value parameter.
    m_entries.swap(entries);
}
