#include "SyncChannel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <vector>

#include "AsyncIPC.h"
#include "CriticalSectionLock.h"
#include "ObjectSecurity.h"
#include "PeerRequest.h"
#include "SyncListenerCall.h"
#include "SyncTurn.h"
#include "WaitServingSentMessages.h"

const char kSyncNoticeName[] = "cef.JsBridgeSyncMessageName";
const char kResizeNoticeName[] = "cef.JsBridgeResizeBufMessageName";

namespace {

const size_t kNameChars = 100;
const uint32_t kHeaderSize = sizeof(SyncMessageHeader);
// The exchange word of a frame while the frame is copied: no exchange's number.
const LONG kFrameBeingWritten = -1;

const wchar_t kBlockPrefix[] = L"share_memory_name_";
const wchar_t kBrowserEventPrefix[] = L"event_name_browser_";
const wchar_t kRenderEventPrefix[] = L"event_name_";
const wchar_t kStatePrefix[] = L"sync_state_name_";
const wchar_t kTurnEventPrefix[] = L"sync_turn_event_";

// "<browser pid>_<browser id>", followed by "_<key>" when the channel has a name key: the end of every name
// of the channel's objects and of its pipe endpoint.
std::string NameSuffix(int browserPid, int browserId, const std::string& key) {
    std::string suffix = std::to_string(browserPid) + "_" + std::to_string(browserId);
    if (!key.empty()) suffix += "_" + key;
    return suffix;
}

bool Contains(const std::vector<DWORD>& threads, DWORD thread) {
    return std::find(threads.begin(), threads.end(), thread) != threads.end();
}

void RemoveOne(std::vector<DWORD>& threads, DWORD thread) {
    auto it = std::find(threads.begin(), threads.end(), thread);
    if (it != threads.end()) threads.erase(it);
}

// Holds a use of a channel for the length of one call.
class ChannelCallUse {
public:
    explicit ChannelCallUse(SyncChannel* channel) : m_channel(channel) { m_channel->AddUse(); }
    ~ChannelCallUse() { m_channel->ReleaseUse(); }

private:
    SyncChannel* m_channel;
};

}  // namespace

// State of one channel; every field is guarded by lock unless noted.
struct SyncChannel::Impl {
    CRITICAL_SECTION lock;
    uint32_t size = kInitialSize;
    HANDLE mapping = nullptr;
    uint8_t* view = nullptr;
    HANDLE stateMapping = nullptr;
    SyncSharedState* state = nullptr;  // mapped once, then kept until the destructor
    AsyncIPC* ipc = nullptr;           // created with the channel's reference, released in the destructor
    HANDLE ownEvent = nullptr;         // named, auto-reset: answers and resize acknowledgements for us
    HANDLE peerEvent = nullptr;        // browser side: made with the channel; render side: opened with the
                                       // state; never closed
    HANDLE destroyedEvent = nullptr;   // manual-reset, set by Destroy
    HANDLE peerGoneEvent = nullptr;    // manual-reset, set while the pipe has no peer
    HANDLE offerEvent = nullptr;       // manual-reset, set while a peer request may be served inline
    HANDLE inlineDoneEvent = nullptr;  // auto-reset, an inline server acknowledged the peer request
    HANDLE callEndEvent = nullptr;     // auto-reset, a listener call returned
    HANDLE peerProcess = nullptr;      // the connected peer's process (SYNCHRONIZE): its end ends waits on it
    DWORD peerProcessId = 0;           // the connected peer's process id, 0 before the first
    LONG64 peerKey = 0;                // its SyncTurn::ProcessKey, 0 when its times cannot be read
    LONG64 browserKey = 0;             // render side: the browser process's key (0 when it cannot be read)
    // Process handles of earlier peers that a waiter may still wait on; closed once no waiter is left.
    std::vector<HANDLE> retiredPeerProcesses;
    int peerWaiters = 0;     // threads inside WaitOnPeer
    bool offered = false;    // offerEvent is set (it is set and reset under the lock only)
    volatile LONG uses = 1;  // interlocked; the owner's use is dropped by Destroy
    bool destroyed = false;
    bool refused = false;      // an object of the channel was made by somebody else
    bool createBlock = false;  // the next open of the block makes it (browser side at first, a side that grew it)
    // Threads of this process inside a request, from its start until its wait for the answer returned (or
    // it failed). They serve sent messages meanwhile; a request started from such a message is refused (one
    // request at a time).
    std::vector<DWORD> requestingThreads;
    std::vector<DWORD> timedOutThreads;  // threads whose last request was given up at its bound

    // Set once (browser side: by the constructor; render side: when the state is opened), then only read.
    std::unique_ptr<SyncTurn> turn;
    DWORD turnThread = 0;  // thread of this process holding the turn
    int turnWaiters = 0;
    // The request of the turn's holder: its deadline and the type it wrote (what the shared block says of it
    // may have been changed by the peer), whether its notice is out (the peer may write and grow the block).
    SyncDeadline requestDeadline;
    int requestType = -1;
    LONG requestExchange = 0;  // its exchange's number
    bool notified = false;
    bool awaitingPeer = false;  // the holder waits for the peer's answer (the peer may grow the block for it)

