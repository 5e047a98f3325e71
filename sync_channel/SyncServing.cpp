/*
 * Reads a request, has the callback answer it and reports the end, through the current call's flag
 * or the event.
 */
#include "SyncServing.h"

#include "SyncListenerCall.h"

void SignalSyncServed(HANDLE replyEvent) {
    if (replyEvent && !SyncListenerCall::MarkCurrent(replyEvent)) SetEvent(replyEvent);
}

SyncServeResult ServeSyncRequest(SyncChannel* channel, HANDLE replyEvent, const SyncAnswerer& answer) {
    SyncServeResult result = SyncServeResult::NoRequest;
    SyncMessage request;
    if (channel && ReadSyncMessage(channel, &request)) {
        result = SyncServeResult::NoAnswer;
        SyncMessageBuffer reply;
        bool answered = false;
        // An exception leaving here would skip the signal below, and the request would never be
        // reported as done.
        try {
            answered = answer(request, &reply);
        } catch (...) {
            answered = false;  // no answer; the request still ends below
        }
        if (answered && WriteSyncMessage(channel, SYNC_MSG_REPLY, reply)) result = SyncServeResult::Answered;
    }
    // Comes after the reply is written, because it declares the request over.
    SignalSyncServed(replyEvent);
    return result;
}
