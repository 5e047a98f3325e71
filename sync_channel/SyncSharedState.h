// The words both sides of a channel share beside the block, mapped by each side's SyncChannel under
// "sync_state_name_<browser pid>_<browser id>": the block's current size, so that a side created late
// maps all of it, the turn and what its fairness needs.
#pragma once

#include <windows.h>

#include <cstddef>

struct SyncSharedState {
    volatile LONG blockSize;
    volatile LONG waiting[2];  // requesters waiting for the turn, per side (0 browser, 1 render)
    volatile LONG lastSide;    // 1 + side of the last holder of the turn, 0 before the first
    // Key of the turn's holder (its process id and a stamp of that process's creation time, see
    // SyncTurn::ProcessKey), 0 while the turn is free. Taken and given back by interlocked exchanges; a
    // holder whose process has ended, whose id now names another process, or that is neither side's process,
    // is replaced by the next requester. At offset 16: 8-byte aligned in every view.
    volatile LONG64 turnOwner;
    volatile LONG reserved[10];
};
static_assert(sizeof(SyncSharedState) == 64, "both sides map the same state block");
static_assert(offsetof(SyncSharedState, turnOwner) == 16, "the turn's owner is 8-byte aligned");
