// The turn of one channel: one request at a time across both processes.
#pragma once

#include <windows.h>

#include <functional>

#include "SyncDeadline.h"
#include "SyncSharedState.h"

// The holder's key in the shared state, taken and given back by interlocked exchanges; the named turn
// event (made by the channel), signalled by a release while somebody waits; the takeover of a turn whose
// recorded holder is stale. Called by requester threads of either process; owned by its SyncChannel.
class SyncTurn {
public:
    // Called when a requester's look found the turn taken, right after that look.
    using TakenObserver = std::function<void()>;

    // turnEvent (auto-reset) becomes the turn's, which closes it. A requester waiting for the turn serves
    // the peer's request offered on offerEvent (manual-reset) with serveOffer; endEvent (manual-reset) ends
    // its wait without the turn. Both stay the caller's.
    SyncTurn(HANDLE turnEvent, HANDLE offerEvent, HANDLE endEvent, std::function<void()> serveOffer,
             TakenObserver afterTakenLook = TakenObserver());
    ~SyncTurn();

    // Waits until this process holds the turn for side (0 browser, 1 render), or until deadline. Counted as
    // waiting before its first look at the turn, so that a release between a look and the wait is never
    // missed. False once the deadline passed, endEvent is set or a wait fails.
    bool Take(SyncSharedState* state, int side, const SyncDeadline& deadline = SyncDeadline::Never());
    // Gives back the turn this process holds and wakes the waiting requesters.
    void GiveBack(SyncSharedState* state);
    // The key (see ProcessKey) of the one other process that may hold the turn: the channel's peer. Once it is
    // known, an owner naming any other process is stale; while it is 0 (not known), any live owner is waited for.
    void SetPeerKey(LONG64 key);

    // The key a process records as the turn's holder: its id in the low half, a stamp of its creation time
    // in the high half, so that an id used again by a later process does not pass for the ended holder.
    // 0 when the process's times cannot be read.
    static LONG64 ProcessKey(DWORD processId, HANDLE process);

private:
    SyncTurn(const SyncTurn&) = delete;
    SyncTurn& operator=(const SyncTurn&) = delete;

    enum class Holder { kFree, kLive, kStale };

    bool WaitForTurn(SyncSharedState* state, int side, const SyncDeadline& deadline);
    bool TryTake(SyncSharedState* state);
    Holder Examine(LONG64 owner, HANDLE* process);
    bool TakeOver(SyncSharedState* state, LONG64 owner);

    HANDLE m_turnEvent;  // named, auto-reset: the turn was given back while a requester waited
    HANDLE m_offerEvent;
    HANDLE m_endEvent;
    std::function<void()> m_serveOffer;
    TakenObserver m_afterTakenLook;
    LONG64 m_selfKey;
    CRITICAL_SECTION m_lock;  // guards m_localHolder with the exchanges of m_selfKey, and m_peerKey
    bool m_localHolder;       // a thread of this process holds the turn
    LONG64 m_peerKey;         // see SetPeerKey
};
