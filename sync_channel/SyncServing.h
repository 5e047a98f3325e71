// The serving side of one synchronous request of the peer (read it, answer it, write the reply, signal once),
// for every listener of either process: the browser side's client handler, the render side's bridge
// delegate, tools and tests. The counterpart of RunSyncRequest (SyncRequest.h). Called on the thread that
// serves the request: the thread the channel called the listener on, or the one the listener handed it to.
//
// A listener's OnSyncProcessMessage(browserId, channel, replyEvent) ends every request it is given exactly
// once: by ServeSyncRequest, or, for a request it drops unserved, by SignalSyncServed alone.
#pragma once

#include <windows.h>

#include <functional>

#include "SyncChannel.h"

// Builds the answer to request into *answer; false: no answer (a type it does not serve, nothing to say).
using SyncAnswerer = std::function<bool(SyncMessage& request, SyncMessageBuffer* answer)>;

// How one served request ended.
enum class SyncServeResult {
    NoRequest,  // no channel, or no request could be read: answer was not asked
    NoAnswer,   // answer gave none (or threw), or the reply could not be written
    Answered,   // the SYNC_MSG_REPLY frame was written
};

// Reads the request of channel, asks answer for its answer, writes it as the reply frame and then tells the
// channel the request is done (SignalSyncServed(replyEvent)): exactly once, in every case, also without a
// channel and when answer throws.
SyncServeResult ServeSyncRequest(SyncChannel* channel, HANDLE replyEvent, const SyncAnswerer& answer);

// Tells the channel that the listener call given replyEvent is done with its request. Inside that call, on
// the thread the channel made it on, this only sets the call's flag, which the channel reads when the call
// returns; anywhere else (another thread, or after the call returned) it signals replyEvent. A second
// signal of the same call on its own thread changes nothing. Nothing for a null event.
void SignalSyncServed(HANDLE replyEvent);
