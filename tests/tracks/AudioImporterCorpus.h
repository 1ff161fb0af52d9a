#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

// Broken and hostile audio files, written byte by byte, and mutations of sound ones: the inputs
// that the import and the project loader must answer without hanging, growing or passing on
// garbage. Shared by the tests, the benchmark and the reader probe.
namespace AudioImporterCorpus
{
    enum class Expectation
    {
        anyAnswer,    // a message or a sound import
        refused,      // a message
        imported,     // a sound import without a warning
        cutOrRefused, // a sound import that warns it was cut, or a message
    };

    struct Entry
    {
        juce::File file;
        Expectation expectation;
    };

    // The hostile files, each with what must come of it. Special files (a FIFO, a link loop, an
    // unreadable file) are made too.
    std::vector<Entry> writeHostileFiles (const juce::File& folder);

    // One sound file per format the program reads ("wav", "float.wav", "aiff", "flac", "ogg",
    // and "mp3" when lame is on the path).
    std::vector<juce::File> writeSoundFiles (const juce::File& folder);

    // Writes `count` mutations of `original` (bit flips, truncation, insertion, overwritten
    // lengths) chosen by `seed`, each named after the original and its number.
    std::vector<juce::File> writeMutations (const juce::File& original, const juce::File& folder, int count, juce::int64 seed);

    // Empty when the outcome is sound for the expectation, else what is wrong with it.
    juce::String judge (Expectation expectation, bool success, const juce::String& errorMessage,
                        const juce::String& warningMessage, const juce::AudioBuffer<float>& audio, int numChannels,
                        int longestTake, const juce::File& file);
}
