#pragma once

#include <cstddef>

// Counts, on the calling thread while it is alive, the mutexes taken with a blocking lock
// (pthread_mutex_lock, and so every juce::CriticalSection and std::mutex), the try-locks, and
// the waits of a spin lock that found its lock taken (juce::SpinLock yields the thread then).
// Each blocking acquisition is kept with its mutex, so a caller can tell the locks apart.
// Other threads' calls are never counted. Under a sanitizer, which owns these functions, it
// counts nothing and says so.
class ScopedLockCounter
{
public:
    static constexpr int maxDistinctMutexes = 64;

    ScopedLockCounter();
    ~ScopedLockCounter();

    static bool isAvailable();

    long blockingLocks() const;
    long tryLocks() const;
    long yields() const;

    // The mutexes taken with a blocking lock so far, each with its number of acquisitions.
    int numDistinctMutexes() const;
    const void* mutexAt (int i) const;
    long acquisitionsOf (int i) const;
    void* callerOf (int i) const;

private:
    long blockingAtStart, tryAtStart, yieldsAtStart;
};
