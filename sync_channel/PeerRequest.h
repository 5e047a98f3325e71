// The peer's request this side is serving.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <vector>

// Which listener call serves the peer's request: the IPC thread's own call, a requester of this process
// that serves it inline while it waits for the turn, or a call the listener handed on to another thread;
// which of them may read and answer it, and when the peer is told it is done. Also keeps the reply events
// given to those calls. Called under its channel's lock by the IPC thread, requester threads and listener
// calls of any thread; owned by its SyncChannel.
class PeerRequest {
public:
    enum class State {
        kIdle,            // no request of the peer is being served
        kDispatched,      // the IPC thread's listener call has it; nobody has read it
        kOffered,         // a requester of this process waiting for the turn may serve it; nobody has read it
        kServedInline,    // such a requester's listener call has it; nobody has read it
        kClaimedInline,   // read by the inline call, which acknowledges it once it is done
        kClaimedByOther,  // read by another call; the IPC thread acknowledges it once that call is done
        kAcknowledged,    // the peer was told the request is done
    };

    PeerRequest() = default;
    ~PeerRequest();

    bool IsIdle() const { return m_state == State::kIdle; }
    // Read and not yet acknowledged: the call that read it may write the answer.
    bool MayAnswer() const { return m_state == State::kClaimedInline || m_state == State::kClaimedByOther; }
    // Read by an inline call that has not acknowledged it yet.
    bool AwaitsInlineAcknowledgement() const { return m_state == State::kClaimedInline; }

    // A free reply event (null when none can be made); it goes back with ReturnReplyEvent.
    HANDLE TakeReplyEvent();
    // busy: a listener call may still signal it (it is never closed).
    void ReturnReplyEvent(HANDLE event, bool busy);

    // A new request (numbered exchange) arrived on the IPC thread, whose listener call gets replyEvent:
    // dispatched on that thread, or offered at once to the requesters waiting for the turn.
    void Start(HANDLE replyEvent, bool offer, DWORD ipcThread, uint32_t exchange);
    // The IPC thread's listener call returned (done: it signalled replyEvent). True when the request is now
    // offered to waiting requesters: the call handed it on before anyone read it.
    bool EndDispatch(HANDLE replyEvent, bool done);
    // The listener call given replyEvent has signalled it: it reads nothing any more.
    void CallFinished(HANDLE replyEvent);

    // A waiting requester takes the offered request: the reply event of its inline call, null when
    // the request is not offered (or no event can be made).
    HANDLE StartInline(DWORD thread);
    // Its inline call returned (done: it signalled replyEvent). True when that call read the request
    // and is done, which acknowledges it: the caller tells the peer and the IPC thread.
    bool EndInline(HANDLE replyEvent, bool done);

    // A listener call on thread reads the request (channelCall: made by the channel on this thread,
    // else handed on by one). True when it is the call meant for the current request and nobody has read it.
    bool Claim(DWORD thread, bool channelCall);

    // The IPC thread is done with the request whose listener call got replyEvent (done: it saw the call
    // signal it; dispatched: the call was its own). True when the peer is still to be told.
    bool Finish(HANDLE replyEvent, bool done, bool dispatched);

private:
    PeerRequest(const PeerRequest&) = delete;
    PeerRequest& operator=(const PeerRequest&) = delete;

    bool IsUnread() const;
    bool MatchHandedOnCall();

    State m_state = State::kIdle;
    uint32_t m_seq = 0;                // exchange of the request being served
    DWORD m_inlineThread = 0;          // the requester inside its inline listener call
    DWORD m_dispatchThread = 0;        // the IPC thread while it is inside its listener call
    HANDLE m_dispatchEvent = nullptr;  // reply event of the request being served
    bool m_dispatchReadTaken = false;  // the call handed on by that listener call has read already
    // Requests whose listener call was handed to another thread and has not read yet, oldest first.
    // Such calls come in this order; one that comes after its request was served elsewhere is stale.
    struct HandedOn {
        uint32_t seq;
        HANDLE replyEvent;
    };
    std::deque<HandedOn> m_handedOn;
    std::vector<HANDLE> m_idleEvents;  // reply events ready for reuse
    std::vector<HANDLE> m_busyEvents;  // reply events a listener may still signal (never closed)
};
