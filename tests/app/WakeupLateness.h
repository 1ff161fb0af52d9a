#pragma once

#include <atomic>
#include <thread>

// A reference for JACK's xruns: a thread at the app's real-time priority that does nothing but
// wake every period, as the dummy server's own thread does, and counts how late it woke. On a
// machine that wakes an idle real-time thread more than a period late, the server's own
// lateness is the machine's, not its clients'.
class WakeupLateness
{
public:
    WakeupLateness (double periodSeconds, int realtimePriority);
    ~WakeupLateness();

    bool isRealtime() const { return realtime.load(); }
    long wakeups() const { return count.load(); }
    long lateByMoreThanAMillisecond() const { return overMillisecond.load(); }
    long lateByMoreThanAPeriod() const { return overPeriod.load(); }
    double longestMilliseconds() const { return static_cast<double> (longestNanoseconds.load()) / 1.0e6; }

private:
    void run (int realtimePriority);
    void note (long long lateNanoseconds);

    const long long periodNanoseconds;
    std::atomic<bool> running { true }, realtime { false };
    std::atomic<long> count { 0 }, overMillisecond { 0 }, overPeriod { 0 };
    std::atomic<long long> longestNanoseconds { 0 };
    std::thread thread;
};
