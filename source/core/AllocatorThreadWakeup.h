#pragma once

#include <atomic>
#include <cerrno>
#include <ctime>

#include <semaphore.h>

// Wakes the allocator thread when there is work for it, so that it sleeps between passes instead
// of polling. signal() is safe on the audio thread: an atomic exchange and, for the first signal
// since the last wait, sem_post, which neither locks nor allocates (it is async-signal-safe).
// Signals that come while one is pending fold into it.
class AllocatorThreadWakeup
{
public:
    AllocatorThreadWakeup() { sem_init (&semaphore, 0, 0); }
    ~AllocatorThreadWakeup() { sem_destroy (&semaphore); }

    void signal() noexcept
    {
        if (! pending.exchange (true))
            sem_post (&semaphore);
    }

    // Allocator thread only: returns once signalled or after timeoutMs. Work signalled from here
    // on wakes the next wait, so the pass that follows this call sees everything signalled before.
    void waitFor (int timeoutMs) noexcept
    {
        timespec deadline {};
        clock_gettime (CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long> (timeoutMs % 1000) * 1000000L;

        if (deadline.tv_nsec >= 1000000000L)
        {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }

        while (sem_clockwait (&semaphore, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR)
        {
        }

        pending.store (false);
    }

private:
    sem_t semaphore {};
    std::atomic<bool> pending { false };

    AllocatorThreadWakeup (const AllocatorThreadWakeup&) = delete;
    AllocatorThreadWakeup& operator= (const AllocatorThreadWakeup&) = delete;
};
