#include "AsyncIPC.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "CriticalSectionLock.h"
#include "runtime_support/ModuleFolder.h"
#include "SyncChannel.h"
#include "WaitServingSentMessages.h"

namespace {}  // namespace

// One message for the library's write: kept by its sender while it waits and by the queue or the writing thread,
// so that a sender that gave up leaves it behind safely.
struct AsyncIPC::Outgoing {
    explicit Outgoing(const SyncMessageBuffer& message)
        : bytes(reinterpret_cast<const char*>(message.GetData()),
                reinterpret_cast<const char*>(message.GetData()) + message.GetLength()) {}
    Outgoing(const Outgoing&) = delete;
    Outgoing& operator=(const Outgoing&) = delete;

    std::vector<char> bytes;
    bool written = false;           // guarded by m_endpointLock: the library's write returned with result
    int result = IPC::kSendFailed;  // guarded by m_endpointLock
};

// The listener of one endpoint: hands the library's callbacks to its AsyncIPC while that endpoint is the current
// one and drops those of an endpoint that was replaced or dropped (its close may still be under way). Called on
// the library's thread. Kept by its endpoint until that is closed (Unref) and by the library around each callback;
// the library's references keep the AsyncIPC alive too, as they would if it were the listener itself.
class AsyncIPC::EndpointLink final : public IPC::IListener {
public:
    explicit EndpointLink(AsyncIPC* owner) : m_owner(owner), m_refCount(1) {}

    void AddRef() override {
        InterlockedIncrement(&m_refCount);
        m_owner->AddRef();
    }
    void Release() override {
        AsyncIPC* owner = m_owner;
        Unref();
        owner->Release();
    }
    // Drops the endpoint's reference (or one of the library's, through Release).
    void Unref() {
        if (InterlockedDecrement(&m_refCount) == 0) delete this;
    }
    void OnMessage(const char* data, int length) override {
        if (m_owner->IsCurrent(this)) m_owner->OnMessage(data, length);
    }
    void OnConnected(int peerProcessId) override { m_owner->Connected(this, peerProcessId); }
    void OnDisconnected() override { m_owner->Disconnected(this); }

private:
    ~EndpointLink() = default;

    AsyncIPC* const m_owner;
    volatile LONG m_refCount;
};

// One endpoint with its listener and its writes. Kept by the AsyncIPC while it is the current one, by each of its
// writers (a sender on the render side, the writing thread on the browser side) and by a thread that closes it.
// It is closed once, when it has been retired and no write is under way on it: by whoever retires it, or by the
// last write to end; then its reference on the listener is dropped. No write begins on a retired endpoint.
struct AsyncIPC::Endpoint {
    Endpoint(IPC::IPCEndPoint* endpoint, EndpointLink* link) : endpoint(endpoint), link(link) {
        InitializeConditionVariable(&queued);
    }
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    IPC::IPCEndPoint* const endpoint;
    EndpointLink* const link;
    // The rest is guarded by m_endpointLock.
    int writesUnderWay = 0;
    bool retired = false;
    // Browser side: the messages not yet written, in order, and its writing thread.
    std::deque<std::shared_ptr<Outgoing>> queue;
    CONDITION_VARIABLE queued;  // queue has a message, or the endpoint was retired
    bool writerStarted = false;
};

// What a thread of an endpoint's own starts with (its writing thread, or the pool thread that closes it once
// retired); the thread holds a reference on the AsyncIPC until it ends.
struct AsyncIPC::EndpointThreadStart {
    std::shared_ptr<Endpoint> endpoint;
    AsyncIPC* owner;
};

GetIPCEndPointFn AsyncIPC::LoadPipwyn() {
    // Loaded once, by full path from the folder of the module holding this code, and never unloaded:
    // the library's threads may still be leaving a callback when the last channel goes.
    static GetIPCEndPointFn factory = []() -> GetIPCEndPointFn {
        HMODULE self = ModuleHoldingAddress(reinterpret_cast<const void*>(&AsyncIPC::LoadPipwyn));
        if (!self) return nullptr;
        const std::wstring folder = FolderOfModule(self);
        if (folder.empty()) return nullptr;
        const std::wstring file = folder + L"Pipwyn.dll";
        HMODULE pipwyn = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!pipwyn) return nullptr;
        return reinterpret_cast<GetIPCEndPointFn>(reinterpret_cast<void*>(GetProcAddress(pipwyn, "GetIPCEndPoint")));
    }();
    return factory;
}

