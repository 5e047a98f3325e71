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

namespace {

// The event a sending thread waits on for the writes of its messages (auto-reset): made once and kept with the
// thread, so that a send costs no event of its own.
class SenderEvent {
public:
    SenderEvent() = default;
    SenderEvent(const SenderEvent&) = delete;
    SenderEvent& operator=(const SenderEvent&) = delete;
    ~SenderEvent() {
        if (m_event) CloseHandle(m_event);
    }
    HANDLE Get() {
        if (!m_event) m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        return m_event;
    }
    // For a write the thread gave up on that may still signal it: the event goes with that write, and the thread
    // makes a new one for its next send.
    HANDLE Hand() {
        HANDLE event = m_event;
        m_event = nullptr;
        return event;
    }

private:
    HANDLE m_event = nullptr;
};

thread_local SenderEvent t_senderEvent;

}  // namespace

// One message for the library's write: kept by its sender while it waits and by the queue or the writing thread,
// so that a sender that gave up leaves it behind safely.
struct AsyncIPC::Outgoing {
    Outgoing(const SyncMessageBuffer& message, HANDLE writtenEvent)
        : bytes(reinterpret_cast<const char*>(message.GetData()),
                reinterpret_cast<const char*>(message.GetData()) + message.GetLength()),
          written(writtenEvent) {}
    ~Outgoing() {
        if (handedOver) CloseHandle(handedOver);
    }
    Outgoing(const Outgoing&) = delete;
    Outgoing& operator=(const Outgoing&) = delete;

    std::vector<char> bytes;
    HANDLE written;                 // the sender's event: signalled once the library's write returned with result
    HANDLE handedOver = nullptr;    // written, once its sender gave up while the write was under way
    int result = IPC::kSendFailed;  // set before written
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

// An endpoint taken out of use, with its listener: the endpoint is closed, then its reference on the listener
// dropped. One closed on another thread holds a reference on the AsyncIPC until then (owner).
struct AsyncIPC::Retired {
    IPC::IPCEndPoint* endpoint = nullptr;
    EndpointLink* link = nullptr;
    AsyncIPC* owner = nullptr;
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
      m_endpoint(nullptr),
      m_link(nullptr),
      m_writerQueued(false),
      m_writing(nullptr),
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
      m_shutDown(0),
      m_closedEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    InitializeCriticalSection(&m_endpointLock);
    InitializeCriticalSection(&m_lock);
    if (!m_factory) return;
    EnterCriticalSection(&m_lock);
    // The browser side of a checked channel opens its endpoint once it knows its render process.
    if (!m_checkPeer || !m_browserSide || expectedPeer != 0) OpenEndpointLocked();
    LeaveCriticalSection(&m_lock);
}

AsyncIPC::~AsyncIPC() {
    if (m_connectEvent) CloseHandle(m_connectEvent);
    if (m_closedEvent) CloseHandle(m_closedEvent);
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
    return m_link == link;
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
        m_endpoint = endpoint;
        m_link = link;
    }
    endpoint->Connect();
}

AsyncIPC::Retired AsyncIPC::RetireEndpointLocked() {
    Retired retired;
    retired.endpoint = m_endpoint;
    retired.link = m_link;
    m_endpoint = nullptr;
    m_link = nullptr;
    if (retired.endpoint && retired.endpoint == m_writing) {
        m_closeAfterWrite.reset(new Retired(retired));  // closed by the writing thread once the library returns
        return Retired();
    }
    return retired;
}

void AsyncIPC::Close(const Retired& retired) {
    if (retired.endpoint) retired.endpoint->Close();
    if (retired.link) retired.link->Unref();
    if (retired.owner) retired.owner->Release();
}

