#pragma once

// Counts the heap allocations and frees made on the calling thread while it is alive: malloc,
// calloc, realloc, memalign, aligned_alloc, posix_memalign and free, and so operator new and
// delete (AllocationCounter.cpp). Other threads' calls are never counted, so code meant for the
// audio thread can be shown to neither allocate nor free while the window and its render thread
// work beside it.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    long allocations() const;
    long frees() const;

private:
    long allocationsAtStart;
    long freesAtStart;
};
