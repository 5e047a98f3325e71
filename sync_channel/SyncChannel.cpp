#include "SyncChannel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <vector>

#include "AsyncIPC.h"
#include "ObjectSecurity.h"

const char kSyncNoticeName[] = "cef.JsBridgeSyncMessageName";
const char kResizeNoticeName[] = "cef.JsBridgeResizeBufMessageName";

namespace {

const size_t kNameChars = 100;
const uint32_t kHeaderSize = sizeof(SyncMessageHeader);

// Words both sides share beside the block: the block's current size, so that a side created late
// maps all of it, the turn and what its fairness needs.
struct SharedState {
    volatile LONG blockSize;
    volatile LONG waiting[2];  // requesters waiting for the turn, per side (0 browser, 1 render)
    volatile LONG lastSide;    // 1 + side of the last holder of the turn, 0 before the first
    // Process id of the turn's holder, 0 while the turn is free. Taken and given back by interlocked
    // exchanges; a holder whose process has ended is replaced by the next requester.
    volatile LONG turnOwner;
    volatile LONG reserved[11];
};
static_assert(sizeof(SharedState) == 64, "both sides map the same state block");

// How long a side that held the turn last lets a waiting peer go first.
const DWORD kYieldMs = 50;

void FormatName(wchar_t* out, size_t count, const wchar_t* prefix, int browserPid, int browserId) {
    if (count == 0) return;
    swprintf(out, count, L"%ls%d_%d", prefix, browserPid, browserId);
}

bool Contains(const std::vector<DWORD>& threads, DWORD thread) {
    return std::find(threads.begin(), threads.end(), thread) != threads.end();
}

void RemoveOne(std::vector<DWORD>& threads, DWORD thread) {
    auto it = std::find(threads.begin(), threads.end(), thread);
    if (it != threads.end()) threads.erase(it);
}

class Lock {
public:
    explicit Lock(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~Lock() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION& m_section;
};

// Waits like WaitForMultipleObjects (any one handle). A thread that owns windows meanwhile serves the
// messages other threads send to them: a sender may be the very thread this one waits for (a host method
// on the IPC thread that sends to the window of a thread waiting for the turn). Posted messages stay
// queued; their work never runs inside the wait.
DWORD WaitServingSentMessages(DWORD count, const HANDLE* handles, DWORD timeoutMs) {
    if (!IsGUIThread(FALSE)) return WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD remaining = timeoutMs;
        if (timeoutMs != INFINITE) {
            const DWORD spent = GetTickCount() - start;
            remaining = spent >= timeoutMs ? 0 : timeoutMs - spent;
        }
        const DWORD result =
            MsgWaitForMultipleObjectsEx(count, handles, remaining, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        if (result != WAIT_OBJECT_0 + count) return result;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // runs the sent messages only
    }
}

// Holds a use of a channel for the length of one call.
class ChannelUse {
public:
    explicit ChannelUse(SyncChannel* channel) : m_channel(channel) { m_channel->AddUse(); }
    ~ChannelUse() { m_channel->ReleaseUse(); }

private:
    SyncChannel* m_channel;
};

}  // namespace

// State of one channel; every field is guarded by lock unless noted.
struct SyncChannel::Impl {
    enum Claimer { kNobody, kInlineCall, kOtherCall };

    CRITICAL_SECTION lock;
    uint32_t size = kInitialSize;
    HANDLE mapping = nullptr;
    uint8_t* view = nullptr;
    HANDLE stateMapping = nullptr;
    SharedState* state = nullptr;
    AsyncIPC* ipc = nullptr;           // created with the channel's reference, released in the destructor
    HANDLE ownEvent = nullptr;         // named, auto-reset: answers and resize acknowledgements for us
    HANDLE peerEvent = nullptr;        // opened lazily, never closed
    HANDLE turnEvent = nullptr;        // named, auto-reset: the turn was given back while a requester waited
    HANDLE destroyedEvent = nullptr;   // manual-reset, set by Destroy
    HANDLE peerGoneEvent = nullptr;    // manual-reset, set while the pipe has no peer
    HANDLE offerEvent = nullptr;       // manual-reset, set while a peer request may be served inline
    HANDLE inlineDoneEvent = nullptr;  // auto-reset, an inline server acknowledged the peer request
    HANDLE callEndEvent = nullptr;     // auto-reset, a listener call returned
    volatile LONG uses = 1;            // interlocked; the owner's use is dropped by Destroy
    bool destroyed = false;
    bool ownEventStale = false;  // a wait on ownEvent was given up; its signal may still come
    // A request of this side stopped waiting for its answer while the peer was still serving it: the peer
    // will yet write its answer over the block and signal ownEvent. No frame of ours may go into the block
    // before that signal.
    bool lateAnswerOwed = false;
    // Threads of this process inside a request (waiting for the turn or for the answer). They serve sent
    // messages meanwhile; a request started from such a message is refused (one request at a time).
    std::vector<DWORD> requestingThreads;

