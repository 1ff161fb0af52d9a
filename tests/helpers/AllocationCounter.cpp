#include "helpers/AllocationCounter.h"

#include <cerrno>
#include <cstddef>

// Every heap call of the C library (and so every operator new and delete, which end there) is
// counted on the thread that makes it while a counter is alive on that thread. The plain build
// replaces the C library's allocation functions and forwards them to glibc's own; under a
// sanitizer, which owns those functions, its allocator hooks do the counting.
namespace AllocationCounting
{
    // Plain, zero-initialised thread locals: reading them never allocates.
    thread_local int activeCounters = 0;
    thread_local long allocations = 0;
    thread_local long frees = 0;

    inline void countAllocation() noexcept
    {
        if (activeCounters > 0)
            ++allocations;
    }

    inline void countFree (const volatile void* memory) noexcept
    {
        if (memory != nullptr && activeCounters > 0)
            ++frees;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// The sanitizers' own allocator hook, which GCC ships no header for.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onMalloc) (const volatile void*, std::size_t),
                                                          void (*onFree) (const volatile void*));

namespace AllocationCounting
{
    void onMalloc (const volatile void*, std::size_t) { countAllocation(); }
    void onFree (const volatile void* memory) { countFree (memory); }

    const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
}

#else

extern "C"
{
    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* memory, std::size_t size);
    void* __libc_memalign (std::size_t alignment, std::size_t size);
    void __libc_free (void* memory);

    void* malloc (std::size_t size)
    {
        AllocationCounting::countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        AllocationCounting::countAllocation();
        return __libc_calloc (count, size);
    }

    // Counted as what it may do: a new block, and the old one freed.
    void* realloc (void* memory, std::size_t size)
    {
        AllocationCounting::countAllocation();
        AllocationCounting::countFree (memory);
        return __libc_realloc (memory, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        AllocationCounting::countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        AllocationCounting::countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        AllocationCounting::countAllocation();
        auto* memory = __libc_memalign (alignment, size);

        if (memory == nullptr)
            return ENOMEM;

        *result = memory;
        return 0;
    }

    void free (void* memory)
    {
        AllocationCounting::countFree (memory);
        __libc_free (memory);
    }
}

#endif

ScopedAllocationCounter::ScopedAllocationCounter()
    : allocationsAtStart (AllocationCounting::allocations), freesAtStart (AllocationCounting::frees)
{
    ++AllocationCounting::activeCounters;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { --AllocationCounting::activeCounters; }

long ScopedAllocationCounter::allocations() const { return AllocationCounting::allocations - allocationsAtStart; }
long ScopedAllocationCounter::frees() const { return AllocationCounting::frees - freesAtStart; }
