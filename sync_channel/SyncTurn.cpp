#include "SyncTurn.h"

#include <cwchar>
#include <utility>

#include "CriticalSectionLock.h"
#include "WaitServingSentMessages.h"

namespace {

// How long a side that held the turn last lets a waiting peer go first.
const DWORD kYieldMs = 50;

DWORD ProcessIdOf(LONG64 key) { return static_cast<DWORD>(static_cast<ULONG64>(key) & 0xFFFFFFFFu); }

}  // namespace

SyncTurn::SyncTurn(HANDLE turnEvent, HANDLE offerEvent, HANDLE endEvent, std::function<void()> serveOffer,
                   TakenObserver afterTakenLook)
    : m_turnEvent(turnEvent),
      m_offerEvent(offerEvent),
      m_endEvent(endEvent),
      m_serveOffer(std::move(serveOffer)),
      m_afterTakenLook(std::move(afterTakenLook)),
      m_selfKey(ProcessKey(GetCurrentProcessId(), GetCurrentProcess())),
      m_localHolder(false),
      m_peerKey(0) {
    InitializeCriticalSection(&m_lock);
}

SyncTurn::~SyncTurn() {
    if (m_turnEvent) CloseHandle(m_turnEvent);
    DeleteCriticalSection(&m_lock);
}

LONG64 SyncTurn::ProcessKey(DWORD processId, HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!process || !GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    const ULONG64 ticks = (static_cast<ULONG64>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    // 1.6 microsecond steps, repeating after about two hours; never 0, so that a bare process id written
    // into the word is no key of any process.
    DWORD stamp = static_cast<DWORD>(ticks >> 4);
    if (stamp == 0) stamp = 1;
    return static_cast<LONG64>((static_cast<ULONG64>(stamp) << 32) | processId);
}

bool SyncTurn::Take(SyncSharedState* state, int side, const SyncDeadline& deadline) {
    // Counted before the first look at the turn: whoever gives it back from now on sees this requester
    // and signals the turn event, so a release between a look and the wait below is never missed.
    InterlockedIncrement(&state->waiting[side]);
    const bool taken = WaitForTurn(state, side, deadline);
    InterlockedDecrement(&state->waiting[side]);
    if (taken) InterlockedExchange(&state->lastSide, side + 1);
    return taken;
}

bool SyncTurn::TryTake(SyncSharedState* state) {
    CriticalSectionLock hold(m_lock);
    if (InterlockedCompareExchange64(&state->turnOwner, m_selfKey, 0) != 0) return false;
    m_localHolder = true;
    return true;
}

SyncTurn::Holder SyncTurn::Examine(LONG64 owner, HANDLE* process) {
    *process = nullptr;
    if (owner == 0) return Holder::kFree;
    const DWORD id = ProcessIdOf(owner);
    if (id == GetCurrentProcessId()) {
        // Only a thread of this process can hold the turn in its name.
        CriticalSectionLock hold(m_lock);
        return owner == m_selfKey && m_localHolder ? Holder::kLive : Holder::kStale;
    }
    {
        // Besides this process only the peer holds the turn: an owner naming any other process was written by a
        // peer that lied (or ended), and waiting for that process would block the channel while it lives.
        CriticalSectionLock hold(m_lock);
        if (m_peerKey != 0 && owner != m_peerKey) return Holder::kStale;
    }
    HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!handle && GetLastError() == ERROR_ACCESS_DENIED) {
        // Its times cannot be read: waited for as it is, until it ends or the deadline passes.
        *process = OpenProcess(SYNCHRONIZE, FALSE, id);
        return *process || GetLastError() != ERROR_INVALID_PARAMETER ? Holder::kLive : Holder::kStale;
    }
    if (!handle) return Holder::kStale;  // no such process any more
    const LONG64 key = ProcessKey(id, handle);
    if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0 || (key != 0 && key != owner)) {
        // Ended, or the id names another process now.
        CloseHandle(handle);
        return Holder::kStale;
    }
    *process = handle;
    return Holder::kLive;
}

bool SyncTurn::TakeOver(SyncSharedState* state, LONG64 owner) {
    CriticalSectionLock hold(m_lock);
    if (owner == m_selfKey && m_localHolder) return false;
    if (InterlockedCompareExchange64(&state->turnOwner, m_selfKey, owner) != owner) return false;
    m_localHolder = true;
    return true;
}

bool SyncTurn::WaitForTurn(SyncSharedState* state, int side, const SyncDeadline& deadline) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        // Fairness: a side that held the turn last lets a waiting peer go first, for a bounded time.
        // (Without it, a peer that serves our requests while it waits would never see the turn free.)
        const bool yield =
            state->waiting[1 - side] > 0 && state->lastSide == side + 1 && GetTickCount64() - start < kYieldMs;
        if (yield) {
            HANDLE waits[2] = {m_offerEvent, m_endEvent};
            const DWORD result = WaitServingSentMessages(2, waits, deadline.Passed() ? 0 : 1);
            if (result == WAIT_OBJECT_0)
                m_serveOffer();
            else if (result != WAIT_TIMEOUT || deadline.Passed())
                return false;
            continue;
        }
        if (TryTake(state)) return true;
        if (m_afterTakenLook) m_afterTakenLook();
        // Contended: wait in the kernel until the holder gives the turn back (it signals the turn event,
        // since this requester is counted in waiting) or its process ends. A stale holder is replaced.
        const LONG64 owner = state->turnOwner;
        HANDLE process = nullptr;
        if (Examine(owner, &process) == Holder::kStale) {
            if (TakeOver(state, owner)) return true;
            if (deadline.Passed()) return false;
            continue;
        }
        HANDLE waits[4] = {m_turnEvent, m_offerEvent, m_endEvent, process};
        const DWORD result = WaitServingSentMessages(process ? 4 : 3, waits, deadline.RemainingMs());
        if (process) CloseHandle(process);
        if (result == WAIT_OBJECT_0 + 1)
            m_serveOffer();
        else if (result != WAIT_OBJECT_0 && result != WAIT_OBJECT_0 + 3)
            return false;  // the deadline passed, ended, or the wait failed
    }
}

void SyncTurn::SetPeerKey(LONG64 key) {
    CriticalSectionLock hold(m_lock);
    m_peerKey = key;
}

void SyncTurn::GiveBack(SyncSharedState* state) {
    {
        CriticalSectionLock hold(m_lock);
        InterlockedCompareExchange64(&state->turnOwner, 0, m_selfKey);
        m_localHolder = false;
    }
    // After the exchange: a requester counted from here on looks at the free turn before it waits.
    if (state->waiting[0] > 0 || state->waiting[1] > 0) SetEvent(m_turnEvent);
}
