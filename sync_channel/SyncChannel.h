// Synchronous request channel between the browser process and the render process of one browser:
// a named shared-memory block holding one frame, one auto-reset event per side and a Pipwyn pipe
// for the short notices. The same sources build into both processes; the side is decided from the
// browser process id.
//
// Request sequence (either side; the reply is read right after NotifyAndWait, on the same thread;
// SYNC_MSG_PRINT_LOG has no reply and nothing is read back):
//   SyncChannel* ch = SyncChannelRegistry::Find(browserId);          // none: no answer
//   WriteSyncMessage(ch, SYNC_MSG_..., payload)                        // false: no answer
//   ch->NotifyAndWait()                                                // false: no answer
//   ReadSyncMessage(ch, &message), message.type == SYNC_MSG_REPLY      // else: no answer
// (RunSyncRequest in SyncRequest.h does all of it with the channel kept alive meanwhile.) A request takes the
// channel's turn in WriteSyncMessage and gives it back in NotifyAndWait, so one request at a time is
// outstanding across both processes; a thread waiting for the turn serves the peer's request itself.
// Every wait of a requester on a thread that owns windows serves the messages other threads send to
// them (posted messages stay queued); a request started from such a message is refused.
//
// Exchanges: each request, with its answer and the growths of the block it needs, is one exchange, numbered
// by the requester once it holds the turn (SyncSharedState::exchange). The request frame carries its number,
// the answer frame the number of the request it answers, and each signal of a side's event is preceded by
// the number of the exchange it ends (SyncSharedState::ended). A side that wakes to the signal or finds the
// frame of another exchange (one given up at its bound, or one of a render process that has ended) drops it
// and keeps waiting within its bound; the serving side takes up each exchange once, and writes an answer only
// over the request it answers.
//
// Serving: ISyncProcessMessageListener::OnSyncProcessMessage is called once per request notice, on
// the IPC library's thread (or on a thread of this process that is waiting for the turn). It reads the
// request with ReadSyncMessage, writes an answer with WriteSyncMessage(channel, SYNC_MSG_REPLY, ...)
// when it has one, and signals replyEvent exactly once in every case (it may do so from another
// thread, also after the channel was destroyed). ServeSyncRequest in SyncServing.h does all of it; its
// signal costs no kernel call when the request is served on the thread the listener was called on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include <functional>

#include "SyncChannelRegistry.h"
#include "SyncDeadline.h"
#include "SyncMessageBuffer.h"

enum SyncMessageType {
    SYNC_MSG_REPLY = 0,
    SYNC_MSG_REQUIRE = 1,
    SYNC_MSG_INVOKE_METHOD = 2,
    SYNC_MSG_PRINT_LOG = 3,
    SYNC_MSG_HAVE_SELECTION = 4,
    SYNC_MSG_GET_ELEMENT_INNER_HTML = 5,
    SYNC_MSG_GET_ELEMENT_INNER_TEXT = 6,
    SYNC_MSG_GET_SELECTION_HTML = 7,
    SYNC_MSG_GET_SELECTION_TEXT = 8,
};

// The first 16 bytes of a frame at offset 0 of the block (little-endian).
#pragma pack(push, 4)
struct SyncMessageHeader {
    uint32_t payloadLength;
    int32_t type;
    int32_t browserId;
    // The exchange the frame belongs to: a request's own number, the number of the request an answer answers.
    // Stamped by the channel as the frame's last word, so that a frame naming an exchange is whole.
    int32_t exchange;
};
#pragma pack(pop)
static_assert(sizeof(SyncMessageHeader) == 16, "frame header is 16 bytes");

// What ReadSyncMessage fills.
struct SyncMessage {
    SyncMessageBuffer payload;
    int32_t type = -1;
    int32_t browserId = 0;
    int32_t exchange = 0;
};

// Pipe notice names.
extern const char kSyncNoticeName[];    // "cef.JsBridgeSyncMessageName"
extern const char kResizeNoticeName[];  // "cef.JsBridgeResizeBufMessageName"

class SyncChannel;

