/*
 * Carries one request through its whole sequence on the calling thread, holding the channel from
 * the lookup until the reply has been read. The reply lands in a local message first, so the
 * caller's answer is untouched by a request that fails.
 */
#include "SyncRequest.h"

namespace {

// Reads the frame left for this thread; true only for a reply.
bool ReadReply(SyncChannel* channel, SyncMessage* reply) {
    return ReadSyncMessage(channel, reply) && reply->type == SYNC_MSG_REPLY;
}

}  // namespace

SyncRequestResult RunSyncRequest(int browserId, int type, const SyncMessageBuffer& payload, SyncMessage* answer,
                                 DWORD timeoutMs) {
    SyncChannel* channel = SyncChannelRegistry::Acquire(browserId);
    if (!channel) return SyncRequestResult::NotSent;
    SyncRequestResult result = SyncRequestResult::NotSent;
    SyncMessage reply;
    // A failed write skips the notice, and either failure keeps NotSent; once both succeed, a
    // missing or unreadable reply can only lower the result to NoAnswer.
    if (WriteSyncMessage(channel, type, payload, timeoutMs) && channel->NotifyAndWait(timeoutMs))
        result = answer && ReadReply(channel, &reply) ? SyncRequestResult::Answered : SyncRequestResult::NoAnswer;
    // Pairs with Acquire on every path past the null check; the swap below needs only local data.
    channel->ReleaseUse();
    if (result == SyncRequestResult::Answered) {
        answer->payload.Swap(reply.payload);
        answer->type = reply.type;
        answer->browserId = reply.browserId;
    }
    return result;
}

bool SendSyncRequest(int browserId, int type, const SyncMessageBuffer& payload, SyncMessage* answer, DWORD timeoutMs) {
    SyncMessage unread;  // a caller without answer still asks for a reply
    return RunSyncRequest(browserId, type, payload, answer ? answer : &unread, timeoutMs) ==
           SyncRequestResult::Answered;
}
