/*
 * Guards an array of relaxed atomics with a sequence counter. A writer turns the even counter odd
 * in beginWrite(), stores the points and then releases the next even value. A reader keeps its
 * copy only when the counter was even before it and unchanged after it, and otherwise yields and
 * tries again.
 */
#include "tracks/Waveform.h"

#include <juce_core/juce_core.h>

Waveform::Waveform() noexcept
{
    for (auto& value : values)
        value.store (0.0f, std::memory_order_relaxed);
}

std::uint32_t Waveform::beginWrite() noexcept
{
    for (;;)
    {
        auto current = sequence.load (std::memory_order_relaxed);

        if ((current & 1u) == 0
            && sequence.compare_exchange_weak (current, current + 1, std::memory_order_acquire, std::memory_order_relaxed))
        {
            // Orders the odd counter before the point stores: a reader that picks up a new point
            // then finds the counter changed at its second check.
            std::atomic_thread_fence (std::memory_order_release);
            return current;
        }

        juce::Thread::yield();
    }
}

void Waveform::publish (const float* newValues) noexcept
{
    const auto before = beginWrite();

    for (int i = 0; i < points; ++i)
        values[(size_t) i].store (newValues[i], std::memory_order_relaxed);

    changes.fetch_add (1, std::memory_order_relaxed);
    // With before at 4, the counter is 5 during the copy and 6 from here.
    sequence.store (before + 2, std::memory_order_release);
}

void Waveform::clear() noexcept
{
    const Points zeros {};
    publish (zeros.data());
}

void Waveform::read (float* destination) const noexcept
{
    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        if ((before & 1u) == 0)
        {
            for (int i = 0; i < points; ++i)
                destination[i] = values[(size_t) i].load (std::memory_order_relaxed);

            std::atomic_thread_fence (std::memory_order_acquire);

            if (sequence.load (std::memory_order_relaxed) == before)
                return;
        }

        juce::Thread::yield();
    }
}

Waveform::Points Waveform::read() const noexcept
{
    Points copy;
    read (copy.data());
    return copy;
}

std::uint32_t Waveform::version() const noexcept
{
    return changes.load (std::memory_order_acquire);
}