// Receives the peer's synchronous requests. Implemented by the browser side's client handler and
// the render side's bridge delegate; called on the IPC library's thread (see above).
class ISyncProcessMessageListener {
public:
    virtual void OnSyncProcessMessage(int browserId, SyncChannel* channel, HANDLE replyEvent) = 0;

protected:
    ~ISyncProcessMessageListener() = default;
};

// Points of a channel's work where a test holds the thread to let a peer act there. Called on the thread
// that reaches the point; set once when the channel is constructed.
struct SyncChannelTestHooks {
    std::function<void()> beforeFrameCopy;   // WriteFrame: the block has room, the frame is copied next
    std::function<void()> beforeNotice;      // NotifyAndWait is entered: the request is written, not announced
    std::function<void()> afterTurnTaken;    // a requester took the turn and still counts as waiting for it
    std::function<void()> requestOffered;    // the IPC thread offered the peer's request to waiting requesters
    std::function<void()> peerAdmitted;      // the IPC thread admitted a connected peer: sends go to it from here
    std::function<void()> beforeAnswerCopy;  // an answer was found to go over its request and is copied next
    std::function<void()> requestWaitsForAnswerCopy;  // a request waits for the peer's copy of an answer
};

// One side of one browser's channel. Created by CreateSyncChannel on the thread that sees the
// browser appear; freed by Destroy (its owner); used by requester threads and the IPC thread.
//
// The browser side creates every named object of the channel (block, shared state, turn event, both
// events) itself, exclusively: an object of that name that exists already was made by somebody else, and
// the channel is then refused (logged; no request is made or served on it). The render side only opens
// what the browser side made, except the block it re-creates after growing it. A channel with a name key
// (the browser process's secret, handed to its render processes by the runtime) carries it in every
// object name, so no other process can make the objects first, and admits on its pipe only the process
// it expects: the browser process on the render side, the process named by SetPeerProcess on the browser
// side.
class SyncChannel {
public:
    static const uint32_t kInitialSize = 1000;
    // Largest block a resize may ask for; larger frames are refused.
    static const uint32_t kMaxSize = 64u * 1024u * 1024u;
    // How long writing an answer may wait for the peer (a growth of the block).
    static const DWORD kReplyWaitMs = 5000;

    SyncChannel(int browserId, int browserPid, ISyncProcessMessageListener* listener,
                const std::string& nameKey = std::string(), const SyncChannelTestHooks& hooks = SyncChannelTestHooks());

    // Ends the channel: wakes its waiters (they report no answer), closes the pipe endpoint (no
    // callback follows), waits for listener calls of other threads to return, frees the channel once
    // no call is still inside it. Does not remove the registry entry (see DestroySyncChannel).
    void Destroy();

    // Sends the request notice and waits for the peer's acknowledgement. False at once when the
    // notice cannot be sent; false when the peer goes away (its process ends) or the channel is destroyed
    // meanwhile, and false once timeoutMs or the deadline the request started with (WriteSyncMessage)
    // passed: the request is then given up. Its late answer never passes for another request's: each
    // exchange has its number (see below).
    // A thread that owns windows serves the messages sent to it while it waits; a request started
    // from such a message is refused.
    bool NotifyAndWait(DWORD timeoutMs = INFINITE);
    // True when the calling thread's last request on this channel was given up at its bound (its wait for
    // the turn, a growth or the answer timed out), rather than not sent or ended.
    bool LastRequestTimedOut() const;

    int GetBrowserId() const { return m_browserId; }
    uint32_t GetSize() const;

    // Browser side of a keyed channel: the render process the runtime started for the browser; the pipe
    // admits only this process (a connection from any other one is dropped).
    void SetPeerProcess(int processId);

    // The name of the pipe endpoint that carries this channel's notices (a keyed channel's adds the render
    // process's id, see AsyncIPC).
    void GetEndpointName(char* out, size_t count) const;

    // Keeps the channel alive across a call (Destroy frees it once the last use is released).
    void AddUse();
    void ReleaseUse();

