#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Reads one stored layer's file through the same checked path as a dropped file: only a regular
// file, decoded by the import's reader within the longest take at the engine's rate (never by
// what the file claims), in the engine's channel count and at its rate, with the import's
// refusals and warnings.
class LayerFileReader
{
public:
    struct Result
    {
        juce::AudioBuffer<float> audio; // empty unless error is empty
        juce::String error;
        juce::String warning;           // on success: what the performer should know, e.g. a cut file
    };

    static Result read (const juce::File& file, double sampleRate, int numChannels, int maxSamples);
};
