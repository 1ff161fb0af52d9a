/*
 * Decides by its extension whether a path is worth importing, and turns a file into a buffer of
 * the wanted length. SafeAudioFileReader does the decoding; its outcome is copied into the result,
 * and only audio that was read is then fitted.
 */
#include "tracks/AudioImporter.h"

bool AudioImporter::isAudioFile (const juce::String& path)
{
    const auto name = path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);

    // Without a dot, fromLastOccurrenceOf returns the whole name, so a file called just like an
    // extension would pass.
    if (! name.containsChar ('.'))
        return false;

    return supportedExtensions.contains (name.fromLastOccurrenceOf (".", false, false).toLowerCase());
}

AudioImporter::ImportResult AudioImporter::loadAndPrepare (const juce::File& file, double sampleRate, int numChannels,
                                                           int length, int maxLengthInSamples,
                                                           const SafeAudioFileReader::Progress& progress)
{
    auto read = SafeAudioFileReader::read (file, sampleRate, numChannels, maxLengthInSamples, progress);

    ImportResult result;
    // Copied before the check, so a failed import still carries what the reader learned about the
    // source.
    result.sourceSampleRate = read.sourceSampleRate;
    result.sourceLengthInSamples = read.sourceLengthInSamples;
    result.errorMessage = read.errorMessage;

    if (! read.ok())
        return result;

    result.buffer = fitToLength (std::move (read.audio), length);
    result.warningMessage = read.warningMessage;
    result.success = true;
    return result;
}

// A file shorter than the length is padded with silence, a longer one is cut.
juce::AudioBuffer<float> AudioImporter::fitToLength (juce::AudioBuffer<float> audio, int outputLength)
{
    // The buffer comes back as it is when no length was asked for or it already fits.
    if (outputLength < 1 || outputLength == audio.getNumSamples())
        return audio;

    juce::AudioBuffer<float> fitted (audio.getNumChannels(), outputLength);
    fitted.clear();
    const auto numSamples = juce::jmin (audio.getNumSamples(), outputLength);

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        fitted.copyFrom (channel, 0, audio, channel, 0, numSamples);

    return fitted;
}