    SyncChannelTestHooks hooks;  // not guarded: set by the constructor

    PeerRequest peerRequest;            // the IPC thread handles one notice at a time
    LONG servedExchange = 0;            // the exchange of the peer's request being served, 0 when none
    LONG lastServed = 0;                // the last exchange of the peer this side took up (or ended unread)
    std::vector<DWORD> callingThreads;  // threads inside a listener call made by the channel

    std::map<DWORD, SyncMessage> answers;  // frames NotifyAndWait took, by requester thread
};

SyncChannel::SyncChannel(int browserId, int browserPid, ISyncProcessMessageListener* listener,
                         const std::string& nameKey, const SyncChannelTestHooks& hooks)
    : m_impl(new Impl),
      m_browserId(browserId),
      m_browserPid(browserPid),
      m_browserSide(static_cast<DWORD>(browserPid) == GetCurrentProcessId()),
      m_listener(listener),
      m_nameKey(nameKey) {
    Impl& d = *m_impl;
    InitializeCriticalSection(&d.lock);
    d.hooks = hooks;
    d.destroyedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d.peerGoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d.offerEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d.inlineDoneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    d.callEndEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_browserSide) {
        // The only process besides this one that may hold the turn.
        HANDLE browser = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(browserPid));
        if (browser) {
            d.browserKey = SyncTurn::ProcessKey(static_cast<DWORD>(browserPid), browser);
            CloseHandle(browser);
        }
    }
    const bool usable = m_browserSide ? CreateObjects() : (OpenState(), true);
    char endpoint[kNameChars];
    GetEndpointName(endpoint, kNameChars);
    // A keyed channel admits on its pipe only the process it expects: the render side knows the browser
    // process; the browser side learns its render process from SetPeerProcess.
    const bool checkPeer = !m_nameKey.empty();
    const int expectedPeer = m_browserSide ? 0 : m_browserPid;
    // A refused channel opens no pipe: every send fails at once.
    d.ipc = new AsyncIPC(browserId, browserPid, this, usable ? endpoint : "", checkPeer, expectedPeer,
                         AsyncIPC::ConnectWaitObserver(), hooks.peerAdmitted);  // holds the channel's reference
}

void SyncChannel::FormatObjectName(wchar_t* out, size_t count, const wchar_t* prefix) const {
    if (count == 0) return;
    swprintf(out, count, L"%ls%hs", prefix, NameSuffix(m_browserPid, m_browserId, m_nameKey).c_str());
}

// Browser side, at construction: every named object is made here, exclusively.
bool SyncChannel::CreateObjects() {
    Impl& d = *m_impl;
    d.ownEvent = MakeEvent(kBrowserEventPrefix);
    if (!d.refused) d.peerEvent = MakeEvent(kRenderEventPrefix);
    HANDLE turnEvent = d.refused ? nullptr : MakeEvent(kTurnEventPrefix);
    if (!d.refused) d.stateMapping = MakeMapping(kStatePrefix, sizeof(SyncSharedState), true);
    if (d.stateMapping)
        d.state = static_cast<SyncSharedState*>(
            MapViewOfFile(d.stateMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SyncSharedState)));
    if (d.refused || !d.ownEvent || !d.peerEvent || !turnEvent || !d.state) {
        if (turnEvent) CloseHandle(turnEvent);
        return false;
    }
    d.turn.reset(new SyncTurn(turnEvent, d.offerEvent, d.destroyedEvent, [this] { ServeOffered(); }));
    d.createBlock = true;
    OpenSharedMemory();  // the block too, so that nobody else can make it first
    return !d.refused;
}

// Browser side: a new event of that name, or none (the channel is refused) when one exists already.
HANDLE SyncChannel::MakeEvent(const wchar_t* prefix) {
    wchar_t name[kNameChars];
    FormatObjectName(name, kNameChars, prefix);
    SetLastError(ERROR_SUCCESS);
    HANDLE event = CreateEventW(CurrentUserOnlyAttributes(), FALSE, FALSE, name);
    if (event && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(event);
        Refuse(name);
        return nullptr;
    }
    return event;
}

// A page-file section of that name: made (exclusive: one that exists already is not used) or opened.
HANDLE SyncChannel::MakeMapping(const wchar_t* prefix, uint32_t size, bool create) {
    wchar_t name[kNameChars];
    FormatObjectName(name, kNameChars, prefix);
    if (!create) {
        HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name);
        // The browser side makes its block itself when there is none (the peer dropped it and did not grow it).
        if (mapping || !m_browserSide || GetLastError() != ERROR_FILE_NOT_FOUND) return mapping;
    }
    SetLastError(ERROR_SUCCESS);
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, CurrentUserOnlyAttributes(), PAGE_READWRITE, 0, size, name);
    if (mapping && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mapping);
        if (m_browserSide) Refuse(name);
        return nullptr;
    }
    return mapping;
}

