#pragma once

#include "project/ZipDirectory.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <vector>

// Reads a project archive from anyone. The description is read first, into memory, and parsed
// so that it reads nothing but itself; then only the layer files it names are unpacked, each
// once and bounded by what a layer can use, all of them by what the description's layers can
// need and by the room on the disk. Only plain names at the archive's root are taken, no links,
// no entries that overlap or whose local header disagrees, and every entry's CRC-32 is checked.
// What is left out or damaged is named in the problems.
class ProjectArchiveReader
{
public:
    explicit ProjectArchiveReader (const juce::File& archive);

    // The archive could be read as a ZIP archive with entries.
    bool isOpen() const { return ! entries.empty(); }

    // The description's root element, or nothing with the reason in problems.
    std::unique_ptr<juce::XmlElement> readDescription (juce::StringArray& problems);

    // Unpacks the entries with these names into folder, each at most bytesPerLayer long; where
    // several entries share a name, the last one is taken. An entry that is too long, cannot be
    // unpacked or fails its checksum is removed and reported.
    void unpackLayers (const juce::StringArray& names, const juce::File& folder, juce::int64 bytesPerLayer,
                       juce::StringArray& problems);

    static bool isAcceptedEntryName (const juce::String& name);

    // All that a ZIP directory without zip64 can list.
    static constexpr int maxEntries = 65535;
    // What the disk keeps free, whatever an archive holds.
    static constexpr juce::int64 keptFreeBytes = juce::int64 (256) << 20;

private:
    enum class Extracted
    {
        whole,
        failed,
        tooLong,
        damaged
    };

    int findDescriptionEntry() const;
    bool isUsableEntry (int index) const;
    void reportDuplicates (juce::StringArray& problems) const;
    juce::String unpackLayer (int index, const juce::File& folder, juce::int64 byteLimit, juce::int64& unpacked);
    Extracted extractToFile (int index, const juce::File& target, juce::int64 byteLimit, juce::int64& written);
    Extracted extractToMemory (int index, juce::MemoryBlock& bytes, juce::int64 byteLimit);
    template <typename Sink>
    Extracted extract (int index, juce::int64 byteLimit, Sink&& sink);
    std::unique_ptr<juce::InputStream> openEntry (int index) const;

    const juce::File archive;
    std::vector<ZipDirectory::Entry> entries;
    juce::String unreadable;
    // Each name's last entry: the one that is taken.
    std::map<juce::String, int> lastEntryNamed;
};
