/*
 * Scales recorded samples in place, by one factor or along a linear ramp, after checking that the
 * job fits its buffer.
 */
#include "core/GainModifier.h"

void GainModifier::apply() const
{
    // A cleared buffer is silent already, and asking it for a write pointer would drop its cleared
    // mark.
    if (buffer == nullptr || buffer->hasBeenCleared() || kind < constantOverRange || kind > rampOverRangeToo)
        return;

    // The sum is taken in 64 bits, so a large start plus a large length cannot wrap around and
    // pass.
    if (startSample < 0 || numSamples < 0
        || static_cast<juce::int64> (startSample) + numSamples > buffer->getNumSamples())
        return;

    auto& audio = *buffer;

    // Kind 2 ignores the range, so it still runs when the length is zero.
    if (numSamples == 0 && kind != constantOverBuffer)
        return;

    switch (kind)
    {
        case constantOverRange:
        case constantOverRangeToo:
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                juce::FloatVectorOperations::multiply (audio.getWritePointer (ch, startSample), startGain, numSamples);
            break;

        case constantOverBuffer:
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                juce::FloatVectorOperations::multiply (audio.getWritePointer (ch), startGain, audio.getNumSamples());
            break;

        default:
        {
            const auto span = endGain - startGain;

            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            {
                auto* samples = audio.getWritePointer (ch, startSample);

                // From 1 to 0 over 4 samples the factors are 1, 0.75, 0.5 and 0.25.
                for (int k = 0; k < numSamples; ++k)
                    samples[k] *= startGain + static_cast<float> (k) * span / static_cast<float> (numSamples);
            }
            break;
        }
    }
}
