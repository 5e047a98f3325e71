#include "AsyncIPC.h"

#include <cstdio>
#include <string>
#include <utility>

#include "runtime_support/ModuleFolder.h"
#include "SyncChannel.h"
#include "WaitServingSentMessages.h"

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
      m_expectedPeer(expectedPeer),
      m_peerAdmitted(0),
      m_expectedEvent(CreateEventW(nullptr, TRUE, expectedPeer != 0, nullptr)),
      m_closedEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    InitializeSRWLock(&m_endpointLock);
    InitializeCriticalSection(&m_lock);
    GetIPCEndPointFn factory = LoadPipwyn();
    if (!factory || m_endpointName.empty()) return;
    IPC::IPCEndPoint* endpoint = nullptr;
    if (factory(&endpoint, m_endpointName.c_str(), this) && endpoint) {
        m_endpoint = endpoint;
        endpoint->Connect();
    }
}

AsyncIPC::~AsyncIPC() {
    if (m_connectEvent) CloseHandle(m_connectEvent);
    if (m_expectedEvent) CloseHandle(m_expectedEvent);
    if (m_closedEvent) CloseHandle(m_closedEvent);
    DeleteCriticalSection(&m_lock);
}

void AsyncIPC::AddRef() { InterlockedIncrement(&m_refCount); }

void AsyncIPC::Release() {
    if (InterlockedDecrement(&m_refCount) == 0) {
        Shutdown();
        delete this;
    }
}

bool AsyncIPC::HasEndpoint() const {
    SRWLOCK* lock = const_cast<SRWLOCK*>(&m_endpointLock);
    AcquireSRWLockShared(lock);
    const bool has = m_endpoint != nullptr;
    ReleaseSRWLockShared(lock);
    return has;
}

int AsyncIPC::Send(const SyncMessageBuffer& message, DWORD timeoutMs) {
    if (!HasEndpoint()) return 2;
    if (!InterlockedCompareExchange(&m_connectWaitDone, 0, 0)) {
        // Until the peer connected or sends waited kConnectTimeoutMs for it in all, sends wait for the peer
        // to connect, each no longer than its own bound. Not under the endpoint lock: Shutdown must not wait
        // for a peer that never comes; it ends this wait (see there).
        const ULONGLONG now = GetTickCount64();
        InterlockedCompareExchange64(&m_connectWaitEnd, static_cast<LONG64>(now + kConnectTimeoutMs), 0);
        const ULONGLONG end = static_cast<ULONGLONG>(InterlockedCompareExchange64(&m_connectWaitEnd, 0, 0));
        DWORD waitMs = end > now ? static_cast<DWORD>(end - now) : 0;
        if (timeoutMs < waitMs) waitMs = timeoutMs;
        if (m_beforeConnectWait) m_beforeConnectWait();
        const DWORD result = WaitServingSentMessages(1, &m_connectEvent, waitMs);
        if (result == WAIT_OBJECT_0 || GetTickCount64() >= end) InterlockedExchange(&m_connectWaitDone, 1);
    }
    // Nothing goes to a peer that is not the expected process.
    if (m_checkPeer && !InterlockedCompareExchange(&m_peerAdmitted, 0, 0)) return IPC::kSendNotConnected;
    AcquireSRWLockShared(&m_endpointLock);
    IPC::IPCEndPoint* endpoint = m_endpoint;
    int result = endpoint ? endpoint->Send(reinterpret_cast<const char*>(message.GetData()),
                                           static_cast<int>(message.GetLength()))
                          : 2;
    ReleaseSRWLockShared(&m_endpointLock);
    return result;
}

void AsyncIPC::Shutdown() {
    EnterCriticalSection(&m_lock);
    m_channel = nullptr;
    LeaveCriticalSection(&m_lock);
    AcquireSRWLockExclusive(&m_endpointLock);
    IPC::IPCEndPoint* endpoint = m_endpoint;
    m_endpoint = nullptr;
    ReleaseSRWLockExclusive(&m_endpointLock);
    SetEvent(m_connectEvent);  // a send waiting for the connection finds no endpoint and ends at once
    SetEvent(m_closedEvent);   // a connection waiting to learn its expected peer is dropped
    if (endpoint) endpoint->Close();
}

bool AsyncIPC::WaitConnected(DWORD timeoutMs) {
    return HasEndpoint() && WaitForSingleObject(m_connectEvent, timeoutMs) == WAIT_OBJECT_0 && HasEndpoint();
}

void AsyncIPC::SetExpectedPeer(int processId) {
    InterlockedExchange(&m_expectedPeer, processId);
    SetEvent(m_expectedEvent);
}

bool AsyncIPC::IsExpectedPeer(int peerProcessId) {
    if (!m_checkPeer) return true;
    // The runtime names the render process on its own path, which may come a little after the pipe.
    HANDLE waits[2] = {m_expectedEvent, m_closedEvent};
    if (WaitForMultipleObjects(2, waits, FALSE, kPeerCheckMs) != WAIT_OBJECT_0) return false;
    const LONG expected = InterlockedCompareExchange(&m_expectedPeer, 0, 0);
    return expected != 0 && expected == peerProcessId;
}

// On the library's thread, inside the endpoint's connection callback: the endpoint is closed (it is freed once
// the callback has returned) and a new one of the same name waits for the next peer.
void AsyncIPC::DropPeer(int peerProcessId) {
    char text[200];
    snprintf(text, sizeof(text), "AsyncIPC::DropPeer: process %d is not the peer of %s; its connection is dropped\n",
             peerProcessId, m_endpointName.c_str());
    OutputDebugStringA(text);
    EnterCriticalSection(&m_lock);
    if (m_channel) {  // not shut down
        AcquireSRWLockExclusive(&m_endpointLock);
        IPC::IPCEndPoint* old = m_endpoint;
        m_endpoint = nullptr;
        ReleaseSRWLockExclusive(&m_endpointLock);
        if (old) old->Close();
        IPC::IPCEndPoint* fresh = nullptr;
        GetIPCEndPointFn factory = LoadPipwyn();
        if (factory && factory(&fresh, m_endpointName.c_str(), this) && fresh) {
            AcquireSRWLockExclusive(&m_endpointLock);
            m_endpoint = fresh;
            ReleaseSRWLockExclusive(&m_endpointLock);
            fresh->Connect();
        }
    }
    LeaveCriticalSection(&m_lock);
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

void AsyncIPC::OnConnected(int peerProcessId) {
    if (!IsExpectedPeer(peerProcessId)) {
        DropPeer(peerProcessId);
        return;
    }
    // The channel learns of the new peer (its process; the last one's end no longer ends waits) before
    // anything may be sent to it: a request sent in between would fail as if this peer were gone.
    EnterCriticalSection(&m_lock);
    SyncChannel* channel = m_channel;
    if (channel) channel->OnPeerConnected(peerProcessId);
    LeaveCriticalSection(&m_lock);
    InterlockedExchange(&m_peerAdmitted, 1);
    SetEvent(m_connectEvent);
    if (m_afterAdmission) m_afterAdmission();
}

void AsyncIPC::OnDisconnected() {
    InterlockedExchange(&m_peerAdmitted, 0);
    EnterCriticalSection(&m_lock);
    if (m_channel) m_channel->OnPeerDisconnected();
    LeaveCriticalSection(&m_lock);
}
