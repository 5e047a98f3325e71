#include "PeerRequest.h"

#include <algorithm>

namespace {

bool IsSignalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

}  // namespace

PeerRequest::~PeerRequest() {
    // The events still held by listeners stay open: a listener that handed a request to another thread
    // may signal them after the channel is gone.
    for (HANDLE event : m_idleEvents) CloseHandle(event);
}

HANDLE PeerRequest::TakeReplyEvent() {
    for (size_t i = 0; i < m_busyEvents.size();) {
        if (IsSignalled(m_busyEvents[i])) {
            CallFinished(m_busyEvents[i]);
            m_idleEvents.push_back(m_busyEvents[i]);
            m_busyEvents.erase(m_busyEvents.begin() + static_cast<ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (m_idleEvents.empty()) return CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE event = m_idleEvents.back();  // its last signal was consumed
    m_idleEvents.pop_back();
    return event;
}

void PeerRequest::ReturnReplyEvent(HANDLE event, bool busy) { (busy ? m_busyEvents : m_idleEvents).push_back(event); }

void PeerRequest::Start(HANDLE replyEvent, bool offer, DWORD ipcThread, uint32_t exchange) {
    m_state = offer ? State::kOffered : State::kDispatched;
    m_seq = exchange;
    m_dispatchEvent = replyEvent;
    if (!offer) {
        m_dispatchThread = ipcThread;
        m_dispatchReadTaken = false;
    }
}

bool PeerRequest::EndDispatch(HANDLE replyEvent, bool done) {
    m_dispatchThread = 0;
    if (!done && !m_dispatchReadTaken) m_handedOn.push_back({m_seq, replyEvent});  // the listener handed it on
    if (done || m_state != State::kDispatched) return false;
    m_state = State::kOffered;  // handed to another thread: a waiting requester may take it over
    return true;
}

void PeerRequest::CallFinished(HANDLE replyEvent) {
    for (auto it = m_handedOn.begin(); it != m_handedOn.end();) {
        if (it->replyEvent == replyEvent)
            it = m_handedOn.erase(it);
        else
            ++it;
    }
}

HANDLE PeerRequest::StartInline(DWORD thread) {
    if (m_state != State::kOffered) return nullptr;
    HANDLE event = TakeReplyEvent();
    if (!event) return nullptr;
    m_state = State::kServedInline;
    m_inlineThread = thread;
    return event;
}

bool PeerRequest::EndInline(HANDLE replyEvent, bool done) {
    m_inlineThread = 0;
    ReturnReplyEvent(replyEvent, !done);
    if (!done || m_state != State::kClaimedInline) return false;
    m_state = State::kAcknowledged;
    return true;
}

bool PeerRequest::IsUnread() const {
    return m_state == State::kDispatched || m_state == State::kOffered || m_state == State::kServedInline;
}

bool PeerRequest::Claim(DWORD thread, bool channelCall) {
    const bool current = channelCall || MatchHandedOnCall();
    if (!current || !IsUnread()) return false;
    m_state = (channelCall && m_inlineThread == thread) ? State::kClaimedInline : State::kClaimedByOther;
    if (channelCall && m_dispatchThread == thread) m_dispatchReadTaken = true;
    return true;
}

// A call handed on by a listener: matches it with the request it was made for.
bool PeerRequest::MatchHandedOnCall() {
    while (!m_handedOn.empty() && m_handedOn.front().replyEvent != m_dispatchEvent &&
           IsSignalled(m_handedOn.front().replyEvent)) {
        // That call ended without reading; its event is free again.
        HANDLE finished = m_handedOn.front().replyEvent;
        m_handedOn.pop_front();
        auto busy = std::find(m_busyEvents.begin(), m_busyEvents.end(), finished);
        if (busy != m_busyEvents.end()) {
            m_busyEvents.erase(busy);
            m_idleEvents.push_back(finished);
        } else {
            SetEvent(finished);  // still watched by the IPC thread: give its signal back
        }
    }
    if (!m_handedOn.empty()) {
        const bool current = m_handedOn.front().seq == m_seq;
        m_handedOn.pop_front();
        return current;
    }
    if (m_dispatchThread && !m_dispatchReadTaken) {
        m_dispatchReadTaken = true;
        return true;
    }
    return false;
}

bool PeerRequest::Finish(HANDLE replyEvent, bool done, bool dispatched) {
    bool eventBusy = false;
    // A listener call handed on still holds the event until it has signalled it.
    if (dispatched && !done) {
        eventBusy = !IsSignalled(replyEvent);
        if (!eventBusy) {
            CallFinished(replyEvent);
            done = m_state != State::kClaimedInline;
        }
    }
    m_dispatchEvent = nullptr;
    const bool tellPeer = done && m_state != State::kAcknowledged;
    m_state = State::kIdle;
    ReturnReplyEvent(replyEvent, eventBusy);
    return tellPeer;
}
