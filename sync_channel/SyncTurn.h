// The turn of one channel: one request at a time across both processes.
#pragma once

#include <windows.h>

#include <functional>

#include "SyncSharedState.h"

// The holder's process id in the shared state, taken and given back by interlocked exchanges; the named
// turn event (made by the channel), signalled by a release while somebody waits; the
// takeover of a turn whose holder's process has ended. Called by requester threads of either process;
// owned by its SyncChannel.
class SyncTurn {
public:
    // Called when a requester found the turn taken, right before it waits for it.
    using WaitObserver = std::function<void()>;

    // turnEvent (auto-reset) becomes the turn's, which closes it. A requester waiting for the turn serves
    // the peer's request offered on offerEvent (manual-reset) with serveOffer; endEvent (manual-reset) ends
    // its wait without the turn. Both stay the caller's.
    SyncTurn(HANDLE turnEvent, HANDLE offerEvent, HANDLE endEvent, std::function<void()> serveOffer,
             WaitObserver beforeWait = WaitObserver());
    ~SyncTurn();

    // Waits until this process holds the turn for side (0 browser, 1 render). Counted as waiting before
    // its first look at the turn, so that a release between a look and the wait is never missed. False
    // once endEvent is set or a wait fails.
    bool Take(SyncSharedState* state, int side);
    // Gives back the turn this process holds and wakes the waiting requesters.
    void GiveBack(SyncSharedState* state);

private:
    SyncTurn(const SyncTurn&) = delete;
    SyncTurn& operator=(const SyncTurn&) = delete;

    bool WaitForTurn(SyncSharedState* state, int side);
    bool TryTake(SyncSharedState* state);

    HANDLE m_turnEvent;  // named, auto-reset: the turn was given back while a requester waited
    HANDLE m_offerEvent;
    HANDLE m_endEvent;
    std::function<void()> m_serveOffer;
    WaitObserver m_beforeWait;
};
