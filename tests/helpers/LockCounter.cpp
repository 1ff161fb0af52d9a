/*
 * Defines pthread_mutex_lock, pthread_mutex_trylock and sched_yield in the test program, so that
 * they count and then forward to the C library. The counts are thread locals that rise only while
 * a counter is alive on that thread. A ScopedLockCounter notes the totals when it starts and
 * reports the difference, so counters can nest, but the table of mutexes is shared by nested
 * counters and starts afresh with the outermost.
 */
#include "helpers/LockCounter.h"

#include <pthread.h>
#include <sched.h>

namespace LockCounting
{
    // Plain, zero-initialised thread locals: touching them never allocates or locks.
    thread_local int activeCounters = 0;
    thread_local long blocking = 0;
    thread_local long tries = 0;
    thread_local long yields = 0;
    thread_local const void* mutexes[ScopedLockCounter::maxDistinctMutexes] = {};
    thread_local long acquisitions[ScopedLockCounter::maxDistinctMutexes] = {};
    // Return address of the first blocking call for the mutex in the same slot; later callers are
    // not kept.
    thread_local void* callers[ScopedLockCounter::maxDistinctMutexes] = {};
    thread_local int numMutexes = 0;

    __attribute__((noinline)) void countBlocking (const void* mutex, void* caller) noexcept
    {
        if (activeCounters == 0)
            return;

        ++blocking;

        for (int i = 0; i < numMutexes; ++i)
        {
            if (mutexes[i] == mutex)
            {
                ++acquisitions[i];
                return;
            }
        }

        // With 64 mutexes listed, a further one still counts in the total but gets no entry.
        if (numMutexes < ScopedLockCounter::maxDistinctMutexes)
        {
            mutexes[numMutexes] = mutex;
            callers[numMutexes] = caller;
            acquisitions[numMutexes++] = 1;
        }
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

bool ScopedLockCounter::isAvailable() { return false; }

#else

bool ScopedLockCounter::isAvailable() { return true; }

// The C library's own functions under their versioned names, which these forward to.
__asm__ (".symver libcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver libcMutexTryLock, __pthread_mutex_trylock@GLIBC_2.2.5");

extern "C"
{
    // A wrapper that called the public name would call itself without end, hence these aliases.
    int libcMutexLock (pthread_mutex_t* mutex);
    int libcMutexTryLock (pthread_mutex_t* mutex);
}

extern "C"
{
    int __sched_yield();

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        LockCounting::countBlocking (mutex, __builtin_return_address (0));
        return libcMutexLock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        // Counted before the attempt, so a try that finds the mutex taken counts too.
        if (LockCounting::activeCounters > 0)
            ++LockCounting::tries;

        return libcMutexTryLock (mutex);
    }

    int sched_yield()
    {
        if (LockCounting::activeCounters > 0)
            ++LockCounting::yields;

        return __sched_yield();
    }
}

#endif

ScopedLockCounter::ScopedLockCounter()
    : blockingAtStart (LockCounting::blocking), tryAtStart (LockCounting::tries), yieldsAtStart (LockCounting::yields)
{
    // With 3 locks under an outer counter and then 2 under an inner one, the inner reports 2 and
    // the outer 5, while both list the mutexes of all five.
    if (LockCounting::activeCounters++ == 0)
        LockCounting::numMutexes = 0;
}

ScopedLockCounter::~ScopedLockCounter() { --LockCounting::activeCounters; }

long ScopedLockCounter::blockingLocks() const { return LockCounting::blocking - blockingAtStart; }
long ScopedLockCounter::tryLocks() const { return LockCounting::tries - tryAtStart; }
long ScopedLockCounter::yields() const { return LockCounting::yields - yieldsAtStart; }
int ScopedLockCounter::numDistinctMutexes() const { return LockCounting::numMutexes; }
// Here and below, i must lie between 0 and numDistinctMutexes() - 1; it is not checked.
const void* ScopedLockCounter::mutexAt (int i) const { return LockCounting::mutexes[i]; }
long ScopedLockCounter::acquisitionsOf (int i) const { return LockCounting::acquisitions[i]; }
void* ScopedLockCounter::callerOf (int i) const { return LockCounting::callers[i]; }
