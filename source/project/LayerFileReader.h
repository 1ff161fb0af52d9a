#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Reads one stored layer's WAV file into the engine's layout: the engine's channel count (fitted
// as a dropped file is), the engine's rate (resampled when the file has another) and at most the
// longest take. The one place a project's audio is read, so a stricter reader can replace it.
class LayerFileReader
{
public:
    struct Result
    {
        juce::AudioBuffer<float> audio; // empty unless error is empty
        juce::String error;
    };

    static Result read (const juce::File& file, double sampleRate, int numChannels, int maxSamples);

private:
    static constexpr juce::int64 headerAllowance = 1 << 16;

    static juce::String checkHeader (const juce::File& file);
};