void SyncChannel::Refuse(const wchar_t* objectName) {
    Impl& d = *m_impl;
    {
        CriticalSectionLock hold(d.lock);
        if (d.refused) return;
        d.refused = true;
    }
    SetEvent(d.destroyedEvent);  // ends every wait of a request on this channel
    wchar_t text[256];
    swprintf(
        text, 256,
        L"SyncChannel::Refuse: %ls was made by another process before this one; the channel of browser %d is refused\n",
        objectName, m_browserId);
    OutputDebugStringW(text);
}

void SyncChannel::SetPeerProcess(int processId) { m_impl->ipc->SetExpectedPeer(processId); }

SyncChannel::~SyncChannel() {
    Impl& d = *m_impl;
    d.ipc->Release();
    CloseSharedMemory();
    if (d.state) UnmapViewOfFile(const_cast<SyncSharedState*>(d.state));
    if (d.stateMapping) CloseHandle(d.stateMapping);
    d.turn.reset();
    for (HANDLE handle : {d.ownEvent, d.destroyedEvent, d.peerGoneEvent, d.offerEvent, d.inlineDoneEvent,
                          d.callEndEvent, d.peerProcess})
        if (handle) CloseHandle(handle);
    for (HANDLE process : d.retiredPeerProcesses) CloseHandle(process);
    // The peer event stays open: a listener that handed a request to another thread may signal it after
    // the channel is gone.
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
        CriticalSectionLock hold(d.lock);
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
            CriticalSectionLock hold(d.lock);
            for (DWORD thread : d.callingThreads)
                if (thread != self) ++others;
        }
        if (others == 0) break;
        WaitServingSentMessages(1, &d.callEndEvent, 100);
    }
    ReleaseUse();
}

uint32_t SyncChannel::GetSize() const {
    CriticalSectionLock hold(m_impl->lock);
    return m_impl->size;
}

void SyncChannel::GetEndpointName(char* out, size_t count) const {
    if (count == 0) return;
    snprintf(out, count, "channel_name_%s", NameSuffix(m_browserPid, m_browserId, m_nameKey).c_str());
}

// --- the block -------------------------------------------------------------------------------

bool SyncChannel::OpenSharedMemory() {
    Impl& d = *m_impl;
    CriticalSectionLock hold(d.lock);
    if (d.view) CloseSharedMemory();
    if (d.refused || !OpenState()) return false;
    {
        // A side created after a growth learns the block's real size here.
        LONG shared = d.state->blockSize;
        if (shared > static_cast<LONG>(d.size) && static_cast<uint32_t>(shared) <= kMaxSize)
            d.size = static_cast<uint32_t>(shared);
    }
    d.mapping = MakeMapping(kBlockPrefix, d.size, d.createBlock);
    if (!d.mapping) return false;
    d.createBlock = false;
    d.view = static_cast<uint8_t*>(MapViewOfFile(d.mapping, FILE_MAP_ALL_ACCESS, 0, 0, d.size));
    if (!d.view) {
        CloseHandle(d.mapping);
        d.mapping = nullptr;
        return false;
    }
    return true;
}

bool SyncChannel::OpenState() {
    Impl& d = *m_impl;
    CriticalSectionLock hold(d.lock);
    if (d.state || m_browserSide) return d.state != nullptr && !d.refused;
    // Render side: everything the browser side made, or nothing yet.
    wchar_t name[kNameChars];
    HANDLE events[3] = {};
    const wchar_t* prefixes[3] = {kRenderEventPrefix, kBrowserEventPrefix, kTurnEventPrefix};
    bool all = true;
    for (int i = 0; i < 3 && all; ++i) {
        FormatObjectName(name, kNameChars, prefixes[i]);
        events[i] = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name);
        all = events[i] != nullptr;
    }
    HANDLE mapping = all ? MakeMapping(kStatePrefix, sizeof(SyncSharedState), false) : nullptr;
    SyncSharedState* state =
        mapping
            ? static_cast<SyncSharedState*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SyncSharedState)))
            : nullptr;
    if (!state) {
        for (HANDLE event : events)
            if (event) CloseHandle(event);
        if (mapping) CloseHandle(mapping);
        return false;
    }
    d.ownEvent = events[0];
    d.peerEvent = events[1];
    d.turn.reset(new SyncTurn(events[2], d.offerEvent, d.destroyedEvent, [this] { ServeOffered(); }));
    d.turn->SetPeerKey(d.browserKey);
    d.stateMapping = mapping;
    d.state = state;
    // No requester of this process waits yet; a count left by a render process that ended while waiting
    // would make the browser side yield for nothing.
    InterlockedExchange(&d.state->waiting[1], 0);
    InterlockedExchange(&d.state->answering[1], 0);
    return true;
}

void SyncChannel::CloseSharedMemory() {
    Impl& d = *m_impl;
    CriticalSectionLock hold(d.lock);
    if (d.view) UnmapViewOfFile(d.view);
    if (d.mapping) CloseHandle(d.mapping);
    d.view = nullptr;
    d.mapping = nullptr;
}

