// The process's channels by browser id, and the creation and end of a channel with its entry.
#pragma once

#include <string>

class SyncChannel;
class ISyncProcessMessageListener;

// Creates and registers the channel of browserId unless one is registered already (that one stays,
// the new arguments are dropped). Returns the registered channel. nameKey: see SyncChannel.
SyncChannel* CreateSyncChannel(int browserId, int browserPid, ISyncProcessMessageListener* listener,
                               const std::string& nameKey = std::string());

// Takes the channel of browserId out of the registry and destroys it; false when there was none.
bool DestroySyncChannel(int browserId);

// Process-wide map browser id to channel (not owning). Every operation takes one lock. Called by any
// thread; the map lives as long as the process.
class SyncChannelRegistry {
public:
    static SyncChannel* Find(int browserId);
    // True when there is an entry (*channel, when given, receives it; it may be null).
    static bool Lookup(int browserId, SyncChannel** channel);
    // Adds the entry unless browserId has one; returns the registered channel.
    static SyncChannel* Add(int browserId, SyncChannel* channel);
    static bool Remove(int browserId);
    // Removes the entry only when it still maps to channel.
    static bool RemoveChannel(int browserId, SyncChannel* channel);
    // Finds the channel and holds it (SyncChannel::AddUse) so that Destroy keeps it alive.
    static SyncChannel* Acquire(int browserId);
};
