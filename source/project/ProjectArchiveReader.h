#pragma once

#include "project/ZipChecksums.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

// Reads a project archive from anyone. The description is read first, into memory, and parsed
// so that it reads nothing but itself; then only the layer files it names are unpacked, each
// bounded by what a layer can use. Only plain names at the archive's root are taken, no links,
// and every entry's CRC-32 is checked. What is left out or damaged is named in the problems.
class ProjectArchiveReader
{
public:
    explicit ProjectArchiveReader (const juce::File& archive);

    // The archive could be read as a ZIP archive with entries.
    bool isOpen() const { return zip != nullptr; }

    // The description's root element, or nothing with the reason in problems.
    std::unique_ptr<juce::XmlElement> readDescription (juce::StringArray& problems);

    // Unpacks the entries with these names into folder, each at most bytesPerLayer long; a later
    // entry of the same name replaces an earlier one. An entry that is too long, cannot be
    // unpacked or fails its checksum is removed and reported.
    void unpackLayers (const juce::StringArray& names, const juce::File& folder, juce::int64 bytesPerLayer,
                       juce::StringArray& problems);

    static bool isAcceptedEntryName (const juce::String& name);

    static constexpr int maxEntries = 20000;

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
    Extracted extractToFile (int index, const juce::File& target, juce::int64 byteLimit);
    Extracted extractToMemory (int index, juce::MemoryBlock& bytes, juce::int64 byteLimit);
    template <typename Sink>
    Extracted extract (int index, juce::int64 byteLimit, Sink&& sink);

    const juce::File archive;
    std::unique_ptr<juce::ZipFile> zip;
    std::vector<ZipChecksums::Entry> checksums;
    bool checksumsMatchEntries = false;
};