    // Used by the frame functions and AsyncIPC.
    bool WriteFrame(const void* frame, uint32_t length, const SyncDeadline& deadline);
    bool ReadFrame(SyncMessage* out);
    bool BeginRequest(int type, const SyncDeadline& deadline);
    void EndRequest();
    bool TakeFrameForCaller(SyncMessage* out);
    bool MayWriteReply() const;
    void OnIPCMessage(const char* data, int length);
    void OnPeerConnected(int peerProcessId);
    void OnPeerDisconnected();
    HANDLE GetPeerEvent();
    bool OpenSharedMemory();
    void CloseSharedMemory();
    // Browser side: true while the objects it made at construction are there. Render side: opens the
    // objects the browser side made (shared state, turn event, both events) once they all exist.
    bool OpenState();

private:
    ~SyncChannel();
    SyncChannel(const SyncChannel&) = delete;
    SyncChannel& operator=(const SyncChannel&) = delete;

    enum class PeerWait { kSignalled, kTimedOut, kPeerGone, kEnded };
    // Waits for event (none: only for the ends), the peer's end or the channel's, serving sent messages.
    PeerWait WaitOnPeer(HANDLE event, const SyncDeadline& deadline);
    // How long a request waits at a time for the peer to finish copying its answer into the block.
    static const DWORD kAnswerCopyPollMs = 1;
    // Waits on the own event until the peer signals the end of exchange; a signal that ends another exchange is
    // dropped.
    bool WaitForPeer(LONG exchange, const SyncDeadline& deadline);
    // Signals the peer's event in the name of exchange.
    void AcknowledgePeer(LONG exchange);
    bool GrowBlock(uint32_t newSize, LONG exchange, const SyncDeadline& deadline);
    volatile LONG* BlockExchangeLocked() const;
    void CopyFrameLocked(const void* frame, uint32_t length, LONG exchange);
    // False, copying nothing, while the peer copies an answer.
    bool CopyRequestLocked(const void* frame, uint32_t length, LONG exchange);
    // False when the block no longer holds the request it answers.
    bool CopyAnswerLocked(const void* frame, uint32_t length, LONG exchange, bool grown);
    // The exchange the frame in the block names (0 when the block cannot be mapped); *request: it is a request.
    LONG FrameInBlockLocked(bool* request);
    void ServeOfferLeftBehind();
    void NoteTimedOutLocked();
    // True when the listener is done with the request by the time the call returns.
    bool CallListener(int browserId, HANDLE replyEvent);
    void ServeOffered();
    // Sets or resets offerEvent and the flag that mirrors it; under the lock.
    void SetOfferLocked(bool offered);
    void HandleSyncNotice(int browserId);
    HANDLE StartServing(int browserId, bool* offerNow, LONG* exchange);
    bool Dispatch(int browserId, HANDLE replyEvent, bool* offered);
    bool WaitUntilServed(HANDLE replyEvent, bool offerNow);
    bool FinishServing(HANDLE replyEvent, bool done, bool dispatched, bool offered);
    void HandleResizeNotice(int browserId, SyncMessageBuffer& message);
    void FormatObjectName(wchar_t* out, size_t count, const wchar_t* prefix) const;
    bool CreateObjects();
    HANDLE MakeEvent(const wchar_t* prefix);
    HANDLE MakeMapping(const wchar_t* prefix, uint32_t size, bool create);
    void Refuse(const wchar_t* objectName);

    struct Impl;
    Impl* m_impl;
    const int m_browserId;
    const int m_browserPid;
    const bool m_browserSide;
    ISyncProcessMessageListener* const m_listener;
    const std::string m_nameKey;
};

// Header {payload length, type, channel's browser id, exchange} followed by the payload's bytes (the channel
// stamps the exchange: a request's own, an answer's the one of the request it answers); false without a channel
// or when the frame cannot be written. A request starts its deadline (timeoutMs from now), which every wait of it
// honours up to its answer: the channel's turn, a growth of the block, the first connection. An answer waits for
// the peer at most SyncChannel::kReplyWaitMs, and is not written once the request it answers was given up and
// the block holds another frame.
bool WriteSyncMessage(SyncChannel* channel, int type, const SyncMessageBuffer& payload, DWORD timeoutMs = INFINITE);
// Reads the frame meant for the calling thread: the answer to its own request, or the request it
// serves. False without a channel or frame.
bool ReadSyncMessage(SyncChannel* channel, SyncMessage* out);
