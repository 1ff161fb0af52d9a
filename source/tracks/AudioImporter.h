#pragma once

#include "tracks/SafeAudioFileReader.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Reads dropped audio files into buffers at the engine's sample rate, with the channel count and
// length the target needs. Keeps no state.
class AudioImporter
{
public:
    struct ImportResult
    {
        juce::AudioBuffer<float> buffer; // empty unless success
        double sourceSampleRate = 0.0;   // 0 when the file yields no reader
        int sourceLengthInSamples = 0;   // at the file's own rate
        bool success = false;
        juce::String errorMessage;
        juce::String warningMessage;     // on success: something the performer should be told, e.g. a cut file
    };

    static inline const juce::StringArray& supportedExtensions = SafeAudioFileReader::readableExtensions;

    static bool isAudioFile (const juce::String& path);

    // length: the output length in samples, or below 1 for the file's own length.
    // maxLengthInSamples: the longest take; a file that would be longer at sampleRate is refused
    // before more than that is held.
    // progress: as SafeAudioFileReader::read tells it.
    static ImportResult loadAndPrepare (const juce::File& file, double sampleRate, int numChannels, int length,
                                        int maxLengthInSamples, const SafeAudioFileReader::Progress& progress = {});

private:
    static juce::AudioBuffer<float> fitToLength (juce::AudioBuffer<float> audio, int outputLength);
};