AsyncIPC::AsyncIPC(int browserId, int browserPid, SyncChannel* channel, const char* endpointName, bool checkPeer,
                   int expectedPeer, ConnectWaitObserver beforeConnectWait, AdmissionObserver afterAdmission)
    : m_refCount(1),
      m_browserId(browserId),
      m_browserPid(browserPid),
      m_connectEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_connectWaitDone(0),
      m_connectWaitEnd(0),
      m_channel(channel),
      m_beforeConnectWait(std::move(beforeConnectWait)),
      m_afterAdmission(std::move(afterAdmission)),
      m_endpointName(endpointName ? endpointName : ""),
      m_checkPeer(checkPeer),
      m_browserSide(static_cast<DWORD>(browserPid) == GetCurrentProcessId()),
      m_factory(m_endpointName.empty() ? nullptr : LoadPipwyn()),
      m_expectedPeer(expectedPeer),
      m_peerAdmitted(0),
      m_shutDown(0) {
    InitializeCriticalSection(&m_endpointLock);
    InitializeCriticalSection(&m_lock);
    InitializeConditionVariable(&m_written);
    if (!m_factory) return;
    EnterCriticalSection(&m_lock);
    // The browser side of a checked channel opens its endpoint once it knows its render process.
    if (!m_checkPeer || !m_browserSide || expectedPeer != 0) OpenEndpointLocked();
    LeaveCriticalSection(&m_lock);
}

AsyncIPC::~AsyncIPC() {
    if (m_connectEvent) CloseHandle(m_connectEvent);
    DeleteCriticalSection(&m_lock);
    DeleteCriticalSection(&m_endpointLock);
}

void AsyncIPC::AddRef() { InterlockedIncrement(&m_refCount); }

void AsyncIPC::Release() {
    if (InterlockedDecrement(&m_refCount) == 0) {
        Shutdown();
        delete this;
    }
}

bool AsyncIPC::IsCurrent(const EndpointLink* link) const {
    CriticalSectionLock hold(m_endpointLock);
    return m_endpoint && m_endpoint->link == link;
}

bool AsyncIPC::IsUsable() const {
    return m_factory && !InterlockedCompareExchange(const_cast<volatile LONG*>(&m_shutDown), 0, 0);
}

void AsyncIPC::OpenEndpointLocked() {
    std::string name = m_endpointName;
    if (m_checkPeer) {
        const DWORD renderProcess = m_browserSide
                                        ? static_cast<DWORD>(InterlockedCompareExchange(&m_expectedPeer, 0, 0))
                                        : GetCurrentProcessId();
        name += "_" + std::to_string(renderProcess);
    }
    EndpointLink* link = new EndpointLink(this);
    IPC::IPCEndPoint* endpoint = nullptr;
    if (!m_factory(&endpoint, name.c_str(), link) || !endpoint) {
        link->Unref();
        return;
    }
    {
        CriticalSectionLock hold(m_endpointLock);
        m_endpoint = std::make_shared<Endpoint>(endpoint, link);
    }
    endpoint->Connect();
}

std::shared_ptr<AsyncIPC::Endpoint> AsyncIPC::RetireEndpointLocked() {
    std::shared_ptr<Endpoint> retired = std::move(m_endpoint);  // leaves m_endpoint null
    if (!retired) return retired;
    retired->retired = true;
    // A message not yet written was meant for this endpoint's peer: its send ends, not sent.
    const int notSent = InterlockedCompareExchange(&m_shutDown, 0, 0) ? 2 : IPC::kSendNotConnected;
    for (const std::shared_ptr<Outgoing>& outgoing : retired->queue) {
        outgoing->result = notSent;
        outgoing->written = true;
    }
    retired->queue.clear();
    WakeAllConditionVariable(&m_written);
    WakeConditionVariable(&retired->queued);            // its writing thread ends
    if (retired->writesUnderWay != 0) retired.reset();  // closed by its last writer once the library returns
    return retired;
}

