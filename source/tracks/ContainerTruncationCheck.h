#pragma once

#include <juce_core/juce_core.h>

// Tells whether a WAV, RF64 or AIFF file's audio chunk claims more bytes than the file holds, an
// AIFF file's COMM chunk more frames than its sound chunk holds, or an Ogg file has a page that
// is damaged, missing or cut, or ends without its last page: the decoder then hands out what it
// can, and the performer is told the file was cut short or damaged. Only headers are read, and
// Ogg pages; other formats and streamed WAV files (no length) are never taken as cut here.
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
    static constexpr int oggMaxPageSize = 65307;
    static constexpr juce::int64 maxOggBytesWalked = juce::int64 (512) << 20;

    static bool riffIsCutShort (int fileDescriptor, juce::int64 fileSize, bool isRf64);
    static bool aiffIsCutShort (int fileDescriptor, juce::int64 fileSize);
    static bool aiffSoundIsShorterThanClaimed (int fileDescriptor, const Chunk& common, const Chunk& sound, juce::int64 fileSize);
    static bool oggIsCutShort (int fileDescriptor, juce::int64 fileSize);
    static juce::uint32 oggChecksum (const juce::uint8* page, int numBytes);
    static bool readBytes (int fileDescriptor, juce::int64 offset, void* destination, size_t numBytes);
    static bool readChunkHeader (int fileDescriptor, juce::int64 start, bool bigEndian, Chunk& chunk);
    static juce::int64 nextChunkStart (const Chunk& chunk);
};
