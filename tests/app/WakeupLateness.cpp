/*
 * Runs a thread that sleeps to absolute deadlines on the monotonic clock and records how long
 * after each one it woke. The constructor starts the loop and the destructor ends it; the thread
 * alone writes the counters, and the getters read them as atomics while it runs. A refused
 * real-time priority does not stop the measurement, it only leaves realtime false.
 */
#include "WakeupLateness.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>

namespace
{
    constexpr long long nanosecondsPerSecond = 1000000000LL;

    long long nanosecondsOf (const timespec& time) { return time.tv_sec * nanosecondsPerSecond + time.tv_nsec; }

    timespec timespecOf (long long nanoseconds)
    {
        return { static_cast<time_t> (nanoseconds / nanosecondsPerSecond), static_cast<long> (nanoseconds % nanosecondsPerSecond) };
    }

    long long monotonicNow()
    {
        timespec now {};
        clock_gettime (CLOCK_MONOTONIC, &now);
        return nanosecondsOf (now);
    }
}

// The thread starts in the initialiser list, so its member is declared last: the period and the
// counters it uses must exist first.
WakeupLateness::WakeupLateness (double periodSeconds, int realtimePriority)
    : periodNanoseconds (static_cast<long long> (periodSeconds * 1.0e9)),
      thread ([this, realtimePriority] { run (realtimePriority); })
{
}

WakeupLateness::~WakeupLateness()
{
    running = false;
    thread.join();
}

void WakeupLateness::run (int realtimePriority)
{
    sched_param parameters {};
    parameters.sched_priority = realtimePriority;
    realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0;

    // Deadlines follow an ideal clock, as the server's do, which starts again after a wakeup
    // more than a period late (the server's xrun), so one stall counts once.
    for (auto deadline = monotonicNow() + periodNanoseconds; running.load(); deadline += periodNanoseconds)
    {
        const auto wake = timespecOf (deadline);
        clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
        const auto now = monotonicNow();
        note (now - deadline);

        // With a 10 ms period, waking 25 ms late puts the next deadline 10 ms after now, instead
        // of running through two that have already passed.
        if (now - deadline > periodNanoseconds)
            deadline = now;
    }
}

void WakeupLateness::note (long long lateNanoseconds)
{
    count += 1;
    overMillisecond += lateNanoseconds > 1000000LL ? 1 : 0;
    overPeriod += lateNanoseconds > periodNanoseconds ? 1 : 0;
    longestNanoseconds = std::max (longestNanoseconds.load(), lateNanoseconds);
}
