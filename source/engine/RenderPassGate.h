#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <thread>

// Lets the engine free what the render thread may be drawing only after every render pass that
// could still hold it has ended. The render thread brackets each pass; the count is odd while one
// runs. A stamp taken after the object became unreachable for new passes is safe to act on once
// hasPassed says so.
class RenderPassGate
{
public:
    void beginPass() { boundaries.fetch_add (1); }
    void endPass() { boundaries.fetch_add (1); }

    juce::uint64 stamp() const { return boundaries.load(); }

    bool hasPassed (juce::uint64 stamped) const
    {
        const auto outsidePass = stamped % 2 == 0;
        return outsidePass || boundaries.load() > stamped;
    }

    // Waits for the pass under way, if any. Never call it on the render thread, nor while
    // holding something a pass waits for (the render list's write lock).
    void waitForPassUnderWay() const
    {
        const auto stamped = stamp();
        while (! hasPassed (stamped))
            std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

private:
    std::atomic<juce::uint64> boundaries { 0 };
};
