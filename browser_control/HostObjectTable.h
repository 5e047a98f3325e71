#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

class JsNativeObj;

// The host objects a browser control registered for its pages, by name. Changed on the control's window
// thread, looked up on the IPC thread and the bridge window's thread; each operation holds the table's lock.
// Owned by its control; the objects stay their registrant's.
class HostObjectTable {
public:
    using Entries = std::map<std::string, JsNativeObj*>;
    // Called inside Find while the table is held, right after the look-up.
    using LookupObserver = std::function<void()>;

    explicit HostObjectTable(LookupObserver whileFound = LookupObserver()) : m_whileFound(std::move(whileFound)) {}
    HostObjectTable(const HostObjectTable&) = delete;
    HostObjectTable& operator=(const HostObjectTable&) = delete;

    // Registers object under name; a name registered again keeps the later object.
    void Add(const std::string& name, JsNativeObj* object);
    // Drops the first entry (in byte order of the names) that holds object.
    void RemoveFirst(JsNativeObj* object);
    void Clear();
    JsNativeObj* Find(const std::string& name) const;

    // Every entry at once, and their wholesale replacement (the copy of a control).
    Entries Snapshot() const;
    void Replace(Entries entries);

private:
    mutable std::mutex m_lock;
    Entries m_entries;  // guarded by m_lock
    const LookupObserver m_whileFound;
};
