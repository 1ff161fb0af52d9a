/*
 * Passes audio from one writer thread to one reader thread through a ring buffer, without a lock.
 * Two running counts tell how many samples were written and taken; each side advances only its
 * own, and their difference is what waits to be read.
 */
#include "engine/InputScopeFeed.h"

#include <algorithm>

InputScopeFeed::InputScopeFeed() : samples (std::make_unique<float[]> ((size_t) (numChannels * capacity))) {}

void InputScopeFeed::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto sourceChannels = buffer.getNumChannels();
    numSamples = std::min (numSamples, buffer.getNumSamples());

    if (sourceChannels < 1 || numSamples < 1)
        return;

    const auto start = written.load (std::memory_order_relaxed);

    // A block that does not fit is dropped whole, so unread samples are never overwritten.
    if (start - taken.load (std::memory_order_acquire) + (std::uint64_t) numSamples > (std::uint64_t) capacity)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Ring channels the source lacks repeat its last channel.
        const auto* source = buffer.getReadPointer (std::min (ch, sourceChannels - 1));
        auto* ring = samples.get() + ch * capacity;

        for (int i = 0; i < numSamples; ++i)
            ring[(start + (std::uint64_t) i) % capacity] = source[i];
    }

    // Stored after the samples, so a reader that sees the new count sees them too.
    written.store (start + (std::uint64_t) numSamples, std::memory_order_release);
}

int InputScopeFeed::read (juce::AudioBuffer<float>& destination)
{
    const auto start = taken.load (std::memory_order_relaxed);
    const auto available = written.load (std::memory_order_acquire) - start;
    const auto count = (int) std::min<std::uint64_t> (available, (std::uint64_t) destination.getNumSamples());

    for (int ch = 0; ch < std::min (numChannels, destination.getNumChannels()); ++ch)
    {
        const auto* ring = samples.get() + ch * capacity;
        auto* target = destination.getWritePointer (ch);

        for (int i = 0; i < count; ++i)
            target[i] = ring[(start + (std::uint64_t) i) % capacity];
    }

    // Stored after the copy, since the writer may reuse these places once it sees the count.
    taken.store (start + (std::uint64_t) count, std::memory_order_release);
    return count;
}
