// Serving side of a benchmark's channel: answers every request with a 16-byte string.
// Called on the channel's IPC thread; owned by the benchmark that registers it.
#pragma once

#include "SyncServing.h"

class EchoListener : public ISyncProcessMessageListener {
public:
    void OnSyncProcessMessage(int, SyncChannel* channel, HANDLE replyEvent) override {
        ServeSyncRequest(channel, replyEvent, [](SyncMessage&, SyncMessageBuffer* answer) {
            answer->WriteString("fifteen-bytes..");
            return true;
        });
    }
};
