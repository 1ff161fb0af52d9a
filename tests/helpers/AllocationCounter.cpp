#include "helpers/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace AllocationCounting
{
    thread_local int activeCounters = 0;
    thread_local long allocations = 0;
    thread_local long frees = 0;

    void* allocate (std::size_t size, std::size_t alignment)
    {
        if (activeCounters > 0)
            ++allocations;

        const auto bytes = size == 0 ? 1 : size;
        void* memory = alignment <= alignof (std::max_align_t)
                           ? std::malloc (bytes)
                           : std::aligned_alloc (alignment, (bytes + alignment - 1) / alignment * alignment);

        if (memory == nullptr)
            throw std::bad_alloc();

        return memory;
    }

    void release (void* memory) noexcept
    {
        if (memory == nullptr)
            return;

        if (activeCounters > 0)
            ++frees;

        std::free (memory);
    }
}

ScopedAllocationCounter::ScopedAllocationCounter()
    : allocationsAtStart (AllocationCounting::allocations), freesAtStart (AllocationCounting::frees)
{
    ++AllocationCounting::activeCounters;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { --AllocationCounting::activeCounters; }

long ScopedAllocationCounter::allocations() const { return AllocationCounting::allocations - allocationsAtStart; }
long ScopedAllocationCounter::frees() const { return AllocationCounting::frees - freesAtStart; }

void* operator new (std::size_t size) { return AllocationCounting::allocate (size, 0); }
void* operator new[] (std::size_t size) { return AllocationCounting::allocate (size, 0); }
void* operator new (std::size_t size, std::align_val_t alignment) { return AllocationCounting::allocate (size, static_cast<std::size_t> (alignment)); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return AllocationCounting::allocate (size, static_cast<std::size_t> (alignment)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return AllocationCounting::allocate (size, 0); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return AllocationCounting::allocate (size, 0); } catch (...) { return nullptr; }
}
void operator delete (void* memory) noexcept { AllocationCounting::release (memory); }
void operator delete[] (void* memory) noexcept { AllocationCounting::release (memory); }
void operator delete (void* memory, std::size_t) noexcept { AllocationCounting::release (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { AllocationCounting::release (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { AllocationCounting::release (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { AllocationCounting::release (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { AllocationCounting::release (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { AllocationCounting::release (memory); }
