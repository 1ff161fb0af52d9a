#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

// The input of every block, on its way to the window's scrolling input view: the audio thread
// writes, the message thread reads, through one fixed ring per channel made before the audio
// starts. Neither side waits or allocates; a block that does not fit while the window reads
// too slowly (or not at all) is dropped.
class InputScopeFeed
{
public:
    static constexpr int numChannels = 2;
    static constexpr int capacity = 1 << 15;

    InputScopeFeed();

    // Audio thread. A mono buffer fills both channels.
    void write (const juce::AudioBuffer<float>& buffer, int numSamples);
    // Message thread: moves up to the destination's length of samples into it, oldest first;
    // returns how many.
    int read (juce::AudioBuffer<float>& destination);

private:
    std::unique_ptr<float[]> samples;
    std::atomic<std::uint64_t> written { 0 };
    std::atomic<std::uint64_t> taken { 0 };

    JUCE_DECLARE_NON_COPYABLE (InputScopeFeed)
};
