#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The entries of a ZIP archive from anyone, as its central directory lists them, found the way
// JUCE's ZipFile finds them, and each held against its local header. What cannot be unpacked
// safely is marked with the reason, so that the entry can be named and left out: a name that is
// no well-formed UTF-8, a method other than stored or deflated, zip64 or encrypted entries, a
// local header that is missing or names another file, and entries whose bytes overlap.
class ZipDirectory
{
public:
    struct Entry
    {
        juce::String name;           // empty unless the stored name is well-formed UTF-8
        juce::String shownName;      // for messages: bytes that are no printable text as \xNN
        juce::String refusal;        // why it cannot be unpacked; empty when it can
        bool isSymbolicLink = false;
        bool isDeflated = false;
        juce::uint32 crc = 0;
        juce::int64 compressedSize = 0;
        juce::int64 size = 0;        // as the directory claims it
        juce::int64 headerStart = 0;
        juce::int64 dataStart = -1;
    };

    // The entries in directory order, or none with the reason in error.
    struct Listing
    {
        std::vector<Entry> entries;
        juce::String error;
    };

    static Listing read (const juce::File& archive, int maxEntries);

private:
    struct EndOfDirectory
    {
        juce::int64 directoryStart = -1;
        int numEntries = 0;
        bool isZip64 = false;
    };

    static EndOfDirectory findCentralDirectory (juce::InputStream& in);
    static Entry readEntry (const char* header, size_t available, size_t& length);
    static void checkLocalHeader (juce::InputStream& in, juce::int64 archiveSize, Entry& entry,
                                  const juce::MemoryBlock& storedName);
    static void refuseOverlaps (std::vector<Entry>& entries);
    static bool isWellFormedUtf8 (const unsigned char* bytes, size_t length);
    static juce::String showName (const unsigned char* bytes, size_t length);
};
