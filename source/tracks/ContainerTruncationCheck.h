#pragma once

#include <juce_core/juce_core.h>

// Tells whether a WAV, RF64 or AIFF file's audio chunk claims more bytes than the file holds, or
// an Ogg file ends without its last page: the reader then hands out what is there, and the
// performer is told the file was cut short. Only headers are read; other formats and streamed
// WAV files (no length) are never taken as cut here.
class ContainerTruncationCheck
{
public:
    static bool isCutShort (int fileDescriptor);

private:
    struct Chunk
    {
        char id[4];
        juce::uint64 size;
        juce::int64 dataStart;
    };

    static constexpr int maxChunksWalked = 100000;
    // An Ogg page is at most 65307 bytes long.
    static constexpr int oggTailSize = 65536;

    static bool riffIsCutShort (int fileDescriptor, juce::int64 fileSize, bool isRf64);
    static bool aiffIsCutShort (int fileDescriptor, juce::int64 fileSize);
    static bool oggIsCutShort (int fileDescriptor, juce::int64 fileSize);
    static bool lastOggPageIsWholeAndFinal (const juce::uint8* tail, int tailSize, int pageStart);
    static bool readBytes (int fileDescriptor, juce::int64 offset, void* destination, size_t numBytes);
    static bool readChunkHeader (int fileDescriptor, juce::int64 start, bool bigEndian, Chunk& chunk);
    static juce::int64 nextChunkStart (const Chunk& chunk);
};