SyncChannel::PeerWait SyncChannel::WaitOnPeer(HANDLE event, const SyncDeadline& deadline) {
    Impl& d = *m_impl;
    // The peer's end is seen from its process handle too: the pipe reports it on the IPC thread, which may
    // be the very thread waiting here. The handle stays open while this thread waits on it (a new peer's
    // connection retires it rather than closing it).
    HANDLE process = nullptr;
    {
        CriticalSectionLock hold(d.lock);
        process = d.peerProcess;
        ++d.peerWaiters;
    }
    // Without an event of its own the wait watches only the channel's and the peer's end.
    HANDLE waits[4] = {event, d.destroyedEvent, d.peerGoneEvent, process};
    const DWORD first = event ? 0 : 1;
    const DWORD count = (process ? 4 : 3) - first;
    DWORD result = WaitServingSentMessages(count, waits + first, deadline.RemainingMs());
    if (result < WAIT_OBJECT_0 + count) result += first;
    {
        CriticalSectionLock hold(d.lock);
        if (--d.peerWaiters == 0) {
            for (HANDLE retired : d.retiredPeerProcesses) CloseHandle(retired);
            d.retiredPeerProcesses.clear();
        }
    }
    switch (result) {
        case WAIT_OBJECT_0:
            return PeerWait::kSignalled;
        case WAIT_TIMEOUT:
            return PeerWait::kTimedOut;
        case WAIT_OBJECT_0 + 2:
        case WAIT_OBJECT_0 + 3:
            return PeerWait::kPeerGone;
        default:
            return PeerWait::kEnded;
    }
}

bool SyncChannel::WaitForPeer(LONG exchange, const SyncDeadline& deadline) {
    Impl& d = *m_impl;
    if (!d.state) return false;
    for (;;) {
        const PeerWait result = WaitOnPeer(d.ownEvent, deadline);
        if (result == PeerWait::kSignalled) {
            if (d.state->ended[m_browserSide ? 0 : 1] == exchange) return true;
            // The end of another exchange: one this side gave up, or one of an earlier peer. Dropped.
            continue;
        }
        if (result == PeerWait::kTimedOut) {
            CriticalSectionLock hold(d.lock);
            NoteTimedOutLocked();
        }
        return false;
    }
}

void SyncChannel::AcknowledgePeer(LONG exchange) {
    Impl& d = *m_impl;
    CriticalSectionLock hold(d.lock);
    HANDLE peer = GetPeerEvent();
    if (!peer || !d.state) return;
    InterlockedExchange(&d.state->ended[m_browserSide ? 1 : 0], exchange);
    SetEvent(peer);
}

void SyncChannel::NoteTimedOutLocked() {
    const DWORD self = GetCurrentThreadId();
    if (!Contains(m_impl->timedOutThreads, self)) m_impl->timedOutThreads.push_back(self);
}

bool SyncChannel::LastRequestTimedOut() const {
    Impl& d = *m_impl;
    CriticalSectionLock hold(d.lock);
    return Contains(d.timedOutThreads, GetCurrentThreadId());
}

bool SyncChannel::GrowBlock(uint32_t newSize, LONG exchange, const SyncDeadline& deadline) {
    Impl& d = *m_impl;
    // Grow: both sides drop the block, and it is created anew at the new size. The peer acknowledges in the
    // name of the exchange under way.
    SyncMessageBuffer notice;
    notice.WriteInt32(m_browserId);
    notice.WriteString(kResizeNoticeName);
    notice.WriteInt32(static_cast<int32_t>(newSize));
    if (d.ipc->Send(notice, deadline.RemainingMs()) != 0) return false;
    if (!WaitForPeer(exchange, deadline)) return false;
    CriticalSectionLock hold(d.lock);
    d.size = newSize;
    if (d.state) InterlockedExchange(&d.state->blockSize, static_cast<LONG>(d.size));
    d.createBlock = true;  // made anew by this side, exclusively
    return OpenSharedMemory();
}

bool SyncChannel::WriteFrame(const void* frame, uint32_t length, const SyncDeadline& deadline) {
    Impl& d = *m_impl;
    if (!frame || length < kHeaderSize || length >= kMaxSize) return false;
    int32_t type = 0;
    memcpy(&type, static_cast<const uint8_t*>(frame) + offsetof(SyncMessageHeader, type), sizeof(type));
    const bool answer = type == SYNC_MSG_REPLY;
    LONG exchange = 0;
    {
        // An answer belongs to the peer's request being served, a request to the exchange of the turn this
        // thread holds.
        CriticalSectionLock hold(d.lock);
        if (answer)
            exchange = d.servedExchange;
        else if (d.turnThread == GetCurrentThreadId())
            exchange = d.requestExchange;
    }
    if (exchange == 0) return false;
    bool grown = false;
    for (;;) {
        bool grow = false;
        {
            CriticalSectionLock hold(d.lock);
            if (!d.view && !OpenSharedMemory()) return false;
            grow = length + 1 > d.size;
            if (grow) CloseSharedMemory();
        }
        if (grow) {
            if (!GrowBlock(length + 1, exchange, deadline)) return false;
            grown = true;
        }
        if (d.hooks.beforeFrameCopy) d.hooks.beforeFrameCopy();
        bool peerCopying = false;
        {
            // The size is checked again in the hold that copies: the view may have been dropped and re-opened
            // smaller meanwhile (a resize notice of the peer).
            CriticalSectionLock hold(d.lock);
            if (d.destroyed || (!d.view && !OpenSharedMemory())) return false;
            if (length + 1 <= d.size) {
                if (answer) return CopyAnswerLocked(frame, length, exchange, grown);
                if (CopyRequestLocked(frame, length, exchange)) return true;
                peerCopying = true;
            }
        }
        if (deadline.Passed()) return false;
        if (peerCopying) {
            if (d.hooks.requestWaitsForAnswerCopy) d.hooks.requestWaitsForAnswerCopy();
            // A copy in the peer is over at once unless the peer stopped or lies in its mark: this waits a
            // moment at a time, serving sent messages, and gives up with the peer's or the channel's end.
            const PeerWait waited = WaitOnPeer(nullptr, deadline.Earlier(SyncDeadline::After(kAnswerCopyPollMs)));
            if (waited == PeerWait::kPeerGone || waited == PeerWait::kEnded) return false;
        }
    }
}

