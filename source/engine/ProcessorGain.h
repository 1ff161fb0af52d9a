#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// The ramped gains of the audio callback (input, track output, global): a steady gain is one
// vector multiply-and-add; a change moves at most `maxStep` per call, linearly over the samples.
namespace ProcessorGain
{
    constexpr double steadyTolerance = 2.220446049250313e-16;

    // dest[i] += source[i] x gain, the gain moving from `current` one step towards `target`.
    // A negative current gain (never applied) starts at the target. Returns the gain reached.
    inline double addWithRamp (float* dest, const float* source, int numSamples, float target, double current, float maxStep)
    {
        if (numSamples <= 0)
            return current;

        if (current < 0.0)
            current = target;

        const auto difference = (double) target - current;

        if (std::abs (difference) < steadyTolerance)
        {
            juce::FloatVectorOperations::addWithMultiply (dest, source, target, numSamples);
            return current;
        }

        const auto next = current + (difference > 0.0 ? 1.0 : -1.0) * juce::jmin ((double) maxStep, std::abs (difference));
        auto gain = (float) current;
        const auto increment = (float) (next - current) / (float) numSamples;

        for (int i = 0; i < numSamples; ++i)
        {
            dest[i] += source[i] * gain;
            gain += increment;
        }

        return next;
    }
}