    DWORD turnThread = 0;  // thread of this process holding the turn
    int turnWaiters = 0;

    // The peer's request being served (the IPC thread handles one notice at a time).
    bool pendingActive = false;
    bool pendingOffered = false;
    bool pendingInlineTaken = false;
    bool pendingAcked = false;
    Claimer pendingClaimer = kNobody;
    DWORD inlineThread = 0;
    uint32_t pendingSeq = 0;  // number of the request being served
    uint32_t lastSeq = 0;
    DWORD dispatchThread = 0;        // the IPC thread while it is inside its listener call
    HANDLE dispatchEvent = nullptr;  // reply event of the request being served
    bool dispatchReadTaken = false;  // the call handed on by that listener call has read already
    // Requests whose listener call was handed to another thread and has not read yet, oldest first.
    // Such calls come in this order; one that comes after its request was served elsewhere is stale.
    struct Deferred {
        uint32_t seq;
        HANDLE replyEvent;
    };
    std::deque<Deferred> deferred;

    // The listener call given replyEvent has signalled it: it reads nothing any more.
    void CallFinished(HANDLE replyEvent) {
        for (auto it = deferred.begin(); it != deferred.end();) {
            if (it->replyEvent == replyEvent)
                it = deferred.erase(it);
            else
                ++it;
        }
    }
    std::vector<DWORD> callingThreads;  // threads inside a listener call made by the channel

    std::map<DWORD, SyncMessage> answers;  // frames NotifyAndWait took, by requester thread

    std::vector<HANDLE> idleEvents;  // reply events ready for reuse
    std::vector<HANDLE> busyEvents;  // reply events a listener may still signal (never closed)

