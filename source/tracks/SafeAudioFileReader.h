#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

// Reads an audio file from anywhere (a drop, a project's layer) into a buffer at the engine's
// rate without trusting it: only regular files are opened, never blocking; decoding goes
// through libsndfile; memory never exceeds the longest take at the engine's rate, whatever the
// header claims; samples that are not numbers or absurdly loud are refused; a file cut short
// gives what it holds, with a warning.
class SafeAudioFileReader
{
public:
    struct Result
    {
        juce::AudioBuffer<float> audio; // numChannels channels at the engine's rate; empty unless ok()
        double sourceSampleRate = 0.0;  // 0 when the file could not be decoded at all
        int sourceLengthInSamples = 0;  // frames really read, at the file's own rate
        juce::String errorMessage;      // empty on success; names the file, never its path
        juce::String warningMessage;    // on success: what the performer should know, e.g. a cut file

        bool ok() const { return errorMessage.isEmpty(); }
    };

    static inline const juce::StringArray readableExtensions { "wav", "aif", "aiff", "flac", "ogg", "mp3" };

    // Header values beyond these are taken as a broken or hostile file rather than audio.
    static constexpr double maxFileSampleRate = 768000.0;
    static constexpr int maxFileChannels = 64;
    // 36 dB over full scale: floating-point files may run hot, but not this hot.
    static constexpr float maxSampleMagnitude = 64.0f;

    // numChannels: at least 1; one file channel feeds every output channel, one output channel
    // takes the mean of all file channels, otherwise channel i feeds channel i and further output
    // channels stay silent. maxLengthInSamples: the longest take at sampleRate; a longer file is
    // refused once that much has been read.
    // progress, when given, hears after each block read the share of the file read so far (below
    // 0 when the file does not say its length), on the reading thread; returning false stops the
    // reading, which then fails.
    using Progress = std::function<bool (double shareRead)>;
    static Result read (const juce::File& file, double sampleRate, int numChannels, int maxLengthInSamples,
                        const Progress& progress = {});

    static bool needsResampling (double fileRate, double sampleRate);
    // Halves round to the even neighbour.
    static juce::int64 lengthAtRate (juce::int64 fileLength, double fileRate, double sampleRate);

private:
    class Decoding;

    static bool hasReadableExtension (const juce::File& file);
    static juce::String describeLengthLimit (int maxLengthInSamples, double sampleRate);
};
