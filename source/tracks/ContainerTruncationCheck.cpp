/*
 * Judges from an open descriptor whether an audio file ends before its own structure says it
 * should. isCutShort() picks a walker by the first 12 bytes: RIFF and AIFF files are followed from
 * chunk header to chunk header, Ogg files page by page. The walkers share no state and read at
 * absolute offsets through readBytes(), so the descriptor's own position does not move. In the
 * chunk formats a failed read means no verdict (false), while in an Ogg page it counts as damage
 * (true).
 */
#include "tracks/ContainerTruncationCheck.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

bool ContainerTruncationCheck::isCutShort (int fileDescriptor)
{
    struct stat status {};

    if (::fstat (fileDescriptor, &status) != 0)
        return false;

    const auto fileSize = (juce::int64) status.st_size;
    char header[12] {};

    // A file of fewer than 12 bytes fails this read and is not reported as cut.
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
    // The 32-bit size goes into a 64-bit field, so adding it to an offset in nextChunkStart() does
    // not wrap.
    chunk.size = bigEndian ? juce::ByteOrder::bigEndianInt (raw + 4) : juce::ByteOrder::littleEndianInt (raw + 4);
    chunk.dataStart = start + 8;
    return true;
}

// In RF64 the data chunk's 32-bit size is a placeholder; the real one is in the ds64 chunk.
bool ContainerTruncationCheck::riffIsCutShort (int fileDescriptor, juce::int64 fileSize, bool isRf64)
{
    juce::uint64 ds64DataSize = 0;
    juce::int64 start = 12;

    // Each step moves on by at least the 8 header bytes, so the walk ends by itself; the cap
    // bounds the number of reads in a file full of tiny chunks. A chunk other than the audio that
    // runs past the end just stops the walk.
    for (int walked = 0; walked < maxChunksWalked && start + 8 <= fileSize; ++walked)
    {
        Chunk chunk {};

        if (! readChunkHeader (fileDescriptor, start, false, chunk))
            return false;

        // This has to be met before the data chunk, which ends the walk. Without it ds64DataSize
        // stays 0, and a placeholder size then gives no verdict.
        if (isRf64 && std::memcmp (chunk.id, "ds64", 4) == 0)
        {
            unsigned char sizes[16];

            // The first 8 bytes hold the size of the whole file's RIFF chunk; the data size
            // follows them.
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

            // The loop condition guarantees that the header fits, so the difference is not
            // negative and the cast is exact. With 1000 bytes in the file and data starting at 44,
            // a claim of 956 fits and 957 is cut short.
            return claimed > (juce::uint64) (fileSize - chunk.dataStart);
        }

        start = nextChunkStart (chunk);
    }

    return false;
}

bool ContainerTruncationCheck::aiffIsCutShort (int fileDescriptor, juce::int64 fileSize)
{
    juce::int64 start = 12;
    Chunk common {}, sound {};

    // Unlike the RIFF walk, this one goes on past the audio chunk, because COMM may come after
    // SSND. If either appears twice, the last one counts.
    for (int walked = 0; walked < maxChunksWalked && start + 8 <= fileSize; ++walked)
    {
        Chunk chunk {};

        if (! readChunkHeader (fileDescriptor, start, true, chunk))
            return false;

        if (std::memcmp (chunk.id, "COMM", 4) == 0)
            common = chunk;

        if (std::memcmp (chunk.id, "SSND", 4) == 0)
        {
            if (chunk.size > (juce::uint64) (fileSize - chunk.dataStart))
                return true;

            sound = chunk;
        }

        start = nextChunkStart (chunk);
    }

    // A chunk that was found has its data at 20 or later, so a dataStart of 0 means it never
    // turned up.
    return common.dataStart > 0 && sound.dataStart > 0 && aiffSoundIsShorterThanClaimed (fileDescriptor, common, sound, fileSize);
}

// The frames COMM promises, at the size the encoding gives them, against the sound chunk's bytes
// past its offset. Encodings whose frame size is not fixed promise nothing here.
bool ContainerTruncationCheck::aiffSoundIsShorterThanClaimed (int fileDescriptor, const Chunk& common, const Chunk& sound,
                                                             juce::int64 fileSize)
{
    unsigned char comm[22] {};
    unsigned char offset[4] {};
    const auto commBytes = (size_t) std::min<juce::uint64> (common.size, sizeof (comm));

    // Channels, frames and bits per sample take the first 8 bytes; a shorter COMM cannot promise a
    // length. A plain AIFF COMM has 18 bytes and so skips the compression test below.
    if (commBytes < 8 || ! readBytes (fileDescriptor, common.dataStart, comm, commBytes)
        || ! readBytes (fileDescriptor, sound.dataStart, offset, sizeof (offset)))
        return false;

    const auto channels = (juce::uint64) juce::ByteOrder::bigEndianShort (comm);
    const auto frames = (juce::uint64) juce::ByteOrder::bigEndianInt (comm + 2);
    // Samples occupy whole bytes, so the bits round up: 12 bits take 2 bytes, 20 bits take 3.
    auto bytesPerSample = (juce::uint64) ((juce::ByteOrder::bigEndianShort (comm + 6) + 7) / 8);

    if (commBytes >= 22)
    {
        const auto* compression = reinterpret_cast<const char*> (comm + 18);
        const auto is = [compression] (const char* id) { return std::memcmp (compression, id, 4) == 0; };

        // For these encodings the type fixes the stored size, whatever the bits field says. The
        // uncompressed integer types in the last test keep the size worked out above.
        if (is ("fl32") || is ("FL32"))
            bytesPerSample = 4;
        else if (is ("fl64") || is ("FL64"))
            bytesPerSample = 8;
        else if (is ("ulaw") || is ("ULAW") || is ("alaw") || is ("ALAW"))
            bytesPerSample = 1;
        else if (! is ("NONE") && ! is ("none") && ! is ("sowt") && ! is ("twos") && ! is ("in24") && ! is ("in32"))
            return false;
    }

    const auto held = std::min<juce::uint64> (sound.size, (juce::uint64) (fileSize - sound.dataStart));
    // The sound data begins after two 4-byte fields, offset and block size, plus as many bytes as
    // the offset says.
    const auto skipped = 8 + (juce::uint64) juce::ByteOrder::bigEndianInt (offset);
    // The comparison keeps the unsigned subtraction from wrapping when the offset points past the
    // data.
    const auto soundBytes = held > skipped ? held - skipped : 0;
    // The division drops a partly held last frame. In 16-bit stereo, 4002 sound bytes hold 1000
    // frames, so a COMM that promises 1001 is cut short.
    return channels > 0 && bytesPerSample > 0 && frames > soundBytes / (channels * bytesPerSample);
}

