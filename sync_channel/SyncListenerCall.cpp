/*
 * Links the listener calls of one thread into a stack through m_outer, so that a completion
 * reported on that thread finds the innermost one.
 */
#include "SyncListenerCall.h"

namespace {

thread_local SyncListenerCall* t_currentCall = nullptr;

}  // namespace

SyncListenerCall::SyncListenerCall(HANDLE replyEvent) : m_replyEvent(replyEvent), m_outer(t_currentCall) {
    t_currentCall = this;
}

SyncListenerCall::~SyncListenerCall() { t_currentCall = m_outer; }

bool SyncListenerCall::MarkCurrent(HANDLE replyEvent) {
    SyncListenerCall* call = t_currentCall;
    if (!call || call->m_replyEvent != replyEvent) return false;
    call->m_served = true;
    return true;
}