volatile LONG* SyncChannel::BlockExchangeLocked() const {
    return reinterpret_cast<volatile LONG*>(m_impl->view + offsetof(SyncMessageHeader, exchange));
}

void SyncChannel::CopyFrameLocked(const void* frame, uint32_t length, LONG exchange) {
    Impl& d = *m_impl;
    volatile LONG* number = BlockExchangeLocked();
    // The frame names no exchange while it is copied, and its own once it is whole.
    InterlockedExchange(number, kFrameBeingWritten);
    memcpy(d.view, frame, offsetof(SyncMessageHeader, exchange));
    memcpy(d.view + kHeaderSize, static_cast<const uint8_t*>(frame) + kHeaderSize, length - kHeaderSize);
    InterlockedExchange(number, exchange);
}

bool SyncChannel::CopyRequestLocked(const void* frame, uint32_t length, LONG exchange) {
    Impl& d = *m_impl;
    // First the mark, then the look at the peer's copy (the peer marks its copy, then looks at the block): one
    // of the two sees the other, so an answer to a request this side gave up never goes over this one.
    InterlockedExchange(BlockExchangeLocked(), kFrameBeingWritten);
    if (d.state && d.state->answering[m_browserSide ? 1 : 0] != 0) return false;
    CopyFrameLocked(frame, length, exchange);
    return true;
}

bool SyncChannel::CopyAnswerLocked(const void* frame, uint32_t length, LONG exchange, bool grown) {
    Impl& d = *m_impl;
    if (!d.state) return false;
    volatile LONG* copying = &d.state->answering[m_browserSide ? 0 : 1];
    InterlockedExchange(copying, exchange);
    // Only over the request it answers, or into the block this write made anew before anybody else wrote
    // there: once the peer gave that request up, the block may hold its next one.
    const LONG found = *BlockExchangeLocked();
    const bool over = found == exchange || (grown && found == 0);
    if (over && d.hooks.beforeAnswerCopy) d.hooks.beforeAnswerCopy();
    if (over) CopyFrameLocked(frame, length, exchange);
    InterlockedExchange(copying, 0);
    return over;
}

bool SyncChannel::ReadFrame(SyncMessage* out) {
    Impl& d = *m_impl;
    out->payload.Clear();
    CriticalSectionLock hold(d.lock);
    if (!d.view && !OpenSharedMemory()) return false;
    if (d.size < kHeaderSize) return false;
    SyncMessageHeader header;
    memcpy(&header, d.view, kHeaderSize);
    out->type = header.type;
    out->browserId = header.browserId;
    out->exchange = header.exchange;
    uint32_t count = std::min(header.payloadLength, d.size - kHeaderSize);
    out->payload.WriteBytes(d.view + kHeaderSize, count);
    return true;
}

// --- requests --------------------------------------------------------------------------------

bool SyncChannel::BeginRequest(int type, const SyncDeadline& deadline) {
    Impl& d = *m_impl;
    const DWORD self = GetCurrentThreadId();
    {
        CriticalSectionLock hold(d.lock);
        RemoveOne(d.timedOutThreads, self);
        if (d.destroyed || d.refused) return false;
        // One request per thread: a message sent to this thread while it waits inside a request (for the
        // turn, a growth of the block or its answer) must not start another one.
        if (Contains(d.requestingThreads, self) || d.turnThread == self) return false;
        // A request made while serving the peer's request could never be answered.
        if (Contains(d.callingThreads, self)) return false;
        d.answers.erase(self);  // an answer its requester never read
        ++d.turnWaiters;
        d.requestingThreads.push_back(self);
    }
    // A render side made before its browser side finds the objects once the browser side's pipe end connects
    // (it is opened after them).
    bool attached =
        OpenState() ||
        (!m_browserSide && d.ipc->WaitConnected(std::min<DWORD>(deadline.RemainingMs(), AsyncIPC::kConnectTimeoutMs)) &&
         OpenState());
    bool taken = attached && d.turn->Take(d.state, m_browserSide ? 0 : 1, deadline);
    if (taken && d.hooks.afterTurnTaken) d.hooks.afterTurnTaken();
    {
        CriticalSectionLock hold(d.lock);
        --d.turnWaiters;
        if (taken && d.destroyed) {
            d.turn->GiveBack(d.state);
            taken = false;
        }
        if (taken) {
            d.turnThread = self;
            d.requestDeadline = deadline;
            d.requestType = type;
            d.notified = false;
            LONG exchange = InterlockedIncrement(&d.state->exchange);
            while (exchange == 0 || exchange == kFrameBeingWritten) exchange = InterlockedIncrement(&d.state->exchange);
            d.requestExchange = exchange;
        } else {
            RemoveOne(d.requestingThreads, self);
            if (deadline.Passed()) NoteTimedOutLocked();  // the turn stayed with another past the bound
        }
    }
    // A peer request offered while this thread still counted as waiting is its to serve: the IPC thread
    // waits for it, and the frame written next would overwrite it.
    ServeOfferLeftBehind();
    return taken;
}

