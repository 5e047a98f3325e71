// The words both sides of a channel share beside the block, mapped by each side's SyncChannel under
// "sync_state_name_<browser pid>_<browser id>": the block's current size, so that a side created late
// maps all of it, the turn and what its fairness needs, and the numbers of the exchanges.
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
    // Exchanges: every request, with its answer and the growths of the block it needs, is one exchange,
    // numbered from this word by the requester once it holds the turn (never 0). The word outlives every
    // render process, so a new peer's series never repeats a number of an earlier peer's.
    volatile LONG exchange;
    // Per side: the exchange whose end (its request served, or a growth acknowledged) was last signalled on
    // that side's event, written before the signal; a wake to any other number is a stale signal.
    volatile LONG ended[2];
    // Per side: the exchange whose answer that side is copying into the block, 0 when none. A requester that
    // writes its frame first marks the block's frame as being written and then waits for the peer's copy to be
    // over, and the peer copies only over the request it answers: the answer to a request given up and the next
    // request never mix in the block. The render side's word is cleared by each new render process.
    volatile LONG answering[2];
    volatile LONG reserved[5];
};
static_assert(sizeof(SyncSharedState) == 64, "both sides map the same state block");
static_assert(offsetof(SyncSharedState, turnOwner) == 16, "the turn's owner is 8-byte aligned");
static_assert(offsetof(SyncSharedState, exchange) == 24 && offsetof(SyncSharedState, ended) == 28 &&
                  offsetof(SyncSharedState, answering) == 36,
              "both sides number exchanges in the same words");
