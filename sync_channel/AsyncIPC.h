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
    // wait and never beyond timeoutMs. The browser side's writes run on a writing thread of the endpoint's own
    // (started at the endpoint's first send, ended once the endpoint is retired or Shutdown comes and its write
    // under way, if any, has returned), one message at a time in the order given: a send that is not written within
    // timeoutMs (a render process that does not read its pipe) or when Shutdown comes returns 3 or 2, not sent, and
    // one still queued when its endpoint is retired returns at once, not sent; its message is dropped unless its
    // write has begun (such a message may still reach the peer later, once the peer reads). A write held on a
    // retired endpoint holds up no write of the next one. The render side writes on the calling thread.
    int Send(const SyncMessageBuffer& message, DWORD timeoutMs = INFINITE);
    // Wakes every send first, then closes the endpoint: once it returns no callback reaches the channel. An
    // endpoint whose write is still under way is closed by its last writer once the library's write returns; while
    // it never returns (a peer that neither reads nor ends) the endpoint stays open and that writer (and this
    // object, which it holds) stays with it, but nothing here or in a send waits for it.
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
    struct Endpoint;
    struct EndpointThreadStart;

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
    // Takes the current endpoint out of use: the sends still queued for it end, not sent, and its writing thread
    // ends. The caller closes what it returns; nothing when a write is under way on it (its last writer closes it).
    // Under m_endpointLock.
    std::shared_ptr<Endpoint> RetireEndpointLocked();
    static void Close(const std::shared_ptr<Endpoint>& endpoint);
    static DWORD WINAPI CloseRetired(void* closing);
    int WriteBounded(const SyncMessageBuffer& message, ULONGLONG end);
    // A write on endpoint ends; the last one to end on an endpoint retired meanwhile closes it, outside the lock.
    // Under m_endpointLock.
    void EndWriteLocked(const std::shared_ptr<Endpoint>& endpoint);
    static DWORD WINAPI WriteQueued(void* start);
    void WriteQueued(const std::shared_ptr<Endpoint>& endpoint);

    volatile LONG m_refCount;
    // Held only for short steps, never across a call into the library.
    mutable CRITICAL_SECTION m_endpointLock;
    std::shared_ptr<Endpoint> m_endpoint;  // guarded by m_endpointLock: the current one; null without one
    CONDITION_VARIABLE m_written;          // with m_endpointLock: a write returned, a queue was dropped, or Shutdown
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