void AsyncIPC::Close(const std::shared_ptr<Endpoint>& endpoint) {
    if (!endpoint) return;
    endpoint->endpoint->Close();
    endpoint->link->Unref();
}

DWORD WINAPI AsyncIPC::CloseRetired(void* closing) {
    std::unique_ptr<EndpointThreadStart> owned(static_cast<EndpointThreadStart*>(closing));
    Close(owned->endpoint);
    owned->endpoint.reset();
    owned->owner->Release();
    return 0;
}

int AsyncIPC::Send(const SyncMessageBuffer& message, DWORD timeoutMs) {
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG end = timeoutMs == INFINITE ? 0 : start + timeoutMs;  // 0: no bound
    if (!IsUsable()) return 2;
    if (!InterlockedCompareExchange(&m_connectWaitDone, 0, 0)) {
        // Until the peer connected or sends waited kConnectTimeoutMs for it in all, sends wait for the peer
        // to connect, each no longer than its own bound. Shutdown ends this wait (see there).
        InterlockedCompareExchange64(&m_connectWaitEnd, static_cast<LONG64>(start + kConnectTimeoutMs), 0);
        const ULONGLONG connectEnd = static_cast<ULONGLONG>(InterlockedCompareExchange64(&m_connectWaitEnd, 0, 0));
        DWORD waitMs = connectEnd > start ? static_cast<DWORD>(connectEnd - start) : 0;
        if (timeoutMs < waitMs) waitMs = timeoutMs;
        if (m_beforeConnectWait) m_beforeConnectWait();
        const DWORD result = WaitServingSentMessages(1, &m_connectEvent, waitMs);
        if (result == WAIT_OBJECT_0 || GetTickCount64() >= connectEnd) InterlockedExchange(&m_connectWaitDone, 1);
    }
    // Nothing goes to a peer that is not the expected process.
    if (m_checkPeer && !InterlockedCompareExchange(&m_peerAdmitted, 0, 0)) return IPC::kSendNotConnected;
    return WriteBounded(message, end);
}

// The browser side's peer is a render process, which may stop reading its pipe, and the library's write may then
// wait without bound (its pipe is full): there the write runs on a writing thread of the endpoint's own, and the
// sender waits for it no longer than its own bound, or until Shutdown. A write held on an endpoint retired since
// (the runtime named another render process) holds up no other endpoint's: each has its own writing thread. The
// two meet on condition variables, which cost no kernel call while neither has to wait. The sender serves no sent
// message meanwhile, as it did not while it wrote itself; the wait is short but for a peer that stops reading, and
// then ends at the bound.
// The render side's peer is the browser process, whose page calls wait without a time-out anyway and whose pipe
// breaks when it ends: it writes on the sender's thread, which keeps a thread hop off every page call. Either way
// no lock is held across the library's write, and an endpoint retired during writes is closed by its last writer.
int AsyncIPC::WriteBounded(const SyncMessageBuffer& message, ULONGLONG end) {
    CriticalSectionLock hold(m_endpointLock);
    if (InterlockedCompareExchange(&m_shutDown, 0, 0)) return 2;
    if (!m_endpoint) return m_checkPeer ? IPC::kSendNotConnected : 2;
    const std::shared_ptr<Endpoint> endpoint = m_endpoint;
    if (!m_browserSide) {
        ++endpoint->writesUnderWay;
        LeaveCriticalSection(&m_endpointLock);
        const int result = endpoint->endpoint->Send(reinterpret_cast<const char*>(message.GetData()),
                                                    static_cast<int>(message.GetLength()));
        EnterCriticalSection(&m_endpointLock);
        EndWriteLocked(endpoint);  // may leave the lock to close the endpoint, retired meanwhile
        return result;
    }
    if (!endpoint->writerStarted) {
        AddRef();  // the writing thread's, dropped once it ends
        EndpointThreadStart* start = new EndpointThreadStart{endpoint, this};
        HANDLE thread = CreateThread(nullptr, 0, &AsyncIPC::WriteQueued, start, 0, nullptr);
        if (!thread) {
            delete start;
            InterlockedDecrement(&m_refCount);  // the caller's reference is still held: never the last
            return IPC::kSendFailed;
        }
        CloseHandle(thread);
        endpoint->writerStarted = true;
    }
    std::shared_ptr<Outgoing> outgoing = std::make_shared<Outgoing>(message);
    endpoint->queue.push_back(outgoing);
    WakeConditionVariable(&endpoint->queued);
    while (!outgoing->written && !InterlockedCompareExchange(&m_shutDown, 0, 0)) {
        DWORD waitMs = INFINITE;
        if (end != 0) {
            const ULONGLONG now = GetTickCount64();
            if (now >= end) break;
            waitMs = static_cast<DWORD>(end - now);
        }
        SleepConditionVariableCS(&m_written, &m_endpointLock, waitMs);
    }
    if (outgoing->written) return outgoing->result;
    // Given up: a message still queued is never written; one whose write has begun is left to the writing thread.
    const auto it = std::find(endpoint->queue.begin(), endpoint->queue.end(), outgoing);
    if (it != endpoint->queue.end()) endpoint->queue.erase(it);
    return IsUsable() ? IPC::kSendFailed : 2;
}

