/*
 * Cuts the audio at its onsets, gives each slice a target nearer the grid, and builds the result
 * in a second, silent buffer before copying it back. The slices must be sorted by target before
 * overlaps are cut, because each is compared only with its successor. After that no two slices
 * write to the same sample, and places no slice reaches stay silent.
 */
#include "tracks/AudioQuantizer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

void AudioQuantizer::quantize (juce::AudioBuffer<float>& buffer, const std::vector<int>& onsets, int gridSamples,
                               float strengthPercent, int lengthSamples)
{
    const auto strength = juce::jlimit (0.0f, 100.0f, strengthPercent) / 100.0f;

    // Written so that a NaN strength also leaves the buffer alone.
    if (gridSamples <= 0 || onsets.empty() || buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0
        || ! (strength >= 0.001f))
        return;

    // A length of zero or less leaves no onset within range, so the call returns before a buffer
    // of that size is made.
    const auto length = std::min (lengthSamples, buffer.getNumSamples());
    const auto cuts = onsetsWithin (onsets, length);

    if (cuts.empty())
        return;

    auto slices = makeSlices (cuts, gridSamples, strength, length);

    // Equal targets keep the order the slices were made in, so an onset's slice always wins over
    // the audio before the first onset.
    std::stable_sort (slices.begin(), slices.end(), [] (const Slice& a, const Slice& b) { return a.target < b.target; });
    cutOverlaps (slices);

    juce::AudioBuffer<float> quantized (buffer.getNumChannels(), length);
    quantized.clear();

    for (const auto& slice : slices)
        writeSlice (slice, buffer, quantized, length);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.copyFrom (channel, 0, quantized, channel, 0, length);
}

std::vector<int> AudioQuantizer::onsetsWithin (const std::vector<int>& onsets, int length)
{
    std::vector<int> cuts;
    std::copy_if (onsets.begin(), onsets.end(), std::back_inserter (cuts),
                  [length] (int onset) { return onset >= 0 && onset < length; });
    // Sorted and without duplicates, each cut can serve as the end of the slice before it, and no
    // slice is empty.
    std::sort (cuts.begin(), cuts.end());
    cuts.erase (std::unique (cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

std::vector<AudioQuantizer::Slice> AudioQuantizer::makeSlices (const std::vector<int>& cuts, int gridSamples,
                                                               float strength, int length)
{
    std::vector<Slice> slices;
    slices.reserve (cuts.size() + 1);

    // Audio before the first onset becomes a slice that stays at 0.
    if (cuts.front() > 0)
        slices.push_back ({ 0, cuts.front(), 0 });

    for (size_t k = 0; k < cuts.size(); ++k)
    {
        const auto start = cuts[k];
        const auto end = k + 1 < cuts.size() ? cuts[k + 1] : length;
        // With onset 1100, grid 1000 and strength 0.5, the nearest point is 1000, the shift -50
        // and the target 1050.
        const auto shift = (int) std::lround ((double) strength * (nearestGridPoint (start, gridSamples, length) - start));
        slices.push_back ({ start, end, juce::jlimit (0, length - 1, start + shift) });
    }

    return slices;
}

int AudioQuantizer::nearestGridPoint (int position, int gridSamples, int length)
{
    // 64 bits: a huge grid must not overflow; an exact half goes to the later point.
    const auto grid = (juce::int64) gridSamples;
    // With a grid of 1000, position 1499 gives 1000 and 1500 gives 2000.
    const auto point = ((position + grid / 2) / grid) * grid;
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) length - 1, point);
}

void AudioQuantizer::cutOverlaps (std::vector<Slice>& slicesByTarget)
{
    for (size_t k = 0; k + 1 < slicesByTarget.size(); ++k)
    {
        auto& slice = slicesByTarget[k];
        const auto nextTarget = slicesByTarget[k + 1].target;

        // A slice 1000 long at target 0 is cut to 800 when the next target is 800. With equal
        // targets the earlier slice shrinks to nothing, and writeSlice skips it.
        if (slice.target + (slice.end - slice.start) > nextTarget)
            slice.end = slice.start + std::max (0, nextTarget - slice.target);
    }
}

void AudioQuantizer::writeSlice (const Slice& slice, const juce::AudioBuffer<float>& source,
                                 juce::AudioBuffer<float>& destination, int length)
{
    if (slice.end - slice.start <= 0 || slice.target >= length)
        return;

    const auto count = std::min ({ slice.end - slice.start, length - slice.target, length - slice.start });

    for (int channel = 0; channel < source.getNumChannels(); ++channel)
        destination.copyFrom (channel, slice.target, source, channel, slice.start, count);

    // A slice that has not moved keeps its edges unfaded.
    if (slice.target == slice.start || count <= 1)
        return;

    // An eighth of the length limits the fade in short buffers: 800 samples allow 100, and fewer
    // than 8 allow none.
    const auto fade = std::min ({ maxFadeSamples, length / 8, count });

    if (fade == 0)
        return;

    // Ramps of k / fade: the first sample falls silent, the last keeps 1 / fade.
    destination.applyGainRamp (slice.target, fade, 0.0f, 1.0f);
    // In a slice shorter than two fades the ramps overlap and their gains multiply.
    destination.applyGainRamp (slice.target + count - fade, fade, 1.0f, 0.0f);
}
