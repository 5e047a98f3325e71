/*
 * Maps browser ids to channels in one process-wide table under one lock, and creates and ends
 * channels through it. The table does not own them: erasing an entry frees nothing. Creation keeps
 * whichever channel was registered first for an id.
 */
#include "SyncChannelRegistry.h"

#include <windows.h>

#include <map>

#include "CriticalSectionLock.h"
#include "SyncChannel.h"

namespace {

struct Registry {
    CRITICAL_SECTION lock;
    std::map<int, SyncChannel*> channels;
    Registry() { InitializeCriticalSection(&lock); }
    ~Registry() { DeleteCriticalSection(&lock); }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

// Takes no use, so the pointer holds only while something else keeps the channel alive; Acquire
// takes one.
SyncChannel* SyncChannelRegistry::Find(int browserId) {
    SyncChannel* channel = nullptr;
    Lookup(browserId, &channel);
    return channel;
}

bool SyncChannelRegistry::Lookup(int browserId, SyncChannel** channel) {
    Registry& r = TheRegistry();
    CriticalSectionLock hold(r.lock);
    auto it = r.channels.find(browserId);
    if (channel) *channel = it == r.channels.end() ? nullptr : it->second;
    // Tells an id registered with a null channel from an id not registered.
    return it != r.channels.end();
}

SyncChannel* SyncChannelRegistry::Add(int browserId, SyncChannel* channel) {
    Registry& r = TheRegistry();
    CriticalSectionLock hold(r.lock);
    // emplace leaves an existing entry alone, so the caller gets the earlier channel back and must
    // compare.
    return r.channels.emplace(browserId, channel).first->second;
}

bool SyncChannelRegistry::Remove(int browserId) {
    Registry& r = TheRegistry();
    CriticalSectionLock hold(r.lock);
    return r.channels.erase(browserId) != 0;
}

bool SyncChannelRegistry::RemoveChannel(int browserId, SyncChannel* channel) {
    Registry& r = TheRegistry();
    CriticalSectionLock hold(r.lock);
    auto it = r.channels.find(browserId);
    // The id may by now belong to another channel, whose entry must stay.
    if (it == r.channels.end() || it->second != channel) return false;
    r.channels.erase(it);
    return true;
}

SyncChannel* SyncChannelRegistry::Acquire(int browserId) {
    Registry& r = TheRegistry();
    CriticalSectionLock hold(r.lock);
    auto it = r.channels.find(browserId);
    if (it == r.channels.end() || !it->second) return nullptr;
    // Taken under the lock, so the entry cannot be removed between the lookup and the use.
    it->second->AddUse();
    return it->second;
}

SyncChannel* CreateSyncChannel(int browserId, int browserPid, ISyncProcessMessageListener* listener,
                               const std::string& nameKey) {
    // An existing channel is returned as it is; the other arguments are then ignored.
    if (SyncChannel* existing = SyncChannelRegistry::Find(browserId)) return existing;
    SyncChannel* channel = new SyncChannel(browserId, browserPid, listener, nameKey);
    SyncChannel* registered = SyncChannelRegistry::Add(browserId, channel);
    if (registered != channel) channel->Destroy();  // another thread registered one first
    return registered;
}

bool DestroySyncChannel(int browserId) {
    SyncChannel* channel = SyncChannelRegistry::Acquire(browserId);
    if (!channel) return false;
    // Unregistered before it ends, so that no new lookup finds a channel being destroyed.
    SyncChannelRegistry::RemoveChannel(browserId, channel);
    channel->Destroy();
    // The pointer must not be touched after this, as the last release frees the channel.
    channel->ReleaseUse();
    return true;
}
