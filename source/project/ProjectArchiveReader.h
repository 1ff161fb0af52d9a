#pragma once

#include <juce_core/juce_core.h>

// Unpacks a project archive, entry by entry, into a fresh folder of its own. Only what a project
// holds is taken: plain names at the archive's root ending in ".wav" or ".xml", no links, within
// a bound on each entry and on the whole. Everything else is left out and named in `problems`.
class ProjectArchiveReader
{
public:
    struct Unpacked
    {
        bool opened = false;      // the archive could be read as a ZIP archive
        juce::File folder;        // the fresh folder; invalid when none could be made
        juce::File description;   // invalid when the archive has none
        juce::StringArray problems;
    };

    static constexpr juce::int64 maxEntryBytes = juce::int64 (1) << 30;
    static constexpr juce::int64 maxTotalBytes = juce::int64 (8) << 30;
    static constexpr int maxEntries = 20000;

    // The folder is made beside the archive, or in the temporary folder when that is not
    // possible; the caller removes it whole when done.
    static Unpacked unpack (const juce::File& archive);

    // The description for an archive whose file name is stem: "<stem>.xml", or else the only
    // ".xml" file in the folder.
    static juce::File findDescription (const juce::File& folder, const juce::String& stem);

    static bool isAcceptedEntryName (const juce::String& name);

private:
    static juce::File makeUnpackFolder (const juce::File& archive);
    static bool extract (juce::ZipFile& zip, int index, const juce::File& target, juce::int64 byteLimit,
                         juce::int64& written);
};
