/*
 * Closes a browser's synchronous channel by handing its id to DestroySyncChannel.
 */
#include "SyncChannelClose.h"

#include "SyncChannel.h"

void CloseSyncChannel(int browserId) { DestroySyncChannel(browserId); }
