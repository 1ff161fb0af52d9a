#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Gathers audio that arrives block by block at the file's rate into one buffer at the engine's
// rate, so only the resampled audio is ever held whole. Each channel has its own Lagrange
// interpolator, started fresh, and the result equals resampling the whole file in one pass.
class StreamingResampler
{
public:
    // maxOutputLength bounds the buffer; expectedLength is only where it starts.
    StreamingResampler (int numChannels, double fileRate, double sampleRate, int maxBlockSize, int expectedLength,
                        int maxOutputLength);

    void add (const juce::AudioBuffer<float>& block, int numSamples);

    // outputLength: the file's length at the engine's rate, at most maxOutputLength.
    juce::AudioBuffer<float> finish (int outputLength);

private:
    void copyStraight (const juce::AudioBuffer<float>& block, int numSamples);
    void resampleWhatIsSafe();
    void resample (int numOutputSamples);
    void ensureOutputCapacity (int needed);

    const bool resampling;
    const double speedRatio;
    const int maxOutputLength;
    std::vector<juce::LagrangeInterpolator> interpolators;
    juce::AudioBuffer<float> pending;
    int pendingCount = 0;
    juce::AudioBuffer<float> output;
    int produced = 0;
};