void SyncChannel::ServeOfferLeftBehind() {
    Impl& d = *m_impl;
    {
        CriticalSectionLock hold(d.lock);
        if (d.turnWaiters > 0 || !d.offered) return;
    }
    ServeOffered();
}

void SyncChannel::EndRequest() {
    Impl& d = *m_impl;
    const DWORD self = GetCurrentThreadId();
    {
        CriticalSectionLock hold(d.lock);
        if (d.turnThread != self) return;
        d.turnThread = 0;
        d.notified = false;
        d.awaitingPeer = false;
        RemoveOne(d.requestingThreads, self);
    }
    d.turn->GiveBack(d.state);
}

bool SyncChannel::NotifyAndWait(DWORD timeoutMs) {
    Impl& d = *m_impl;
    if (d.hooks.beforeNotice) d.hooks.beforeNotice();
    ChannelCallUse use(this);
    const DWORD self = GetCurrentThreadId();
    SyncDeadline deadline;
    int type = -1;
    LONG exchange = 0;
    {
        CriticalSectionLock hold(d.lock);
        if (d.turnThread != self || d.notified)
            return false;  // no request was written by this thread, or it already waits for its answer
        d.notified = true;
        deadline = d.requestDeadline.Earlier(SyncDeadline::After(timeoutMs));
        type = d.requestType;
        exchange = d.requestExchange;
    }
    // A log line is never answered and its requester reads nothing back: keep no frame for it, or the
    // thread's next read (perhaps as a server) would take it. Decided from what this side wrote: the block's
    // header is the peer's to change.
    const bool keepAnswer = type != SYNC_MSG_PRINT_LOG;
    SyncMessageBuffer notice;
    notice.WriteInt32(m_browserId);
    notice.WriteString(kSyncNoticeName);
    {
        CriticalSectionLock hold(d.lock);
        d.awaitingPeer = true;  // from here the peer may grow the block for its answer
    }
    bool answered = d.ipc->Send(notice, deadline.RemainingMs()) == 0 && WaitForPeer(exchange, deadline);
    {
        CriticalSectionLock hold(d.lock);
        d.awaitingPeer = false;
    }
    if (answered && keepAnswer) {
        // Take the frame now, so that the block is free for the next request once the turn is given back.
        SyncMessage frame;
        bool read = ReadFrame(&frame);
        // Only an answer naming this request is its answer.
        if (read && frame.type == SYNC_MSG_REPLY && frame.exchange != exchange) frame.type = -1;
        if (read) {
            CriticalSectionLock hold(d.lock);
            SyncMessage& answer = d.answers[self];
            answer.payload.Swap(frame.payload);
            answer.type = frame.type;
            answer.browserId = frame.browserId;
            answer.exchange = frame.exchange;
        }
    }
    EndRequest();
    return answered;
}

bool SyncChannel::TakeFrameForCaller(SyncMessage* out) {
    Impl& d = *m_impl;
    const DWORD self = GetCurrentThreadId();
    LONG exchange = 0;
    {
        CriticalSectionLock hold(d.lock);
        const bool channelCall = Contains(d.callingThreads, self);
        auto answer = channelCall ? d.answers.end() : d.answers.find(self);
        if (answer != d.answers.end()) {
            out->payload.Swap(answer->second.payload);
            out->type = answer->second.type;
            out->browserId = answer->second.browserId;
            out->exchange = answer->second.exchange;
            d.answers.erase(answer);
            return true;
        }
        if (!d.peerRequest.Claim(self, channelCall)) return false;
        exchange = d.servedExchange;
    }
    // The request of another exchange (a hostile peer rewrote the block) is no request.
    if (ReadFrame(out) && out->exchange == exchange) return true;
    out->payload.Clear();
    return false;
}

bool SyncChannel::MayWriteReply() const {
    CriticalSectionLock hold(m_impl->lock);
    return m_impl->peerRequest.MayAnswer();
}

// --- serving the peer's requests ---------------------------------------------------------------

bool SyncChannel::CallListener(int browserId, HANDLE replyEvent) {
    if (!m_listener) return true;
    SyncListenerCall call(replyEvent);
    try {
        m_listener->OnSyncProcessMessage(browserId, this, replyEvent);
    } catch (...) {
        // A listener that throws is done with the request; a signal it gave before is consumed here.
        if (!call.Served()) WaitForSingleObject(replyEvent, 0);
        call.MarkServed();
    }
    // Served on this thread (the call's flag), else signalled by now from another thread (the look consumes
    // the signal), else still served elsewhere.
    return call.Served() || WaitForSingleObject(replyEvent, 0) == WAIT_OBJECT_0;
}

