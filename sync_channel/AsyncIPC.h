// Owner of a channel's Pipwyn endpoint and receiver of its pipe messages. Created by its SyncChannel, which
// holds the reference the constructor starts with; called by the IPC library on its thread, through the listener
// of the endpoint that is current (see EndpointLink), which holds a reference of its own.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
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

    // Starts with one reference, the creator's: the endpoint connects from here, and the library's reference
    // around a callback that comes before the constructor has returned must not be the only one.
    // endpointName: the Pipwyn name; empty: no endpoint. checkPeer: only a peer whose process id is
    // expectedPeer (the browser side: the one SetExpectedPeer names) is connected; any other connection is
    // dropped and the endpoint waits for the next one. Such an endpoint's name ends in "_" and the render
    // process's id (the render side's own, the one the browser side expects), so that no other process that
    // knows the channel's names (an earlier render process whose connection is not gone yet) pairs with either
    // end: the browser side opens its endpoint once it knows its render process, and a new one for the next.
    AsyncIPC(int browserId, int browserPid, SyncChannel* channel, const char* endpointName, bool checkPeer = false,
             int expectedPeer = 0, ConnectWaitObserver beforeConnectWait = ConnectWaitObserver(),
             AdmissionObserver afterAdmission = AdmissionObserver());

    void AddRef() override;
    void Release() override;
    // The current endpoint's callbacks (see EndpointLink).
    void OnMessage(const char* data, int length) override;
    void OnConnected(int peerProcessId) override;
    void OnDisconnected() override;

    // 0 sent; 2 without an endpoint; any other value not sent. Until the peer has connected once, sends wait
    // for it (serving the messages sent to the thread's windows), up to kConnectTimeoutMs from the first such
    // wait and never beyond timeoutMs. The browser side's writes run on a writing thread of this object's own
    // (started at the first send, ended by Shutdown), one message at a time in the order given: a send that is
    // not written within timeoutMs (a render process that does not read its pipe) or when Shutdown comes returns 3
    // or 2, not sent; its message is dropped unless its write has begun (such a message may still reach the peer
    // later, once the peer reads). The render side writes on the calling thread.
    int Send(const SyncMessageBuffer& message, DWORD timeoutMs = INFINITE);
    // Wakes every send first, then closes the endpoint: once it returns no callback reaches the channel. An
    // endpoint whose write is still under way is closed by its last writer once the library returns it.
    void Shutdown();
    // Waits up to timeoutMs for the peer to connect (true) or the endpoint to close (false).
    bool WaitConnected(DWORD timeoutMs);
    // The process the peer must be (see the constructor). Any thread. Browser side: a process other than the one
    // expected so far gets an endpoint of its own; the last one's connection is dropped.
    void SetExpectedPeer(int processId);

    // Pipwyn.dll is loaded once per process, by full path from the folder of this module, and kept.
    static GetIPCEndPointFn LoadPipwyn();

private:
    class EndpointLink;
    struct Outgoing;
    struct Retired;

    ~AsyncIPC();
    bool IsCurrent(const EndpointLink* link) const;
    bool IsUsable() const;
    bool IsExpectedPeer(int peerProcessId) const;
    // The callbacks of the endpoint whose listener is from (null: the current one's); those of an endpoint that is
    // no longer current are dropped.
    void Connected(const EndpointLink* from, int peerProcessId);
    void Disconnected(const EndpointLink* from);
    void DropPeer(int peerProcessId);
    // Makes an endpoint for the expected peer and makes it the current one; under m_lock.
    void OpenEndpointLocked();
    // Takes the current endpoint out of use; the caller closes what it returns (nothing when the writing thread
    // closes it once its write returned). Under m_endpointLock.
    Retired RetireEndpointLocked();
    static void Close(const Retired& retired);
    static DWORD WINAPI CloseRetired(void* retired);
    int WriteBounded(const SyncMessageBuffer& message, ULONGLONG end);
    // A write on the current endpoint begins (returns it) or ends; the last write to end closes an endpoint retired
    // meanwhile, outside the lock. Under m_endpointLock.
    IPC::IPCEndPoint* BeginWriteLocked();
    void EndWriteLocked();
    static DWORD WINAPI WriteQueued(void* self);
    void WriteQueued();

    volatile LONG m_refCount;
    // Held only for short steps, never across a call into the library.
    mutable CRITICAL_SECTION m_endpointLock;
    IPC::IPCEndPoint* m_endpoint;                   // guarded by m_endpointLock
    EndpointLink* m_link;                           // guarded by m_endpointLock: the listener of m_endpoint
    std::deque<std::shared_ptr<Outgoing>> m_queue;  // guarded by m_endpointLock: messages not yet written
    bool m_writerRunning;                           // guarded by m_endpointLock: the writing thread was started
    CONDITION_VARIABLE m_queued;                    // with m_endpointLock: m_queue has a message, or Shutdown
    CONDITION_VARIABLE m_written;                   // with m_endpointLock: a write returned, or Shutdown
    IPC::IPCEndPoint* m_writing;                    // guarded by m_endpointLock: the endpoint writes are on now
    int m_writesUnderWay;                           // guarded by m_endpointLock: writes on m_writing
    std::unique_ptr<Retired> m_closeAfterWrite;     // guarded by m_endpointLock: retired during those writes
    int m_browserId;
    int m_browserPid;
    HANDLE m_connectEvent;             // manual-reset, set once the peer connected or the endpoint closed
    volatile LONG m_connectWaitDone;   // the peer connected, or sends waited kConnectTimeoutMs for it
    volatile LONG64 m_connectWaitEnd;  // GetTickCount64 value where waits for the connection end; 0 before the first
    CRITICAL_SECTION m_lock;           // guards m_channel; held while an endpoint is made
    SyncChannel* m_channel;            // cleared by Shutdown
    ConnectWaitObserver m_beforeConnectWait;
    AdmissionObserver m_afterAdmission;
    std::string m_endpointName;
    const bool m_checkPeer;
    const bool m_browserSide;
    GetIPCEndPointFn m_factory;    // null without the library or without a name
    volatile LONG m_expectedPeer;  // 0 while not known
    volatile LONG m_peerAdmitted;  // the connected peer is the expected process
    volatile LONG m_shutDown;      // set by Shutdown, before it wakes the sends
};
