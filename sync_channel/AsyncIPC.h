// Owner of a channel's Pipwyn endpoint and receiver of its pipe messages. Created by its SyncChannel, which
// holds the reference the constructor starts with; called by the IPC library on its thread, which holds a
// reference of its own around each callback.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "Pipwyn.h"
#include "SyncMessageBuffer.h"

class SyncChannel;

class AsyncIPC final : public IPC::IListener {
public:
    // How long the first send waits for the peer to connect.
    static const DWORD kConnectTimeoutMs = 10000;

    // Called by the first send right before it waits for the peer to connect.
    using ConnectWaitObserver = std::function<void()>;

    // Called on the library's thread right after a connected peer was admitted (sends go to it from there).
    using AdmissionObserver = std::function<void()>;

    // How long a connection waits for the process it must come from to be named (SetExpectedPeer).
    static const DWORD kPeerCheckMs = 10000;

    // Starts with one reference, the creator's: the endpoint connects from here, and the library's reference
    // around a callback that comes before the constructor has returned must not be the only one.
    // endpointName: the Pipwyn name; empty: no endpoint. checkPeer: only a peer whose process id is
    // expectedPeer (or, while that is 0, the one SetExpectedPeer names) is connected; any other connection is
    // dropped and the endpoint waits for the next one.
    AsyncIPC(int browserId, int browserPid, SyncChannel* channel, const char* endpointName, bool checkPeer = false,
             int expectedPeer = 0, ConnectWaitObserver beforeConnectWait = ConnectWaitObserver(),
             AdmissionObserver afterAdmission = AdmissionObserver());

    void AddRef() override;
    void Release() override;
    void OnMessage(const char* data, int length) override;
    void OnConnected(int peerProcessId) override;
    void OnDisconnected() override;

    // 0 sent; 2 without an endpoint; any other value not sent. Until the peer has connected once, sends wait
    // for it (serving the messages sent to the thread's windows), up to kConnectTimeoutMs from the first such
    // wait and never beyond timeoutMs.
    int Send(const SyncMessageBuffer& message, DWORD timeoutMs = INFINITE);
    // Closes the endpoint: once it returns no callback reaches the channel.
    void Shutdown();
    // Waits up to timeoutMs for the peer to connect (true) or the endpoint to close (false).
    bool WaitConnected(DWORD timeoutMs);
    // The process the peer must be (see the constructor). Any thread.
    void SetExpectedPeer(int processId);

    // Pipwyn.dll is loaded once per process, by full path from the folder of this module, and kept.
    static GetIPCEndPointFn LoadPipwyn();

private:
    ~AsyncIPC();
    bool HasEndpoint() const;
    bool IsExpectedPeer(int peerProcessId);
    void DropPeer(int peerProcessId);

    volatile LONG m_refCount;
    IPC::IPCEndPoint* m_endpoint;  // guarded by m_endpointLock (shared while sending)
    SRWLOCK m_endpointLock;
    int m_browserId;
    int m_browserPid;
    HANDLE m_connectEvent;             // manual-reset, set once the peer connected or the endpoint closed
    volatile LONG m_connectWaitDone;   // the peer connected, or sends waited kConnectTimeoutMs for it
    volatile LONG64 m_connectWaitEnd;  // GetTickCount64 value where waits for the connection end; 0 before the first
    CRITICAL_SECTION m_lock;           // guards m_channel
    SyncChannel* m_channel;            // cleared by Shutdown
    ConnectWaitObserver m_beforeConnectWait;
    AdmissionObserver m_afterAdmission;
    std::string m_endpointName;
    const bool m_checkPeer;
    volatile LONG m_expectedPeer;  // 0 while not known
    volatile LONG m_peerAdmitted;  // the connected peer is the expected process
    HANDLE m_expectedEvent;        // manual-reset, set by SetExpectedPeer
    HANDLE m_closedEvent;          // manual-reset, set by Shutdown
};
