// The whole synchronous request sequence over a browser's sync channel (take the turn and write, notify
// and wait, read the answer), for every requester of either process: the browser control's page
// queries, the render side's page calls, tools and tests. Called on the requesting thread (any thread);
// the channel is held alive for the whole sequence. See SyncChannel.h for the turn and the waits.
#pragma once

#include <windows.h>

#include "SyncChannel.h"

// How one request ended.
enum class SyncRequestResult {
    NotSent,   // no channel, or the request could not be written or announced (or the wait failed)
    NoAnswer,  // the peer took it but left no reply frame, or the request expects none
    Answered,  // the peer answered with a SYNC_MSG_REPLY frame
};

// Sends one request of type with payload to the peer of browserId and waits for it to be taken. With
// answer, reads the reply frame afterwards and fills *answer only when the result is Answered; without
// (a notice such as SYNC_MSG_PRINT_LOG) nothing is read back. timeoutMs sets one deadline that every wait
// of the request honours (the turn, a growth of the block, the connection, the answer); once
// it passes the result is NotSent (see WriteSyncMessage and SyncChannel::NotifyAndWait).
SyncRequestResult RunSyncRequest(int browserId, int type, const SyncMessageBuffer& payload, SyncMessage* answer,
                                 DWORD timeoutMs = INFINITE);

// The request sequence for browserId; true with *answer filled (when given) only when the peer answered.
bool SendSyncRequest(int browserId, int type, const SyncMessageBuffer& payload, SyncMessage* answer,
                     DWORD timeoutMs = INFINITE);
