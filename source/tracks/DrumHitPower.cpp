/*
 * Turns the audio on one side of a hit into a power spectrum with powerOf(), and widens such a
 * spectrum with spreadOf() to allow for small shifts in pitch. `length` must not exceed `size`,
 * the number of samples the transform takes in.
 */
#include "tracks/DrumHitPower.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

std::vector<float> DrumHitPower::powerOf (const float* samples, int numSamples, int onset, int length, bool before)
{
    constexpr int edge = 128;
    std::vector<float> buffer ((size_t) size * 2, 0.0f);

    for (int i = 0; i < length; ++i)
    {
        // With `before` the samples run backwards from the onset, so the short rise is on the
        // hit's side either way. Reversing time does not change a power spectrum.
        const auto index = before ? onset - 1 - i : onset + i;

        if (index < 0 || index >= numSamples)
            continue;

        const auto rise = i < edge ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (i + 0.5) / edge) : 1.0;
        // A length of 1000 starts to fall at 750, one of 4096 at 3584.
        const auto fallStart = length - juce::jmin (512, length / 4);
        const auto fall = i < fallStart ? 1.0
                                        : 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (i - fallStart)
                                                                / (length - fallStart));
        buffer[(size_t) i] = (float) (samples[index] * rise * fall);
    }

    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (buffer.data(), true);
    buffer.resize ((size_t) size / 2 + 1);

    for (auto& bin : buffer)
        bin *= bin;

    return buffer;
}

std::vector<float> DrumHitPower::spreadOf (const std::vector<float>& power, double sampleRate)
{
    // At 44100 Hz a bin is 10.8 Hz wide, so the reach is 2 bins.
    const auto reach = juce::jmax (1, (int) (30.0 / (sampleRate / size)));
    std::vector<float> spread (power.size());

    for (size_t bin = 0; bin < power.size(); ++bin)
    {
        const auto first = power.begin() + (std::ptrdiff_t) juce::jmax (0, (int) bin - reach);
        const auto last = power.begin() + (std::ptrdiff_t) juce::jmin ((int) power.size(), (int) bin + reach + 1);
        spread[bin] = *std::max_element (first, last);
    }

    return spread;
}