void SyncChannel::ServeOffered() {
    Impl& d = *m_impl;
    const DWORD self = GetCurrentThreadId();
    HANDLE event = nullptr;
    {
        CriticalSectionLock hold(d.lock);
        SetOfferLocked(false);
        event = d.peerRequest.StartInline(self);
        if (!event) return;
        d.callingThreads.push_back(self);
    }
    const bool done = CallListener(m_browserId, event);
    {
        CriticalSectionLock hold(d.lock);
        RemoveOne(d.callingThreads, self);
        if (d.peerRequest.EndInline(event, done)) {
            // Under the lock, so that the IPC thread sees the acknowledgement and its event together.
            AcknowledgePeer(d.servedExchange);
            SetEvent(d.inlineDoneEvent);
        }
    }
    if (d.destroyed) SetEvent(d.callEndEvent);
}

void SyncChannel::SetOfferLocked(bool offered) {
    Impl& d = *m_impl;
    if (d.offered == offered) return;
    d.offered = offered;
    if (offered)
        SetEvent(d.offerEvent);
    else
        ResetEvent(d.offerEvent);
}

void SyncChannel::HandleSyncNotice(int browserId) {
    Impl& d = *m_impl;
    bool offerNow = false;
    LONG exchange = 0;
    HANDLE event = StartServing(browserId, &offerNow, &exchange);
    if (!event) return;
    bool offered = offerNow;
    if (offerNow && d.hooks.requestOffered) d.hooks.requestOffered();
    bool done = !offerNow && Dispatch(browserId, event, &offered);
    if (d.destroyed) SetEvent(d.callEndEvent);
    if (!done) done = WaitUntilServed(event, offerNow);
    if (FinishServing(event, done, !offerNow, offered)) AcknowledgePeer(exchange);
}

LONG SyncChannel::FrameInBlockLocked(bool* request) {
    Impl& d = *m_impl;
    *request = false;
    if (!d.view && !OpenSharedMemory()) return 0;
    SyncMessageHeader header;
    memcpy(&header, d.view, kHeaderSize);
    *request = header.type >= SYNC_MSG_REQUIRE && header.type <= SYNC_MSG_GET_SELECTION_TEXT;
    return header.exchange;
}

HANDLE SyncChannel::StartServing(int browserId, bool* offerNow, LONG* exchange) {
    Impl& d = *m_impl;
    CriticalSectionLock hold(d.lock);
    HANDLE event = nullptr;
    LONG framed = 0;
    if (browserId == m_browserId && !d.destroyed && !d.refused && d.peerRequest.IsIdle()) {
        bool request = false;
        framed = FrameInBlockLocked(&request);
        if (request && framed != 0 && framed != kFrameBeingWritten && framed != d.lastServed) {
            *exchange = framed;
            event = d.peerRequest.TakeReplyEvent();
        }
    }
    if (!event) {
        // Not a new request of this channel's peer. A notice that comes again for the exchange taken up last (or
        // while a frame is being written, whose own notice follows) is dropped; otherwise (the notice names
        // another browser, or the request's frame is gone) the exchange under way ends without an answer.
        const bool again = (d.lastServed != 0 && framed == d.lastServed) || framed == kFrameBeingWritten;
        if (!again) {
            const LONG current = d.state ? d.state->exchange : 0;
            if (current != 0) d.lastServed = current;
            AcknowledgePeer(current);
        }
        return nullptr;
    }
    d.servedExchange = *exchange;
    d.lastServed = *exchange;
    // A thread of ours waiting for the turn serves the request itself: it may be the very thread
    // the listener would hand the request to.
    *offerNow = d.turnWaiters > 0;
    const DWORD self = GetCurrentThreadId();
    d.peerRequest.Start(event, *offerNow, self, static_cast<uint32_t>(*exchange));
    if (*offerNow)
        SetOfferLocked(true);
    else
        d.callingThreads.push_back(self);
    return event;
}

bool SyncChannel::Dispatch(int browserId, HANDLE replyEvent, bool* offered) {
    Impl& d = *m_impl;
    const bool done = CallListener(browserId, replyEvent);
    CriticalSectionLock hold(d.lock);
    RemoveOne(d.callingThreads, GetCurrentThreadId());
    if (d.peerRequest.EndDispatch(replyEvent, done)) {
        *offered = true;  // handed to another thread: a waiting requester may take it over
        SetOfferLocked(true);
    }
    return done;
}

