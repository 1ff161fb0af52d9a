#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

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
    };

    static inline const juce::StringArray supportedExtensions { "wav", "aif", "aiff", "flac", "ogg", "mp3" };

    static bool isAudioFile (const juce::String& path);

    // length: the output length in samples, or below 1 for the file's own length.
    // maxLengthInSamples: the longest take; a file that would be longer at sampleRate is refused
    // before its audio is read.
    static ImportResult loadAndPrepare (const juce::File& file, double sampleRate, int numChannels, int length,
                                        int maxLengthInSamples);

private:
    // Header values beyond these are taken as a broken or hostile file rather than audio.
    static constexpr double maxFileSampleRate = 768000.0;
    static constexpr int maxFileChannels = 64;
    static constexpr int readBlockSize = 16384;

    static ImportResult failure (const juce::String& message);
    static juce::String describeRefusal (const juce::AudioFormatReader& reader, double sampleRate,
                                         int maxLengthInSamples, const juce::String& fileName);
    static bool readAndPrepare (juce::AudioFormatReader& reader, double sampleRate, int numChannels, int length,
                                juce::AudioBuffer<float>& prepared);
    static juce::String describeLengthLimit (int maxLengthInSamples, double sampleRate);
    static bool hasUsableHeader (const juce::AudioFormatReader& reader);
    static bool needsResampling (double fileRate, double sampleRate);
    static juce::int64 lengthAtRate (juce::int64 fileLength, double fileRate, double sampleRate);
    static int countFittedChannels (int fileChannels, int numChannels);
    static bool readFitted (juce::AudioFormatReader& reader, int fileLength, juce::AudioBuffer<float>& fitted);
    static void addBlockFitted (const juce::AudioBuffer<float>& block, int numSamples, int destStart,
                                juce::AudioBuffer<float>& fitted);
    static juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& source, double fileRate,
                                              double sampleRate, int newLength);
    static juce::AudioBuffer<float> layOut (const juce::AudioBuffer<float>& fitted, int numChannels, int outputLength);
};
