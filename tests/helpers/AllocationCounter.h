#pragma once

// Counts the heap allocations and frees made on the calling thread while it is alive. The test
// binary replaces the global operator new and delete for this (AllocationCounter.cpp), so code
// meant for the audio thread can be shown to neither allocate nor free.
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