    HANDLE TakeEvent() {
        for (size_t i = 0; i < busyEvents.size();) {
            if (WaitForSingleObject(busyEvents[i], 0) == WAIT_OBJECT_0) {
                CallFinished(busyEvents[i]);
                idleEvents.push_back(busyEvents[i]);
                busyEvents.erase(busyEvents.begin() + static_cast<ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        HANDLE event = nullptr;
        if (!idleEvents.empty()) {
            event = idleEvents.back();  // its last signal was consumed
            idleEvents.pop_back();
        } else {
            event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        }
        return event;
    }
};

SyncChannel::SyncChannel(int browserId, int browserPid, ISyncProcessMessageListener* listener)
    : m_impl(new Impl),
      m_browserId(browserId),
      m_browserPid(browserPid),
      m_browserSide(static_cast<DWORD>(browserPid) == GetCurrentProcessId()),
      m_listener(listener) {
    Impl& d = *m_impl;
    InitializeCriticalSection(&d.lock);
    SECURITY_ATTRIBUTES* security = CurrentUserOnlyAttributes();
    wchar_t name[kNameChars];
    GetOwnEventName(name, kNameChars);
    d.ownEvent = CreateEventW(security, FALSE, FALSE, name);
    FormatName(name, kNameChars, L"sync_turn_event_", m_browserPid, m_browserId);
    d.turnEvent = CreateEventW(security, FALSE, FALSE, name);
    d.destroyedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d.peerGoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d.offerEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d.inlineDoneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    d.callEndEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    d.ipc = new AsyncIPC(browserId, browserPid, this);  // holds the channel's reference
}

SyncChannel::~SyncChannel() {
    Impl& d = *m_impl;
    d.ipc->Release();
    CloseSharedMemory();
    if (d.state) UnmapViewOfFile(const_cast<SharedState*>(d.state));
    if (d.stateMapping) CloseHandle(d.stateMapping);
    for (HANDLE handle :
         {d.ownEvent, d.turnEvent, d.destroyedEvent, d.peerGoneEvent, d.offerEvent, d.inlineDoneEvent, d.callEndEvent})
        if (handle) CloseHandle(handle);
    for (HANDLE handle : d.idleEvents) CloseHandle(handle);
    // The peer event and the reply events still held by listeners stay open: a listener that handed a
    // request to another thread may signal them after the channel is gone.
    DeleteCriticalSection(&d.lock);
    delete m_impl;
}

void SyncChannel::AddUse() { InterlockedIncrement(&m_impl->uses); }

void SyncChannel::ReleaseUse() {
    if (InterlockedDecrement(&m_impl->uses) == 0) delete this;
}

void SyncChannel::Destroy() {
    Impl& d = *m_impl;
    {
        Lock hold(d.lock);
        if (d.destroyed) return;
        d.destroyed = true;
    }
    SyncChannelRegistry::RemoveChannel(m_browserId, this);
    SetEvent(d.destroyedEvent);
    d.ipc->Shutdown();  // no pipe callback reaches the channel after this
    const DWORD self = GetCurrentThreadId();
    for (;;) {
        size_t others = 0;
        {
            Lock hold(d.lock);
            for (DWORD thread : d.callingThreads)
                if (thread != self) ++others;
        }
        if (others == 0) break;
        WaitServingSentMessages(1, &d.callEndEvent, 100);
    }
    ReleaseUse();
}

uint32_t SyncChannel::GetSize() const {
    Lock hold(m_impl->lock);
    return m_impl->size;
}

void SyncChannel::GetBlockName(wchar_t* out, size_t count) const {
    FormatName(out, count, L"share_memory_name_", m_browserPid, m_browserId);
}

void SyncChannel::GetOwnEventName(wchar_t* out, size_t count) const {
    FormatName(out, count, m_browserSide ? L"event_name_browser_" : L"event_name_", m_browserPid, m_browserId);
}

void SyncChannel::GetPeerEventName(wchar_t* out, size_t count) const {
    FormatName(out, count, m_browserSide ? L"event_name_" : L"event_name_browser_", m_browserPid, m_browserId);
}

void SyncChannel::GetEndpointName(char* out, size_t count) const {
    if (count) snprintf(out, count, "channel_name_%d_%d", m_browserPid, m_browserId);
}

// --- the block -------------------------------------------------------------------------------

bool SyncChannel::OpenSharedMemory() {
    Impl& d = *m_impl;
    Lock hold(d.lock);
    if (d.view) CloseSharedMemory();
    OpenState();
    if (d.state) {
        // A side created after a growth learns the block's real size here.
        LONG shared = d.state->blockSize;
        if (shared > static_cast<LONG>(d.size) && static_cast<uint32_t>(shared) <= kMaxSize)
            d.size = static_cast<uint32_t>(shared);
    }
    wchar_t name[kNameChars];
    GetBlockName(name, kNameChars);
    d.mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, CurrentUserOnlyAttributes(), PAGE_READWRITE, 0, d.size, name);
    if (!d.mapping) return false;
    d.view = static_cast<uint8_t*>(MapViewOfFile(d.mapping, FILE_MAP_ALL_ACCESS, 0, 0, d.size));
    if (!d.view) {
        CloseHandle(d.mapping);
        d.mapping = nullptr;
        return false;
    }
    return true;
}

void SyncChannel::OpenState() {
    Impl& d = *m_impl;
    Lock hold(d.lock);
    if (!d.state) {
        wchar_t name[kNameChars];
        FormatName(name, kNameChars, L"sync_state_name_", m_browserPid, m_browserId);
        d.stateMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, CurrentUserOnlyAttributes(), PAGE_READWRITE, 0,
                                            sizeof(SharedState), name);
        if (d.stateMapping) {
            d.state = static_cast<SharedState*>(
                MapViewOfFile(d.stateMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedState)));
            if (!d.state) {
                CloseHandle(d.stateMapping);
                d.stateMapping = nullptr;
            } else if (!m_browserSide) {
                // No requester of this process waits yet; a count left by a render process that ended
                // while waiting would make the browser side yield for nothing.
                InterlockedExchange(&d.state->waiting[1], 0);
            }
        }
    }
}

void SyncChannel::CloseSharedMemory() {
    Impl& d = *m_impl;
    Lock hold(d.lock);
    if (d.view) UnmapViewOfFile(d.view);
    if (d.mapping) CloseHandle(d.mapping);
    d.view = nullptr;
    d.mapping = nullptr;
}

bool SyncChannel::WaitForPeer(HANDLE event, DWORD timeoutMs) {
    Impl& d = *m_impl;
    HANDLE waits[3] = {event, d.destroyedEvent, d.peerGoneEvent};
    const DWORD result = WaitServingSentMessages(3, waits, timeoutMs);
    if (result == WAIT_OBJECT_0) return true;
    Lock hold(d.lock);
    if (result == WAIT_TIMEOUT)
        d.lateAnswerOwed = true;  // the peer is still at it: its signal and its frame are still to come
    else
        d.ownEventStale = true;
    return false;
}

bool SyncChannel::WaitForLateAnswer(DWORD timeoutMs) {
    Impl& d = *m_impl;
    {
        Lock hold(d.lock);
        if (!d.lateAnswerOwed) return true;
    }
    HANDLE waits[3] = {d.ownEvent, d.destroyedEvent, d.peerGoneEvent};
    const DWORD result = WaitServingSentMessages(3, waits, timeoutMs);
    Lock hold(d.lock);
    if (result == WAIT_OBJECT_0 || result == WAIT_OBJECT_0 + 2) {
        // Answered at last, or the peer is gone and will never answer (a new peer starts afresh).
        d.lateAnswerOwed = false;
        if (result != WAIT_OBJECT_0) ResetEvent(d.ownEvent);
        return true;
    }
    return false;
}

bool SyncChannel::WriteFrame(const void* frame, uint32_t length) {
    Impl& d = *m_impl;
    if (!frame || length < kHeaderSize || length >= kMaxSize) return false;
    bool grow = false;
    {
        Lock hold(d.lock);
        if (!d.view && !OpenSharedMemory()) return false;
        grow = length + 1 > d.size;
        if (grow) CloseSharedMemory();
    }
    if (grow) {
        // The acknowledgement of the resize comes on ownEvent: a late answer still owed to this side would
        // pass for it. (It is near: the peer writes frames only once it served what it was serving.)
        if (!WaitForLateAnswer(INFINITE)) return false;
        // Grow: both sides drop the block, and it is created anew at the new size.
        {
            Lock hold(d.lock);
            if (d.ownEventStale) {
                ResetEvent(d.ownEvent);
                d.ownEventStale = false;
            }
        }
        SyncMessageBuffer notice;
        notice.WriteInt32(m_browserId);
        notice.WriteString(kResizeNoticeName);
        notice.WriteInt32(static_cast<int32_t>(length + 1));
        if (d.ipc->Send(notice) != 0) return false;
        if (!WaitForPeer(d.ownEvent, INFINITE)) return false;
        Lock hold(d.lock);
        d.size = length + 1;
        if (d.state) InterlockedExchange(&d.state->blockSize, static_cast<LONG>(d.size));
        if (!OpenSharedMemory()) return false;
    }
    Lock hold(d.lock);
    if (!d.view) return false;
    memcpy(d.view, frame, length);
    return true;
}

bool SyncChannel::ReadFrame(SyncMessage* out) {
    Impl& d = *m_impl;
    out->payload.Clear();
    Lock hold(d.lock);
    if (!d.view && !OpenSharedMemory()) return false;
    if (d.size < kHeaderSize) return false;
    SyncMessageHeader header;
    memcpy(&header, d.view, kHeaderSize);
    out->type = header.type;
    out->browserId = header.browserId;
    uint32_t count = std::min(header.payloadLength, d.size - kHeaderSize);
    out->payload.WriteBytes(d.view + kHeaderSize, count);
    return true;
}

// --- requests --------------------------------------------------------------------------------

bool SyncChannel::BeginRequest(DWORD timeoutMs) {
    Impl& d = *m_impl;
    const DWORD self = GetCurrentThreadId();
    {
        Lock hold(d.lock);
        if (d.destroyed) return false;
        // A message sent to this thread while it waits inside a request must not start another one.
        if (Contains(d.requestingThreads, self)) return false;
        if (d.turnThread == self) return true;
        // A request made while serving the peer's request could never be answered.
        if (Contains(d.callingThreads, self)) return false;
        d.answers.erase(self);  // an answer its requester never read
        ++d.turnWaiters;
        d.requestingThreads.push_back(self);
    }
    OpenState();
    const int side = m_browserSide ? 0 : 1;
    SharedState* state = d.state;
    bool taken = false;
    if (state) {
        // Counted before the first look at the turn: whoever gives it back from now on sees this requester
        // and signals turnEvent, so a release between a look and the wait below is never missed.
        InterlockedIncrement(&state->waiting[side]);
        taken = WaitForTurn(side);
        InterlockedDecrement(&state->waiting[side]);
        if (taken) InterlockedExchange(&state->lastSide, side + 1);
    }
    {
        Lock hold(d.lock);
        --d.turnWaiters;
        RemoveOne(d.requestingThreads, self);
        if (taken && d.destroyed) {
            GiveBackTurn();
            taken = false;
        }
        if (taken) {
            d.turnThread = self;
            if (d.ownEventStale) {
                // A late signal of an exchange that was given up must not pass for this request's answer.
                ResetEvent(d.ownEvent);
                d.ownEventStale = false;
            }
        }
    }
    if (taken && !WaitForLateAnswer(timeoutMs)) {
        // The peer still serves a request this side gave up on; its answer would overwrite ours.
        EndRequest();
        taken = false;
    }
    return taken;
}

void SyncChannel::EndRequest() {
    Impl& d = *m_impl;
    {
        Lock hold(d.lock);
        if (d.turnThread != GetCurrentThreadId()) return;
        d.turnThread = 0;
    }
    GiveBackTurn();
}

void (*SyncChannel::s_beforeTurnWait)() = nullptr;

bool SyncChannel::TryTakeTurn() {
    SharedState* state = m_impl->state;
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

bool SyncChannel::WaitForTurn(int side) {
    Impl& d = *m_impl;
    SharedState* state = d.state;
    const LONG self = static_cast<LONG>(GetCurrentProcessId());
    const DWORD start = GetTickCount();
    for (;;) {
        // Fairness: a side that held the turn last lets a waiting peer go first, for a bounded time.
        // (Without it, a peer that serves our requests while it waits would never see the turn free.)
        const bool yield =
            state->waiting[1 - side] > 0 && state->lastSide == side + 1 && GetTickCount() - start < kYieldMs;
        if (yield) {
            HANDLE waits[2] = {d.offerEvent, d.destroyedEvent};
            const DWORD result = WaitServingSentMessages(2, waits, 1);
            if (result == WAIT_OBJECT_0)
                ServeOffered();
            else if (result != WAIT_TIMEOUT)
                return false;
            continue;
        }
        if (InterlockedCompareExchange(&state->turnOwner, self, 0) == 0) return true;
        // Contended: wait in the kernel until the holder gives the turn back (it signals turnEvent, since this
        // requester is counted in waiting) or its process ends.
        const LONG owner = state->turnOwner;
        HANDLE process = nullptr;
        if (owner != 0 && owner != self) {
            process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(owner));
            if (!process && TryTakeTurn()) return true;
        }
        if (s_beforeTurnWait) s_beforeTurnWait();
        HANDLE waits[4] = {d.turnEvent, d.offerEvent, d.destroyedEvent, process};
        const DWORD result = WaitServingSentMessages(process ? 4 : 3, waits, INFINITE);
        if (process) CloseHandle(process);
        if (result == WAIT_OBJECT_0 + 3 && TryTakeTurn()) return true;
        if (result == WAIT_OBJECT_0 + 1)
            ServeOffered();
        else if (result != WAIT_OBJECT_0 && result != WAIT_OBJECT_0 + 3)
            return false;  // destroyed, or the wait failed
    }
}

void SyncChannel::GiveBackTurn() {
    Impl& d = *m_impl;
    SharedState* state = d.state;
    InterlockedCompareExchange(&state->turnOwner, 0, static_cast<LONG>(GetCurrentProcessId()));
    // After the exchange: a requester counted from here on looks at the free turn before it waits.
    if (state->waiting[0] > 0 || state->waiting[1] > 0) SetEvent(d.turnEvent);
}

bool SyncChannel::NotifyAndWait(DWORD timeoutMs) {
    Impl& d = *m_impl;
    ChannelUse use(this);
    const DWORD self = GetCurrentThreadId();
    {
        Lock hold(d.lock);
        if (d.turnThread != self || Contains(d.requestingThreads, self))
            return false;  // no request was written by this thread, or it already waits for its answer
        d.requestingThreads.push_back(self);
    }
    // A log line is never answered and its requester reads nothing back: keep no frame for it, or the
    // thread's next read (perhaps as a server) would take it.
    bool keepAnswer = true;
    {
        Lock hold(d.lock);
        SyncMessageHeader header{};
        if (d.view) memcpy(&header, d.view, kHeaderSize);
        keepAnswer = header.type != SYNC_MSG_PRINT_LOG;
    }
    SyncMessageBuffer notice;
    notice.WriteInt32(m_browserId);
    notice.WriteString(kSyncNoticeName);
    bool answered = d.ipc->Send(notice) == 0 && WaitForPeer(d.ownEvent, timeoutMs);
    {
        Lock hold(d.lock);
        RemoveOne(d.requestingThreads, self);
    }
    if (answered && keepAnswer) {
        // Take the frame now, so that the block is free for the next request once the turn is given back.
        SyncMessage frame;
        bool read = ReadFrame(&frame);
        if (read) {
            Lock hold(d.lock);
            SyncMessage& answer = d.answers[GetCurrentThreadId()];
            answer.payload.Swap(frame.payload);
            answer.type = frame.type;
            answer.browserId = frame.browserId;
        }
    }
    EndRequest();
    return answered;
}

bool SyncChannel::TakeFrameForCaller(SyncMessage* out) {
    Impl& d = *m_impl;
    const DWORD self = GetCurrentThreadId();
    {
        Lock hold(d.lock);
        const bool channelCall = Contains(d.callingThreads, self);
        auto answer = channelCall ? d.answers.end() : d.answers.find(self);
        if (answer != d.answers.end()) {
            out->payload.Swap(answer->second.payload);
            out->type = answer->second.type;
            out->browserId = answer->second.browserId;
            d.answers.erase(answer);
            return true;
        }
        bool current = channelCall;
        if (!channelCall) {
            // A call handed on by a listener: match it with the request it was made for.
            while (!d.deferred.empty() && d.deferred.front().replyEvent != d.dispatchEvent &&
                   WaitForSingleObject(d.deferred.front().replyEvent, 0) == WAIT_OBJECT_0) {
                // That call ended without reading; its event is free again.
                HANDLE finished = d.deferred.front().replyEvent;
                d.deferred.pop_front();
                auto busy = std::find(d.busyEvents.begin(), d.busyEvents.end(), finished);
                if (busy != d.busyEvents.end()) {
                    d.busyEvents.erase(busy);
                    d.idleEvents.push_back(finished);
                } else {
                    SetEvent(finished);  // still watched by the IPC thread: give its signal back
                }
            }
            if (!d.deferred.empty()) {
                current = d.deferred.front().seq == d.pendingSeq;
                d.deferred.pop_front();
            } else if (d.dispatchThread && !d.dispatchReadTaken) {
                current = true;
                d.dispatchReadTaken = true;
            }
        }
        if (!current || !d.pendingActive || d.pendingAcked || d.pendingClaimer != Impl::kNobody) return false;
        d.pendingClaimer = (channelCall && d.inlineThread == self) ? Impl::kInlineCall : Impl::kOtherCall;
        if (channelCall && d.dispatchThread == self) d.dispatchReadTaken = true;
    }
    return ReadFrame(out);
}

bool SyncChannel::MayWriteReply() const {
    Lock hold(m_impl->lock);
    return m_impl->pendingActive && !m_impl->pendingAcked && m_impl->pendingClaimer != Impl::kNobody;
}

// --- serving the peer's requests ---------------------------------------------------------------

void SyncChannel::CallListener(int browserId, HANDLE replyEvent) {
    if (!m_listener) {
        SetEvent(replyEvent);
        return;
    }
    try {
        m_listener->OnSyncProcessMessage(browserId, this, replyEvent);
    } catch (...) {
        if (WaitForSingleObject(replyEvent, 0) != WAIT_OBJECT_0) SetEvent(replyEvent);
    }
}

void SyncChannel::ServeOffered() {
    Impl& d = *m_impl;
    const DWORD self = GetCurrentThreadId();
    HANDLE event = nullptr;
    {
        Lock hold(d.lock);
        ResetEvent(d.offerEvent);
        if (!d.pendingActive || !d.pendingOffered || d.pendingInlineTaken || d.pendingAcked ||
            d.pendingClaimer != Impl::kNobody)
            return;
        event = d.TakeEvent();
        if (!event) return;
        d.pendingInlineTaken = true;
        d.inlineThread = self;
        d.callingThreads.push_back(self);
    }
    CallListener(m_browserId, event);
    const bool done = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    {
        Lock hold(d.lock);
        RemoveOne(d.callingThreads, self);
        d.inlineThread = 0;
        (done ? d.idleEvents : d.busyEvents).push_back(event);
        if (done && d.pendingClaimer == Impl::kInlineCall && !d.pendingAcked) {
            // Under the lock, so that the IPC thread sees the acknowledgement and its event together.
            d.pendingAcked = true;
            SetEvent(GetPeerEvent());
            SetEvent(d.inlineDoneEvent);
        }
    }
    if (d.destroyed) SetEvent(d.callEndEvent);
}

void SyncChannel::HandleSyncNotice(int browserId) {
    Impl& d = *m_impl;
    const DWORD self = GetCurrentThreadId();
    HANDLE event = nullptr;
    bool offerNow = false;
    {
        Lock hold(d.lock);
        if (browserId == m_browserId && !d.destroyed && !d.pendingActive) event = d.TakeEvent();
        if (!event) {
            // Not a request on this channel's block: acknowledged without an answer.
            SetEvent(GetPeerEvent());
            return;
        }
        d.pendingActive = true;
        d.pendingOffered = false;
        d.pendingInlineTaken = false;
        d.pendingAcked = false;
        d.pendingClaimer = Impl::kNobody;
        d.pendingSeq = ++d.lastSeq;
        d.dispatchEvent = event;
        // A thread of ours waiting for the turn serves the request itself: it may be the very thread
        // the listener would hand the request to.
        offerNow = d.turnWaiters > 0;
        if (offerNow) {
            d.pendingOffered = true;
            SetEvent(d.offerEvent);
        } else {
            d.callingThreads.push_back(self);
            d.dispatchThread = self;
            d.dispatchReadTaken = false;
        }
    }
    bool done = false;
    if (!offerNow) {
        CallListener(browserId, event);
        done = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        Lock hold(d.lock);
        RemoveOne(d.callingThreads, self);
        d.dispatchThread = 0;
        if (!done && !d.dispatchReadTaken)
            d.deferred.push_back({d.pendingSeq, event});  // the listener handed the request on
        if (!done && d.pendingClaimer == Impl::kNobody) {
            d.pendingOffered = true;  // handed to another thread: a waiting requester may take it over
            SetEvent(d.offerEvent);
        }
    }
    if (d.destroyed) SetEvent(d.callEndEvent);
    bool ack = false;
    bool eventBusy = false;
    if (!done) {
        for (;;) {
            // The listener's own signal comes first: an answer given just before the end still counts.
            HANDLE waits[4] = {event, d.inlineDoneEvent, d.destroyedEvent, d.peerGoneEvent};
            DWORD count = offerNow ? 3 : 4;
            DWORD result = offerNow ? WaitForMultipleObjects(count, waits + 1, FALSE, INFINITE) + 1
                                    : WaitForMultipleObjects(count, waits, FALSE, INFINITE);
            Lock hold(d.lock);
            if (result == WAIT_OBJECT_0) {
                done = true;
                d.CallFinished(event);
                if (d.pendingClaimer == Impl::kInlineCall && !d.pendingAcked)
                    continue;  // the inline server acknowledges when it is done
                break;
            }
            break;
        }
    }
    {
        Lock hold(d.lock);
        // A listener call handed on still holds the event until it has signalled it.
        if (!offerNow && !done) {
            eventBusy = WaitForSingleObject(event, 0) != WAIT_OBJECT_0;
            if (!eventBusy) {
                d.CallFinished(event);
                done = d.pendingClaimer != Impl::kInlineCall;
            }
        }
        d.dispatchEvent = nullptr;
        if (!d.pendingAcked && done) {
            d.pendingAcked = true;
            ack = true;
        }
        d.pendingActive = false;
        if (d.pendingOffered) {
            ResetEvent(d.offerEvent);
            ResetEvent(d.inlineDoneEvent);  // an inline acknowledgement nobody waited for
        }
        (eventBusy ? d.busyEvents : d.idleEvents).push_back(event);
    }
    if (ack) SetEvent(GetPeerEvent());
}

void SyncChannel::HandleResizeNotice(int browserId, SyncMessageBuffer& message) {
    Impl& d = *m_impl;
    int32_t newSize = 0;
    if (message.ReadInt32(newSize) && browserId == m_browserId && newSize > static_cast<int32_t>(kHeaderSize) &&
        static_cast<uint32_t>(newSize) <= kMaxSize) {
        Lock hold(d.lock);
        CloseSharedMemory();
        d.size = static_cast<uint32_t>(newSize);
    }
    SetEvent(GetPeerEvent());  // acknowledged in every case
}

void SyncChannel::OnIPCMessage(const char* data, int length) {
    if (!data || length < 4) return;
    SyncMessageBuffer message;
    message.WriteBytes(data, static_cast<uint32_t>(length));
    int32_t browserId = 0;
    message.ReadInt32(browserId);
    std::string name;
    message.ReadString(name);
    if (name == kSyncNoticeName)
        HandleSyncNotice(browserId);
    else if (name == kResizeNoticeName)
        HandleResizeNotice(browserId, message);
}

void SyncChannel::OnPeerConnected() { ResetEvent(m_impl->peerGoneEvent); }

void SyncChannel::OnPeerDisconnected() { SetEvent(m_impl->peerGoneEvent); }

HANDLE SyncChannel::GetPeerEvent() {
    Impl& d = *m_impl;
    Lock hold(d.lock);
    if (!d.peerEvent) {
        wchar_t name[kNameChars];
        GetPeerEventName(name, kNameChars);
        d.peerEvent = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name);
    }
    return d.peerEvent;
}