void AsyncIPC::EndWriteLocked(const std::shared_ptr<Endpoint>& endpoint) {
    if (--endpoint->writesUnderWay != 0 || !endpoint->retired) return;
    LeaveCriticalSection(&m_endpointLock);
    Close(endpoint);
    EnterCriticalSection(&m_endpointLock);
}

DWORD WINAPI AsyncIPC::WriteQueued(void* start) {
    std::unique_ptr<EndpointThreadStart> owned(static_cast<EndpointThreadStart*>(start));
    AsyncIPC* ipc = owned->owner;
    ipc->WriteQueued(owned->endpoint);
    owned.reset();
    ipc->Release();
    return 0;
}

// On an endpoint's writing thread: writes the messages queued for it in order, until it is retired (Shutdown
// retires the current one). A write that returns after the endpoint was retired closes it, when it is the last.
void AsyncIPC::WriteQueued(const std::shared_ptr<Endpoint>& endpoint) {
    EnterCriticalSection(&m_endpointLock);
    for (;;) {
        while (endpoint->queue.empty() && !endpoint->retired)
            SleepConditionVariableCS(&endpoint->queued, &m_endpointLock, INFINITE);
        if (endpoint->retired) break;  // its queue was dropped
        std::shared_ptr<Outgoing> outgoing = endpoint->queue.front();
        endpoint->queue.pop_front();
        ++endpoint->writesUnderWay;
        LeaveCriticalSection(&m_endpointLock);
        const int result = endpoint->endpoint->Send(outgoing->bytes.data(), static_cast<int>(outgoing->bytes.size()));
        EnterCriticalSection(&m_endpointLock);
        outgoing->result = result;
        outgoing->written = true;
        WakeAllConditionVariable(&m_written);
        EndWriteLocked(endpoint);
    }
    LeaveCriticalSection(&m_endpointLock);
}

void AsyncIPC::Shutdown() {
    // Wakes a send waiting for the connection or for its write before anything here waits: they end, not sent.
    InterlockedExchange(&m_shutDown, 1);
    SetEvent(m_connectEvent);
    {
        CriticalSectionLock hold(m_endpointLock);
        WakeAllConditionVariable(&m_written);
    }
    EnterCriticalSection(&m_lock);
    m_channel = nullptr;
    LeaveCriticalSection(&m_lock);
    std::shared_ptr<Endpoint> retired;
    {
        CriticalSectionLock hold(m_endpointLock);
        retired = RetireEndpointLocked();  // its writing thread ends too
    }
    Close(retired);
}

bool AsyncIPC::WaitConnected(DWORD timeoutMs) {
    return IsUsable() && WaitForSingleObject(m_connectEvent, timeoutMs) == WAIT_OBJECT_0 && IsUsable();
}