DWORD WINAPI AsyncIPC::CloseRetired(void* retired) {
    std::unique_ptr<Retired> owned(static_cast<Retired*>(retired));
    Close(*owned);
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

// The library's write may wait for the peer to read without bound (its pipe is full): it runs on a pool thread,
// and the sender waits for it no longer than its own bound, or until Shutdown.
int AsyncIPC::WriteBounded(const SyncMessageBuffer& message, ULONGLONG end) {
    HANDLE written = t_senderEvent.Get();
    if (!written) return IPC::kSendFailed;
    std::shared_ptr<Outgoing> outgoing = std::make_shared<Outgoing>(message, written);
    {
        CriticalSectionLock hold(m_endpointLock);
        if (!m_endpoint) return m_checkPeer ? IPC::kSendNotConnected : 2;
        m_queue.push_back(outgoing);
        if (!m_writerQueued) {
            AddRef();  // the writing thread's, dropped once it has emptied the queue
            m_writerQueued = QueueUserWorkItem(&AsyncIPC::WriteQueued, this, WT_EXECUTELONGFUNCTION) != FALSE;
            if (!m_writerQueued) {
                m_queue.pop_back();
                InterlockedDecrement(&m_refCount);  // the caller's reference is still held: never the last
                return IPC::kSendFailed;
            }
        }
    }
    HANDLE waits[2] = {outgoing->written, m_closedEvent};
    DWORD waitMs = INFINITE;
    if (end != 0) {
        const ULONGLONG now = GetTickCount64();
        waitMs = now >= end ? 0 : static_cast<DWORD>(end - now);
    }
    if (WaitServingSentMessages(2, waits, waitMs) == WAIT_OBJECT_0) return outgoing->result;
    CriticalSectionLock hold(m_endpointLock);
    if (WaitForSingleObject(written, 0) == WAIT_OBJECT_0) return outgoing->result;
    // Given up: a message still queued is never written; one whose write has begun is left to it, with the event
    // its end signals.
    const auto it = std::find(m_queue.begin(), m_queue.end(), outgoing);
    if (it != m_queue.end())
        m_queue.erase(it);
    else
        outgoing->handedOver = t_senderEvent.Hand();
    return IsUsable() ? IPC::kSendFailed : 2;
}

DWORD WINAPI AsyncIPC::WriteQueued(void* self) {
    AsyncIPC* ipc = static_cast<AsyncIPC*>(self);
    ipc->WriteQueued();
    ipc->Release();
    return 0;
}

// On a pool thread: writes the queued messages in order until none is left.
void AsyncIPC::WriteQueued() {
    for (;;) {
        std::shared_ptr<Outgoing> outgoing;
        IPC::IPCEndPoint* endpoint = nullptr;
        {
            CriticalSectionLock hold(m_endpointLock);
            if (m_queue.empty()) {
                m_writerQueued = false;
                return;
            }
            outgoing = m_queue.front();
            m_queue.pop_front();
            endpoint = m_endpoint;
            m_writing = endpoint;
        }
        int result = 2;
        if (endpoint) result = endpoint->Send(outgoing->bytes.data(), static_cast<int>(outgoing->bytes.size()));
        std::unique_ptr<Retired> retired;
        {
            CriticalSectionLock hold(m_endpointLock);
            m_writing = nullptr;
            retired = std::move(m_closeAfterWrite);
        }
        outgoing->result = result;
        SetEvent(outgoing->written);
        if (retired) Close(*retired);
    }
}

void AsyncIPC::Shutdown() {
    // Wakes a send waiting for the connection or for its write before anything here waits: they end, not sent.
    InterlockedExchange(&m_shutDown, 1);
    SetEvent(m_closedEvent);
    SetEvent(m_connectEvent);
    EnterCriticalSection(&m_lock);
    m_channel = nullptr;
    LeaveCriticalSection(&m_lock);
    Retired retired;
    {
        CriticalSectionLock hold(m_endpointLock);
        retired = RetireEndpointLocked();
        m_queue.clear();
    }
    Close(retired);
}

bool AsyncIPC::WaitConnected(DWORD timeoutMs) {
    return IsUsable() && WaitForSingleObject(m_connectEvent, timeoutMs) == WAIT_OBJECT_0 && IsUsable();
}

void AsyncIPC::SetExpectedPeer(int processId) {
    if (processId <= 0) return;
    Retired retired;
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
    if (!retired.endpoint) return;
    // Closed on a pool thread: the library's thread of that endpoint may be inside a listener call that waits for
    // this thread.
    AddRef();  // the closing thread's: callbacks of the endpoint may come until it is closed
    Retired* closing = new Retired(retired);
    closing->owner = this;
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
    Retired retired;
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