bool SyncChannel::WaitUntilServed(HANDLE replyEvent, bool offerNow) {
    Impl& d = *m_impl;
    bool done = false;
    for (;;) {
        // The listener's own signal comes first: an answer given just before the end still counts.
        HANDLE waits[4] = {replyEvent, d.inlineDoneEvent, d.destroyedEvent, d.peerGoneEvent};
        DWORD count = offerNow ? 3 : 4;
        DWORD result = offerNow ? WaitForMultipleObjects(count, waits + 1, FALSE, INFINITE) + 1
                                : WaitForMultipleObjects(count, waits, FALSE, INFINITE);
        CriticalSectionLock hold(d.lock);
        if (result != WAIT_OBJECT_0) return done;
        done = true;
        d.peerRequest.CallFinished(replyEvent);
        if (!d.peerRequest.AwaitsInlineAcknowledgement()) return done;  // else the inline server acknowledges
    }
}

bool SyncChannel::FinishServing(HANDLE replyEvent, bool done, bool dispatched, bool offered) {
    Impl& d = *m_impl;
    CriticalSectionLock hold(d.lock);
    const bool tellPeer = d.peerRequest.Finish(replyEvent, done, dispatched);
    d.servedExchange = 0;
    if (offered) {
        SetOfferLocked(false);
        ResetEvent(d.inlineDoneEvent);  // an inline acknowledgement nobody waited for
    }
    return tellPeer;
}

void SyncChannel::HandleResizeNotice(int browserId, SyncMessageBuffer& message) {
    Impl& d = *m_impl;
    int32_t newSize = 0;
    if (message.ReadInt32(newSize) && browserId == m_browserId && newSize > static_cast<int32_t>(kHeaderSize) &&
        static_cast<uint32_t>(newSize) <= kMaxSize) {
        CriticalSectionLock hold(d.lock);
        // While a thread of ours holds the turn, the peer writes nothing before that request's notice is out:
        // a resize then is ignored.
        const bool peerMayWrite = d.turnThread == 0 || d.awaitingPeer;
        if (peerMayWrite) {
            CloseSharedMemory();
            d.size = static_cast<uint32_t>(newSize);
        }
    }
    // Acknowledged in every case, in the name of the exchange under way (the growth belongs to it).
    CriticalSectionLock hold(d.lock);
    if (OpenState()) AcknowledgePeer(d.state->exchange);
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

void SyncChannel::OnPeerConnected(int peerProcessId) {
    Impl& d = *m_impl;
    const DWORD id = peerProcessId > 0 ? static_cast<DWORD>(peerProcessId) : 0;
    HANDLE process = nullptr;
    LONG64 key = 0;
    if (id != 0 && id != GetCurrentProcessId()) {
        process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (process)
            key = SyncTurn::ProcessKey(id, process);
        else
            process = OpenProcess(SYNCHRONIZE, FALSE, id);
    }
    CriticalSectionLock hold(d.lock);
    d.peerProcessId = id;
    d.peerKey = key;
    if (m_browserSide && d.turn) d.turn->SetPeerKey(key);  // the render side's peer is the browser process
    if (d.peerProcess) {
        if (d.peerWaiters > 0)
            d.retiredPeerProcesses.push_back(d.peerProcess);  // a waiter still waits on it
        else
            CloseHandle(d.peerProcess);
    }
    d.peerProcess = process;
    ResetEvent(d.peerGoneEvent);
}

void SyncChannel::OnPeerDisconnected() {
    Impl& d = *m_impl;
    {
        // Until the next peer is admitted, a live owner of the turn may be that peer, which can take the turn
        // before this side learns of it.
        CriticalSectionLock hold(d.lock);
        if (m_browserSide && d.turn) d.turn->SetPeerKey(0);
    }
    SetEvent(d.peerGoneEvent);
}

HANDLE SyncChannel::GetPeerEvent() {
    Impl& d = *m_impl;
    CriticalSectionLock hold(d.lock);
    if (!d.peerEvent) OpenState();  // render side: the browser side made it
    return d.peerEvent;
}

// --- frames --------------------------------------------------------------------------------

bool WriteSyncMessage(SyncChannel* channel, int type, const SyncMessageBuffer& payload, DWORD timeoutMs) {
    if (!channel || payload.GetLength() >= SyncChannel::kMaxSize) return false;
    ChannelCallUse use(channel);
    std::vector<uint8_t> frame(kHeaderSize + payload.GetLength());
    SyncMessageHeader header{payload.GetLength(), type, channel->GetBrowserId(), 0};  // the channel stamps the exchange
    memcpy(frame.data(), &header, kHeaderSize);
    if (payload.GetLength()) memcpy(frame.data() + kHeaderSize, payload.GetData(), payload.GetLength());
    const uint32_t length = static_cast<uint32_t>(frame.size());
    if (type == SYNC_MSG_REPLY)
        return channel->MayWriteReply() &&
               channel->WriteFrame(frame.data(), length, SyncDeadline::After(SyncChannel::kReplyWaitMs));
    const SyncDeadline deadline = SyncDeadline::After(timeoutMs);
    if (!channel->BeginRequest(type, deadline)) return false;
    if (channel->WriteFrame(frame.data(), length, deadline)) return true;
    channel->EndRequest();
    return false;
}

bool ReadSyncMessage(SyncChannel* channel, SyncMessage* out) {
    if (!out) return false;
    out->payload.Clear();
    if (!channel) return false;
    ChannelCallUse use(channel);
    return channel->TakeFrameForCaller(out);
}