// Every page from the first to the last: each must follow the one before without a gap, carry
// its checksum and the next number of its stream; the last one must end the file and its stream.
bool ContainerTruncationCheck::oggIsCutShort (int fileDescriptor, juce::int64 fileSize)
{
    constexpr juce::uint8 endOfStream = 4;
    constexpr int headerSize = 27;
    // Large enough for the biggest page: 27 header bytes, 255 segment lengths and 255 segments of
    // 255 bytes make 65307.
    juce::HeapBlock<juce::uint8> page ((size_t) oggMaxPageSize);
    std::map<juce::uint32, juce::uint32> nextSequence;
    juce::int64 position = 0;
    bool ended = false;

    // Past that much, the decoder refuses the file as longer than any take anyway.
    while (position < std::min (fileSize, maxOggBytesWalked))
    {
        if (! readBytes (fileDescriptor, position, page, headerSize) || std::memcmp (page, "OggS", 4) != 0 || page[4] != 0)
            return true;

        const auto numSegments = (int) page[26];

        if (! readBytes (fileDescriptor, position + headerSize, page + headerSize, (size_t) numSegments))
            return true;

        auto pageSize = headerSize + numSegments;

        // The segment table gives the length of the body, so it has to be read before the page's
        // size is known.
        for (int segment = 0; segment < numSegments; ++segment)
            pageSize += page[headerSize + segment];

        if (! readBytes (fileDescriptor, position + headerSize + numSegments, page + headerSize + numSegments,
                         (size_t) (pageSize - headerSize - numSegments)))
            return true;

        const auto serial = juce::ByteOrder::littleEndianInt (page + 14);
        const auto sequence = juce::ByteOrder::littleEndianInt (page + 18);
        const auto expected = nextSequence.find (serial);

        // Streams may be interleaved, so numbers are compared per serial. The first page seen of a
        // stream may carry any number.
        if (oggChecksum (page, pageSize) != juce::ByteOrder::littleEndianInt (page + 22)
            || (expected != nextSequence.end() && expected->second != sequence))
            return true;

        nextSequence[serial] = sequence + 1;
        // Overwritten by every page, so after the loop it tells about the last one walked.
        ended = (page[5] & endOfStream) != 0;
        position += pageSize;
    }

    // Stopping short of the end means the walking limit was reached with every page intact so far,
    // which is not taken as cut.
    return position < fileSize ? false : ! ended;
}

// The page's CRC-32 as Ogg defines it (polynomial 0x04c11db7, unreflected, no final inversion),
// taken with its own checksum field as zeros.
juce::uint32 ContainerTruncationCheck::oggChecksum (const juce::uint8* page, int numBytes)
{
    static const auto table = [] {
        std::array<juce::uint32, 256> entries {};

        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto value = i << 24;

            // Each entry is the CRC of one byte value, worked out bit by bit from the top; entry
            // 1, for instance, is the polynomial itself.
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 0x80000000u) != 0 ? (value << 1) ^ 0x04c11db7u : value << 1;

            entries[i] = value;
        }

        return entries;
    }();

    juce::uint32 crc = 0;

    for (int i = 0; i < numBytes; ++i)
    {
        // Zeros stand in for the checksum field here, so the page stays unchanged and the caller
        // can still read the stored value.
        const auto byte = i >= 22 && i < 26 ? (juce::uint8) 0 : page[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
    }

    return crc;
}

bool ContainerTruncationCheck::readBytes (int fileDescriptor, juce::int64 offset, void* destination, size_t numBytes)
{
    // A short read counts as a failure. Asking for 0 bytes succeeds, which an Ogg page without
    // segments needs.
    return ::pread (fileDescriptor, destination, numBytes, (off_t) offset) == (ssize_t) numBytes;
}

// Chunks are padded to an even size.
juce::int64 ContainerTruncationCheck::nextChunkStart (const Chunk& chunk)
{
    // A chunk of 5 bytes starting at 20 is followed by one at 26.
    return chunk.dataStart + (juce::int64) chunk.size + (juce::int64) (chunk.size & 1u);
}
