#include "tracks/ContainerTruncationCheck.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool ContainerTruncationCheck::isCutShort (int fileDescriptor)
{
    struct stat status {};

    if (::fstat (fileDescriptor, &status) != 0)
        return false;

    const auto fileSize = (juce::int64) status.st_size;
    char header[12] {};

    if (! readBytes (fileDescriptor, 0, header, sizeof (header)))
        return false;

    // Raw bytes, compared as bytes: a header need not be text of any kind.
    const auto isForm = [&header] (const char* id) { return std::memcmp (header, id, 4) == 0; };
    const auto isKind = [&header] (const char* id) { return std::memcmp (header + 8, id, 4) == 0; };

    if ((isForm ("RIFF") || isForm ("RF64") || isForm ("BW64")) && isKind ("WAVE"))
        return riffIsCutShort (fileDescriptor, fileSize, ! isForm ("RIFF"));

    if (isForm ("FORM") && (isKind ("AIFF") || isKind ("AIFC")))
        return aiffIsCutShort (fileDescriptor, fileSize);

    if (isForm ("OggS"))
        return oggIsCutShort (fileDescriptor, fileSize);

    return false;
}

bool ContainerTruncationCheck::readChunkHeader (int fileDescriptor, juce::int64 start, bool bigEndian, Chunk& chunk)
{
    unsigned char raw[8];

    if (! readBytes (fileDescriptor, start, raw, sizeof (raw)))
        return false;

    std::memcpy (chunk.id, raw, 4);
    chunk.size = bigEndian ? juce::ByteOrder::bigEndianInt (raw + 4) : juce::ByteOrder::littleEndianInt (raw + 4);
    chunk.dataStart = start + 8;
    return true;
}

// In RF64 the data chunk's 32-bit size is a placeholder; the real one is in the ds64 chunk.
bool ContainerTruncationCheck::riffIsCutShort (int fileDescriptor, juce::int64 fileSize, bool isRf64)
{
    juce::uint64 ds64DataSize = 0;
    juce::int64 start = 12;

    for (int walked = 0; walked < maxChunksWalked && start + 8 <= fileSize; ++walked)
    {
        Chunk chunk {};

        if (! readChunkHeader (fileDescriptor, start, false, chunk))
            return false;

        if (isRf64 && std::memcmp (chunk.id, "ds64", 4) == 0)
        {
            unsigned char sizes[16];

            if (readBytes (fileDescriptor, chunk.dataStart, sizes, sizeof (sizes)))
                ds64DataSize = juce::ByteOrder::littleEndianInt64 (sizes + 8);
        }

        if (std::memcmp (chunk.id, "data", 4) == 0)
        {
            auto claimed = chunk.size;

            if (isRf64 && claimed == 0xFFFFFFFFu)
                claimed = ds64DataSize;

            // Writers that stream leave the size at 0 or all ones: no length was promised.
            if (claimed == 0 || (! isRf64 && claimed == 0xFFFFFFFFu))
                return false;

            return claimed > (juce::uint64) (fileSize - chunk.dataStart);
        }

        start = nextChunkStart (chunk);
    }

    return false;
}

bool ContainerTruncationCheck::aiffIsCutShort (int fileDescriptor, juce::int64 fileSize)
{
    juce::int64 start = 12;

    for (int walked = 0; walked < maxChunksWalked && start + 8 <= fileSize; ++walked)
    {
        Chunk chunk {};

        if (! readChunkHeader (fileDescriptor, start, true, chunk))
            return false;

        if (std::memcmp (chunk.id, "SSND", 4) == 0)
            return chunk.size > (juce::uint64) (fileSize - chunk.dataStart);

        start = nextChunkStart (chunk);
    }

    return false;
}

// The stream's last page carries the end-of-stream flag; a file cut anywhere, even between two
// pages, ends without it.
bool ContainerTruncationCheck::oggIsCutShort (int fileDescriptor, juce::int64 fileSize)
{
    const auto tailSize = (int) std::min<juce::int64> (fileSize, (juce::int64) oggTailSize);
    juce::HeapBlock<juce::uint8> tail ((size_t) tailSize);

    if (! readBytes (fileDescriptor, fileSize - tailSize, tail, (size_t) tailSize))
        return false;

    for (int start = tailSize - 27; start >= 0; --start)
        if (std::memcmp (tail + start, "OggS", 4) == 0 && tail[start + 4] == 0)
            return ! lastOggPageIsWholeAndFinal (tail, tailSize, start);

    return true;
}

bool ContainerTruncationCheck::lastOggPageIsWholeAndFinal (const juce::uint8* tail, int tailSize, int pageStart)
{
    constexpr juce::uint8 endOfStream = 4;
    const auto numSegments = (int) tail[pageStart + 26];
    const auto bodyStart = pageStart + 27 + numSegments;

    if (bodyStart > tailSize)
        return false;

    auto bodySize = 0;

    for (int segment = 0; segment < numSegments; ++segment)
        bodySize += tail[pageStart + 27 + segment];

    return bodyStart + bodySize <= tailSize && (tail[pageStart + 5] & endOfStream) != 0;
}

bool ContainerTruncationCheck::readBytes (int fileDescriptor, juce::int64 offset, void* destination, size_t numBytes)
{
    return ::pread (fileDescriptor, destination, numBytes, (off_t) offset) == (ssize_t) numBytes;
}

// Chunks are padded to an even size.
juce::int64 ContainerTruncationCheck::nextChunkStart (const Chunk& chunk)
{
    return chunk.dataStart + (juce::int64) chunk.size + (juce::int64) (chunk.size & 1u);
}
