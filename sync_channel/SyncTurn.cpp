#include "SyncTurn.h"

#include <cwchar>
#include <utility>

#include "WaitServingSentMessages.h"

namespace {

// How long a side that held the turn last lets a waiting peer go first.
const DWORD kYieldMs = 50;

}  // namespace

SyncTurn::SyncTurn(HANDLE turnEvent, HANDLE offerEvent, HANDLE endEvent, std::function<void()> serveOffer,
                   WaitObserver beforeWait)
    : m_turnEvent(turnEvent),
      m_offerEvent(offerEvent),
      m_endEvent(endEvent),
      m_serveOffer(std::move(serveOffer)),
      m_beforeWait(std::move(beforeWait)) {}

SyncTurn::~SyncTurn() {
    if (m_turnEvent) CloseHandle(m_turnEvent);
}

bool SyncTurn::Take(SyncSharedState* state, int side) {
    // Counted before the first look at the turn: whoever gives it back from now on sees this requester
    // and signals the turn event, so a release between a look and the wait below is never missed.
    InterlockedIncrement(&state->waiting[side]);
    const bool taken = WaitForTurn(state, side);
    InterlockedDecrement(&state->waiting[side]);
    if (taken) InterlockedExchange(&state->lastSide, side + 1);
    return taken;
}

bool SyncTurn::TryTake(SyncSharedState* state) {
    const LONG self = static_cast<LONG>(GetCurrentProcessId());
    if (InterlockedCompareExchange(&state->turnOwner, self, 0) == 0) return true;
    // A holder whose process has ended never gives the turn back: its successor takes it over.
    const LONG owner = state->turnOwner;
    if (owner == 0 || owner == self) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(owner));
    const bool ended = process ? WaitForSingleObject(process, 0) == WAIT_OBJECT_0
                               : GetLastError() == ERROR_INVALID_PARAMETER;  // no such process any more
    if (process) CloseHandle(process);
    return ended && InterlockedCompareExchange(&state->turnOwner, self, owner) == owner;
}

bool SyncTurn::WaitForTurn(SyncSharedState* state, int side) {
    const LONG self = static_cast<LONG>(GetCurrentProcessId());
    const DWORD start = GetTickCount();
    for (;;) {
        // Fairness: a side that held the turn last lets a waiting peer go first, for a bounded time.
        // (Without it, a peer that serves our requests while it waits would never see the turn free.)
        const bool yield =
            state->waiting[1 - side] > 0 && state->lastSide == side + 1 && GetTickCount() - start < kYieldMs;
        if (yield) {
            HANDLE waits[2] = {m_offerEvent, m_endEvent};
            const DWORD result = WaitServingSentMessages(2, waits, 1);
            if (result == WAIT_OBJECT_0)
                m_serveOffer();
            else if (result != WAIT_TIMEOUT)
                return false;
            continue;
        }
        if (InterlockedCompareExchange(&state->turnOwner, self, 0) == 0) return true;
        // Contended: wait in the kernel until the holder gives the turn back (it signals the turn event,
        // since this requester is counted in waiting) or its process ends.
        const LONG owner = state->turnOwner;
        HANDLE process = nullptr;
        if (owner != 0 && owner != self) {
            process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(owner));
            if (!process && TryTake(state)) return true;
        }
        if (m_beforeWait) m_beforeWait();
        HANDLE waits[4] = {m_turnEvent, m_offerEvent, m_endEvent, process};
        const DWORD result = WaitServingSentMessages(process ? 4 : 3, waits, INFINITE);
        if (process) CloseHandle(process);
        if (result == WAIT_OBJECT_0 + 3 && TryTake(state)) return true;
        if (result == WAIT_OBJECT_0 + 1)
            m_serveOffer();
        else if (result != WAIT_OBJECT_0 && result != WAIT_OBJECT_0 + 3)
            return false;  // ended, or the wait failed
    }
}

void SyncTurn::GiveBack(SyncSharedState* state) {
    InterlockedCompareExchange(&state->turnOwner, 0, static_cast<LONG>(GetCurrentProcessId()));
    // After the exchange: a requester counted from here on looks at the free turn before it waits.
    if (state->waiting[0] > 0 || state->waiting[1] > 0) SetEvent(m_turnEvent);
}
