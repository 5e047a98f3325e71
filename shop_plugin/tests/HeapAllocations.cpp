/*
 * Puts malloc and free under the program's global operator new and delete and notes tracked blocks
 * in a fixed table of atomic slots. The forms of new defined here end in Allocate and the deletes
 * in Free. Recording is switched per thread by Track and Stop, while forgetting works on all
 * threads as long as a tracker lives. The table is a plain array because a container would
 * allocate through operator new and call back into itself.
 */
#include "HeapAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

const size_t kSlots = 4096;
std::atomic<void*> g_blocks[kSlots];
std::atomic<size_t> g_overflow(0);
std::atomic<bool> g_active(false);
thread_local bool t_tracking = false;

void Record(void* block) {
    for (std::atomic<void*>& slot : g_blocks) {
        // A failed exchange writes the slot's content into this variable, so it is reset for each
        // slot.
        void* empty = nullptr;
        if (slot.compare_exchange_strong(empty, block)) return;
    }
    ++g_overflow;
}

void Forget(void* block) {
    if (!g_active.load()) return;
    for (std::atomic<void*>& slot : g_blocks) {
        void* expected = block;
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

void* Allocate(size_t size) {
    // malloc(0) may return null, which operator new would take for a failure.
    void* block = std::malloc(size ? size : 1);
    if (block && t_tracking) Record(block);
    return block;
}

void Free(void* block) {
    if (!block) return;
    // Must come before free: afterwards another thread could be given the same address, and its
    // new record would be erased.
    Forget(block);
    std::free(block);
}

}  // namespace

void* operator new(size_t size) {
    void* block = Allocate(size);
    if (!block) throw std::bad_alloc();
    return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, size_t) noexcept { Free(block); }
void operator delete[](void* block, size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }

HeapAllocationsOfThread::HeapAllocationsOfThread() {
    for (std::atomic<void*>& slot : g_blocks) slot = nullptr;
    g_overflow = 0;
    g_active = true;
}

HeapAllocationsOfThread::~HeapAllocationsOfThread() {
    g_active = false;
    for (std::atomic<void*>& slot : g_blocks) slot = nullptr;
}

void HeapAllocationsOfThread::Track() { t_tracking = true; }

void HeapAllocationsOfThread::Stop() { t_tracking = false; }

size_t HeapAllocationsOfThread::Live() const {
    size_t live = g_overflow.load();
    for (const std::atomic<void*>& slot : g_blocks) {
        if (slot.load()) ++live;
    }
    return live;
}