void AsyncIPC::SetExpectedPeer(int processId) {
    if (processId <= 0) return;
    std::shared_ptr<Endpoint> retired;
    EnterCriticalSection(&m_lock);
    const bool changed = InterlockedExchange(&m_expectedPeer, processId) != processId;
    if (changed && m_checkPeer && m_browserSide && m_factory && m_channel) {
        // The process the runtime named runs the browser from now on: a connection of the one before is dropped,
        // and this one gets an endpoint of its own.
        {
            CriticalSectionLock hold(m_endpointLock);
            retired = RetireEndpointLocked();
        }
        if (InterlockedExchange(&m_peerAdmitted, 0)) m_channel->OnPeerDisconnected();
        OpenEndpointLocked();
    }
    LeaveCriticalSection(&m_lock);
    if (!retired) return;
    // Closed on a pool thread: the library's thread of that endpoint may be inside a listener call that waits for
    // this thread.
    AddRef();  // the closing thread's: callbacks of the endpoint may come until it is closed
    EndpointThreadStart* closing = new EndpointThreadStart{retired, this};
    if (!QueueUserWorkItem(&AsyncIPC::CloseRetired, closing, WT_EXECUTELONGFUNCTION)) CloseRetired(closing);
}

bool AsyncIPC::IsExpectedPeer(int peerProcessId) const {
    if (!m_checkPeer) return true;
    const LONG expected = InterlockedCompareExchange(const_cast<volatile LONG*>(&m_expectedPeer), 0, 0);
    return expected != 0 && expected == peerProcessId;
}

// On the library's thread, inside the current endpoint's connection callback, under m_lock: that endpoint is closed
// (it is freed once the callback has returned) and a new one of the same name waits for the next peer.
void AsyncIPC::DropPeer(int peerProcessId) {
    char text[200];
    snprintf(text, sizeof(text), "AsyncIPC::DropPeer: process %d is not the peer of %s; its connection is dropped\n",
             peerProcessId, m_endpointName.c_str());
    OutputDebugStringA(text);
    if (!m_channel) return;  // shut down
    std::shared_ptr<Endpoint> retired;
    {
        CriticalSectionLock hold(m_endpointLock);
        retired = RetireEndpointLocked();
    }
    Close(retired);
    OpenEndpointLocked();
}

void AsyncIPC::OnMessage(const char* data, int length) {
    if (m_checkPeer && !InterlockedCompareExchange(&m_peerAdmitted, 0, 0)) return;
    EnterCriticalSection(&m_lock);
    SyncChannel* channel = m_channel;
    if (channel) channel->AddUse();
    LeaveCriticalSection(&m_lock);
    if (!channel) return;
    try {
        channel->OnIPCMessage(data, length);
    } catch (...) {
    }
    channel->ReleaseUse();
}

void AsyncIPC::OnConnected(int peerProcessId) { Connected(nullptr, peerProcessId); }

void AsyncIPC::OnDisconnected() { Disconnected(nullptr); }

void AsyncIPC::Connected(const EndpointLink* from, int peerProcessId) {
    {
        // Under the lock that SetExpectedPeer changes the expected process and the endpoint in.
        CriticalSectionLock hold(m_lock);
        if (from && !IsCurrent(from)) return;
        if (!IsExpectedPeer(peerProcessId)) {
            DropPeer(peerProcessId);
            return;
        }
        // The channel learns of the new peer (its process; the last one's end no longer ends waits) before
        // anything may be sent to it: a request sent in between would fail as if this peer were gone.
        if (m_channel) m_channel->OnPeerConnected(peerProcessId);
        InterlockedExchange(&m_peerAdmitted, 1);
    }
    SetEvent(m_connectEvent);
    if (m_afterAdmission) m_afterAdmission();
}

void AsyncIPC::Disconnected(const EndpointLink* from) {
    CriticalSectionLock hold(m_lock);
    if (from && !IsCurrent(from)) return;
    InterlockedExchange(&m_peerAdmitted, 0);
    if (m_channel) m_channel->OnPeerDisconnected();
}
