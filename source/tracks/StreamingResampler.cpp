#include "tracks/StreamingResampler.h"

#include "tracks/SafeAudioFileReader.h"

#include <cmath>
#include <cstring>

StreamingResampler::StreamingResampler (int numChannels, double fileRate, double sampleRate, int maxBlockSize,
                                        int expectedLength, int maxOutput)
    : resampling (SafeAudioFileReader::needsResampling (fileRate, sampleRate)),
      speedRatio (fileRate / sampleRate),
      maxOutputLength (juce::jmax (0, maxOutput)),
      interpolators ((size_t) numChannels),
      output (numChannels, juce::jlimit (0, maxOutputLength, expectedLength))
{
    // What stays pending between blocks is less than two input samples per output sample.
    if (resampling)
        pending.setSize (numChannels, maxBlockSize + (int) std::ceil (speedRatio) + 8);
}

void StreamingResampler::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    if (! resampling)
    {
        copyStraight (block, numSamples);
        return;
    }

    // One place is kept free for the zero that follows the file's end.
    numSamples = juce::jmin (numSamples, pending.getNumSamples() - 1 - pendingCount);

    for (int channel = 0; channel < pending.getNumChannels(); ++channel)
        pending.copyFrom (channel, pendingCount, block, channel, 0, numSamples);

    pendingCount += numSamples;
    resampleWhatIsSafe();
}

juce::AudioBuffer<float> StreamingResampler::finish (int outputLength)
{
    outputLength = juce::jlimit (0, maxOutputLength, outputLength);

    if (resampling && outputLength > produced)
    {
        // Past the file's end the interpolator reads zeros, as it would in a single pass.
        for (int channel = 0; channel < pending.getNumChannels(); ++channel)
            pending.setSample (channel, pendingCount, 0.0f);

        resample (outputLength - produced);
    }

    output.setSize (output.getNumChannels(), juce::jmin (outputLength, produced), true, false, true);
    return std::move (output);
}

void StreamingResampler::copyStraight (const juce::AudioBuffer<float>& block, int numSamples)
{
    const auto count = juce::jmin (numSamples, maxOutputLength - produced);
    ensureOutputCapacity (produced + count);

    for (int channel = 0; channel < output.getNumChannels(); ++channel)
        output.copyFrom (channel, produced, block, channel, 0, count);

    produced += count;
}

// An output sample never needs more than speedRatio + 1 new input samples, so this many outputs
// can be made without the interpolator running past what has arrived.
void StreamingResampler::resampleWhatIsSafe()
{
    const auto safe = (int) std::floor ((pendingCount - 2) / speedRatio);
    const auto count = juce::jmin (safe, maxOutputLength - produced);

    if (count > 0)
        resample (count);
}

void StreamingResampler::resample (int numOutputSamples)
{
    ensureOutputCapacity (produced + numOutputSamples);
    int used = 0;

    // The interpolator overshoots between steep samples; what comes out stays within the bound
    // the file's own samples were checked against.
    constexpr auto bound = SafeAudioFileReader::maxSampleMagnitude;

    for (int channel = 0; channel < output.getNumChannels(); ++channel)
    {
        auto* destination = output.getWritePointer (channel, produced);
        used = interpolators[(size_t) channel].process (speedRatio, pending.getReadPointer (channel), destination,
                                                        numOutputSamples, juce::jmax (1, pendingCount), 0);
        juce::FloatVectorOperations::clip (destination, destination, -bound, bound, numOutputSamples);
    }

    used = juce::jmin (used, pendingCount);

    for (int channel = 0; channel < pending.getNumChannels(); ++channel)
    {
        auto* samples = pending.getWritePointer (channel);
        std::memmove (samples, samples + used, sizeof (float) * (size_t) (pendingCount - used));
    }

    pendingCount -= used;
    produced += numOutputSamples;
}

void StreamingResampler::ensureOutputCapacity (int needed)
{
    if (needed <= output.getNumSamples())
        return;

    const auto grown = juce::jlimit (needed, juce::jmax (needed, maxOutputLength), 2 * output.getNumSamples());
    output.setSize (output.getNumChannels(), grown, true, false, false);
}