// --- frames and the registry -----------------------------------------------------------------

bool WriteSyncMessage(SyncChannel* channel, int type, const SyncMessageBuffer& payload, DWORD timeoutMs) {
    if (!channel || payload.GetLength() >= SyncChannel::kMaxSize) return false;
    ChannelUse use(channel);
    std::vector<uint8_t> frame(kHeaderSize + payload.GetLength());
    SyncMessageHeader header{payload.GetLength(), type, channel->GetBrowserId()};
    memcpy(frame.data(), &header, kHeaderSize);
    if (payload.GetLength()) memcpy(frame.data() + kHeaderSize, payload.GetData(), payload.GetLength());
    const uint32_t length = static_cast<uint32_t>(frame.size());
    if (type == SYNC_MSG_REPLY) return channel->MayWriteReply() && channel->WriteFrame(frame.data(), length);
    if (!channel->BeginRequest(timeoutMs)) return false;
    if (channel->WriteFrame(frame.data(), length)) return true;
    channel->EndRequest();
    return false;
}

bool ReadSyncMessage(SyncChannel* channel, SyncMessage* out) {
    if (!out) return false;
    out->payload.Clear();
    if (!channel) return false;
    ChannelUse use(channel);
    return channel->TakeFrameForCaller(out);
}

namespace {

struct Registry {
    CRITICAL_SECTION lock;
    std::map<int, SyncChannel*> channels;
    Registry() { InitializeCriticalSection(&lock); }
    ~Registry() { DeleteCriticalSection(&lock); }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

SyncChannel* SyncChannelRegistry::Find(int browserId) {
    SyncChannel* channel = nullptr;
    Lookup(browserId, &channel);
    return channel;
}

bool SyncChannelRegistry::Lookup(int browserId, SyncChannel** channel) {
    Registry& r = TheRegistry();
    Lock hold(r.lock);
    auto it = r.channels.find(browserId);
    if (channel) *channel = it == r.channels.end() ? nullptr : it->second;
    return it != r.channels.end();
}

SyncChannel* SyncChannelRegistry::Add(int browserId, SyncChannel* channel) {
    Registry& r = TheRegistry();
    Lock hold(r.lock);
    return r.channels.emplace(browserId, channel).first->second;
}

bool SyncChannelRegistry::Remove(int browserId) {
    Registry& r = TheRegistry();
    Lock hold(r.lock);
    return r.channels.erase(browserId) != 0;
}

bool SyncChannelRegistry::RemoveChannel(int browserId, SyncChannel* channel) {
    Registry& r = TheRegistry();
    Lock hold(r.lock);
    auto it = r.channels.find(browserId);
    if (it == r.channels.end() || it->second != channel) return false;
    r.channels.erase(it);
    return true;
}

SyncChannel* SyncChannelRegistry::Acquire(int browserId) {
    Registry& r = TheRegistry();
    Lock hold(r.lock);
    auto it = r.channels.find(browserId);
    if (it == r.channels.end() || !it->second) return nullptr;
    it->second->AddUse();
    return it->second;
}

SyncChannel* CreateSyncChannel(int browserId, int browserPid, ISyncProcessMessageListener* listener) {
    if (SyncChannel* existing = SyncChannelRegistry::Find(browserId)) return existing;
    SyncChannel* channel = new SyncChannel(browserId, browserPid, listener);
    SyncChannel* registered = SyncChannelRegistry::Add(browserId, channel);
    if (registered != channel) channel->Destroy();  // another thread registered one first
    return registered;
}

bool DestroySyncChannel(int browserId) {
    SyncChannel* channel = SyncChannelRegistry::Acquire(browserId);
    if (!channel) return false;
    SyncChannelRegistry::RemoveChannel(browserId, channel);
    channel->Destroy();
    channel->ReleaseUse();
    return true;
}
