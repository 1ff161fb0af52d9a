#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Project archives made to break the open: one for each way an archive from outside went wrong
// before (nesting, document types, names starting with "~", counts without bound, decompression
// bombs, hostile layer files, overshooting samples, damage that looked fine, names XML cannot
// hold, entries that repeat, overlap or disagree with their local header, names without bound). Each lies alone in
// a folder of its own, with what must come of it.
namespace HostileArchiveCorpus
{
    struct Case
    {
        juce::String name;
        juce::File archive;
        bool mustReport = true;  // the open names a problem
        int maxLayers = -1;      // at most this many layers load; -1 for any number
        int minLayers = 0;       // at least this many layers load
        juce::String reported;   // when set, a problem says this
    };

    // Names of files put in the working and home folders beforehand: the archives try to write,
    // replace or read them.
    inline const juce::StringArray workingFolderBait { "~evil.wav", "~evil.xml", "~seed.wav", "~Song" };

    // The sample rate and channel count the opening engine runs at.
    constexpr double engineRate = 8000.0;
    constexpr int engineChannels = 2;

    std::vector<Case> write (const juce::File& root);

    // A small sound archive whose mutations the tests open.
    juce::File writeIntact (const juce::File& folder);

    // A layer WAV of this many frames, 16-bit, at this rate.
    juce::MemoryBlock wavBytes (double rate, int channels, int frames, float level);

    // An archive holding one description that lists each given file as a layer of track 1,
    // loop 1, in the given order, plus the files themselves.
    void writeLayerArchive (const juce::File& archive, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& layers);
}
