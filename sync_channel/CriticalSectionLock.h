// Holds a critical section for the length of a scope. Used on the stack by any thread of the channel's and the
// client handlers' classes; the section belongs to the object it guards.
#pragma once

#include <windows.h>

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~CriticalSectionLock() { LeaveCriticalSection(&m_section); }

private:
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

    CRITICAL_SECTION& m_section;
};
