#include "engine/AllocatorThread.h"
#include "core/AllocatorThreadWakeup.h"
#include "core/KavrelContext.h"
#include "helpers/PollUntil.h"
#include "helpers/TemporaryHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

TEST (AllocatorThreadWakeup, ASignalEndsAWaitUnderWayOrTheNextOne)
{
    AllocatorThreadWakeup wakeup;

    // Signalled before: the wait returns at once, and repeated signals fold into that one.
    wakeup.signal();
    wakeup.signal();
    wakeup.waitFor (60000);

    // Signalled from another thread while the wait is under way.
    std::atomic<bool> woken { false };
    std::thread waiter ([&] {
        wakeup.waitFor (60000);
        woken = true;
    });

    EXPECT_TRUE (pollUntil ([&] {
        wakeup.signal();
        return woken.load();
    }));
    waiter.join();
}

TEST (AllocatorThreadWakeup, WithNoSignalTheWaitEndsAtItsTimeout)
{
    AllocatorThreadWakeup wakeup;
    const auto start = std::chrono::steady_clock::now();
    wakeup.waitFor (30);
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (30));
}

// With nothing to do the thread sleeps between housekeeping passes instead of polling.
TEST (AllocatorThreadWakeup, AnIdleAllocatorRunsOnlyHousekeepingPasses)
{
    const TemporaryHome wakeupHome;
    auto context = std::make_shared<KavrelContext>();
    context->rings = std::make_unique<AllocatorRings>();
    std::atomic<Track*> noTrack { nullptr };
    AllocatorThread allocator (context, noTrack);
    allocator.start();

    ASSERT_TRUE (pollUntil ([&] { return context->rings->spareMidiLayers.isFull(); }));
    const auto before = allocator.getCompletedPasses();
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    const auto passes = allocator.getCompletedPasses() - before;

    EXPECT_LE (passes, 400u / AllocatorThread::housekeepingPeriodMs + 4);
    allocator.stop();
}
