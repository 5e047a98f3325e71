#include "AsyncIPC.h"

#include <cstdio>
#include <string>
#include <utility>

#include "SyncChannel.h"
#include "WaitServingSentMessages.h"

GetIPCEndPointFn AsyncIPC::LoadPipwyn() {
    // Loaded once, by full path from the folder of the module holding this code, and never unloaded:
    // the library's threads may still be leaving a callback when the last channel goes.
    static GetIPCEndPointFn factory = []() -> GetIPCEndPointFn {
        HMODULE self = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR>(&AsyncIPC::LoadPipwyn), &self))
            return nullptr;
        wchar_t path[MAX_PATH];
        DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return nullptr;
        std::wstring file(path, length);
        size_t slash = file.find_last_of(L"\\/");
        if (slash == std::wstring::npos) return nullptr;
        file = file.substr(0, slash + 1) + L"Pipwyn.dll";
        HMODULE pipwyn = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!pipwyn) return nullptr;
        return reinterpret_cast<GetIPCEndPointFn>(reinterpret_cast<void*>(GetProcAddress(pipwyn, "GetIPCEndPoint")));
    }();
    return factory;
}

AsyncIPC::AsyncIPC(int browserId, int browserPid, SyncChannel* channel, ConnectWaitObserver beforeConnectWait)
    : m_refCount(1),
      m_endpoint(nullptr),
      m_browserId(browserId),
      m_browserPid(browserPid),
      m_connectEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_connectWaitDone(0),
      m_connectWaitEnd(0),
      m_channel(channel),
      m_beforeConnectWait(std::move(beforeConnectWait)) {
    InitializeSRWLock(&m_endpointLock);
    InitializeCriticalSection(&m_lock);
    GetIPCEndPointFn factory = LoadPipwyn();
    if (!factory) return;
    char name[100];
    snprintf(name, sizeof(name), "channel_name_%d_%d", browserPid, browserId);
    IPC::IPCEndPoint* endpoint = nullptr;
    if (factory(&endpoint, name, this) && endpoint) {
        m_endpoint = endpoint;
        endpoint->Connect();
    }
}

AsyncIPC::~AsyncIPC() {
    if (m_connectEvent) CloseHandle(m_connectEvent);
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
    if (endpoint) endpoint->Close();
}

void AsyncIPC::OnMessage(const char* data, int length) {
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
    SetEvent(m_connectEvent);
    EnterCriticalSection(&m_lock);
    SyncChannel* channel = m_channel;
    if (channel) channel->OnPeerConnected(peerProcessId);
    LeaveCriticalSection(&m_lock);
}

void AsyncIPC::OnDisconnected() {
    EnterCriticalSection(&m_lock);
    if (m_channel) m_channel->OnPeerDisconnected();
    LeaveCriticalSection(&m_lock);
}
