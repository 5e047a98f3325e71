// The moment by which a bounded request must be over: set once when the request starts and honoured by
// every wait of it (the turn, a growth of the block, the connection, the answer). A value
// kept by the requesting thread and by its channel while it holds the turn.
#pragma once

#include <windows.h>

class SyncDeadline {
public:
    // INFINITE: a deadline that never passes.
    static SyncDeadline After(DWORD timeoutMs) {
        SyncDeadline deadline;
        if (timeoutMs != INFINITE) deadline.m_at = GetTickCount64() + timeoutMs;
        return deadline;
    }
    static SyncDeadline Never() { return SyncDeadline(); }

    bool IsNever() const { return m_at == 0; }
    bool Passed() const { return !IsNever() && GetTickCount64() >= m_at; }
    // What is left of it for a wait: INFINITE for a deadline that never passes, 0 once it has passed.
    DWORD RemainingMs() const {
        if (IsNever()) return INFINITE;
        const ULONGLONG now = GetTickCount64();
        if (now >= m_at) return 0;
        const ULONGLONG left = m_at - now;
        return left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
    }
    // The earlier of the two.
    SyncDeadline Earlier(const SyncDeadline& other) const {
        if (IsNever()) return other;
        if (other.IsNever()) return *this;
        return m_at <= other.m_at ? *this : other;
    }

private:
    ULONGLONG m_at = 0;  // GetTickCount64 value; 0 for never
};
