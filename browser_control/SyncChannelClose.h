#pragma once

// Removes the browser's channel from the process's channel registry, then closes and frees it. Nothing when
// the browser has no channel.
void CloseSyncChannel(int browserId);
