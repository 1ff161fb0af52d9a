#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Moves the attacks of recorded audio toward a rhythmic grid: the audio is cut into slices at
// its onsets, each slice is shifted toward its nearest grid point and written back with short
// fades at its ends. Allocates a working copy, so it runs on the allocator thread.
class AudioQuantizer
{
public:
    // Rewrites the first min(lengthSamples, buffer length) samples of every channel, or leaves
    // the buffer untouched when there is nothing to move.
    static void quantize (juce::AudioBuffer<float>& buffer, const std::vector<int>& onsets, int gridSamples,
                          float strengthPercent, int lengthSamples);

private:
    struct Slice
    {
        int start = 0;
        int end = 0;
        int target = 0;
    };

    static constexpr int maxFadeSamples = 256;

    static std::vector<int> onsetsWithin (const std::vector<int>& onsets, int length);
    static std::vector<Slice> makeSlices (const std::vector<int>& cuts, int gridSamples, float strength, int length);
    static int nearestGridPoint (int position, int gridSamples, int length);
    static void cutOverlaps (std::vector<Slice>& slicesByTarget);
    static void writeSlice (const Slice& slice, const juce::AudioBuffer<float>& source,
                            juce::AudioBuffer<float>& destination, int length);
};
