#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The CRC-32 that a ZIP archive's central directory records for each entry, read the way JUCE's
// ZipFile finds its entries, so that entry i here is entry i there. JUCE never checks them.
class ZipChecksums
{
public:
    struct Entry
    {
        juce::String filename;
        juce::uint32 crc = 0;
    };

    // Nothing when no central directory is found, when it would be too large to be a project's
    // (JUCE would read it whole into memory), or when an entry's name is not well-formed UTF-8
    // (JUCE would read past it).
    static std::optional<std::vector<Entry>> read (const juce::File& archive);

    static juce::uint32 update (juce::uint32 crc, const void* data, size_t numBytes);

private:
    static juce::int64 findCentralDirectory (juce::InputStream& in, int& numEntries);
};
