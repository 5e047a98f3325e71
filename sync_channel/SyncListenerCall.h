// One listener call the channel makes on the calling thread: the reply event it gave the listener and
// whether the listener said on this thread that it is done (SignalSyncServed). Lives on the stack of the
// channel's call, on that thread; calls nest (the outer one is restored when an inner one ends).
#pragma once

#include <windows.h>

class SyncListenerCall {
public:
    explicit SyncListenerCall(HANDLE replyEvent);
    ~SyncListenerCall();

    // The listener said it is done, on this thread, during the call.
    bool Served() const { return m_served; }
    void MarkServed() { m_served = true; }

    // The innermost call on this thread was given replyEvent: marks it served and returns true.
    static bool MarkCurrent(HANDLE replyEvent);

private:
    SyncListenerCall(const SyncListenerCall&) = delete;
    SyncListenerCall& operator=(const SyncListenerCall&) = delete;

    const HANDLE m_replyEvent;
    bool m_served = false;
    SyncListenerCall* const m_outer;
};
