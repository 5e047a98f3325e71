// A listener for a side of a channel whose tests ask nothing of it: each request of the peer is acknowledged
// without an answer. Called on the IPC thread; owned by the test that creates the channel.
#pragma once

#include "SyncChannel.h"
#include "SyncServing.h"

class AcknowledgingListener : public ISyncProcessMessageListener {
public:
    void OnSyncProcessMessage(int /*browserId*/, SyncChannel* /*channel*/, HANDLE replyEvent) override {
        SignalSyncServed(replyEvent);
    }
};
