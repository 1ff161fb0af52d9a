#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <thread>

// Lets the engine free what the window may be reading only after every read that could still
// hold it has ended. Two readers bracket their reads, each with its own count, odd while a read
// runs: the render thread's passes and the window's checks for what changed on screen. A stamp
// taken after the object became unreachable for new reads is safe to act on once hasPassed says so.
class RenderPassGate
{
public:
    enum Reader
    {
        renderPass = 0,
        changeCheck = 1
    };

    void beginPass (Reader reader = renderPass) { boundaries[reader].fetch_add (1); }
    void endPass (Reader reader = renderPass) { boundaries[reader].fetch_add (1); }

    juce::uint64 stamp() const
    {
        return (juce::uint64) boundaries[renderPass].load() | (juce::uint64) boundaries[changeCheck].load() << 32;
    }

    bool hasPassed (juce::uint64 stamped) const
    {
        for (auto reader : { renderPass, changeCheck })
        {
            const auto count = (juce::uint32) (stamped >> (32 * reader));

            if (count % 2 == 1 && boundaries[reader].load() == count)
                return false;
        }

        return true;
    }

    // The window also keeps pointers to loops from one tick to the next (its tiles and
    // thumbnails). A loop removed while the window is open is numbered as it is announced, and
    // freed only once a tick let go of every loop up to its number.
    juce::uint32 announceLoopRemoval() { return loopRemovalsAnnounced.fetch_add (1) + 1; }
    juce::uint32 loopRemovalsSoFar() const { return loopRemovalsAnnounced.load(); }

    void windowLetGoOfLoopsUpTo (juce::uint32 removals)
    {
        for (auto seen = loopRemovalsLetGo.load(); seen < removals && ! loopRemovalsLetGo.compare_exchange_weak (seen, removals);)
            ;
    }

    // 0: removed while no window was open.
    bool windowHasLetGoOf (juce::uint32 removal) const { return removal <= loopRemovalsLetGo.load(); }

    // Waits for the reads under way, if any. Never call it on the render thread, nor while
    // holding something a read waits for (the render list's write lock).
    void waitForPassUnderWay() const
    {
        const auto stamped = stamp();
        while (! hasPassed (stamped))
            std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

private:
    std::atomic<juce::uint32> boundaries[2] { { 0 }, { 0 } };
    std::atomic<juce::uint32> loopRemovalsAnnounced { 0 }, loopRemovalsLetGo { 0 };
};
