/*
 * Scans the front of an output block channel by channel and stops at the first NaN or infinity.
 * One such sample in one channel silences that stretch in all channels, and the caller learns of
 * it through the return value.
 */
#include "engine/NonFiniteOutputGuard.h"

#include <cmath>

namespace NonFiniteOutputGuardDetail
{
    bool holdsNonFinite (const float* samples, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                return true;

        return false;
    }
}

bool NonFiniteOutputGuard::silenceNonFiniteBlock (juce::AudioBuffer<float>& buffer, int numSamples,
                                                  KavrelContext& context)
{
    // A count above the buffer's own length would read and clear past its end.
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    auto found = false;

    for (int channel = 0; channel < buffer.getNumChannels() && ! found; ++channel)
        found = NonFiniteOutputGuardDetail::holdsNonFinite (buffer.getReadPointer (channel), numSamples);

    if (! found)
        return false;

    buffer.clear (0, numSamples);

    // exchange hands back the earlier value, so the log line is written once per context, however
    // many blocks are silenced.
    if (! context.nonFiniteOutputLogged.exchange (true))
        context.logWith ([] (std::string& line) { line.assign ("Output held a sample that was not a finite number; such blocks are silenced"); });

    return true;
}
