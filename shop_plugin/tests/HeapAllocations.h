#pragma once
// Finds heap blocks that a piece of code leaves behind: records the blocks one thread allocates with
// operator new and forgets each one when any thread frees it. Linking this file replaces the program's
// global operator new and delete. One tracker at a time; made and read on the test's thread.
#include <cstddef>

class HeapAllocationsOfThread {
public:
    HeapAllocationsOfThread();
    ~HeapAllocationsOfThread();
    HeapAllocationsOfThread(const HeapAllocationsOfThread&) = delete;
    HeapAllocationsOfThread& operator=(const HeapAllocationsOfThread&) = delete;

    // On the thread to watch: its allocations from now on are recorded.
    void Track();
    // On the watched thread: no further allocations are recorded.
    void Stop();
    // Recorded blocks not freed yet (blocks that did not fit the record count as never freed).
    size_t Live() const;
};
