/*
 * Walks an Ogg or MPEG audio file from header to header and tells whether a later part has another
 * sample rate or channel count than the first. changesFormat picks the walk from the first bytes;
 * each walk remembers the first format it finds and compares later ones with it. Both read through
 * one Window, and maxPagesOrFrames bounds their steps. Whatever cannot be read or recognised
 * counts as no change.
 */
#include "tracks/StreamFormatChangeCheck.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// The file seen through a buffer of its bytes, refilled as the walk moves on.
class StreamFormatChangeCheck::Window
{
public:
    // Does not own the descriptor, which must stay open while the window is in use.
    Window (int descriptor, juce::int64 fileSize) : fileDescriptor (descriptor), size (fileSize) {}

    juce::int64 getSize() const { return size; }

    // The bytes at position, or nullptr when the file ends before numBytes of them.
    const juce::uint8* at (juce::int64 position, int numBytes)
    {
        if (position < 0 || numBytes > capacity || position + numBytes > size)
            return nullptr;

        // A request outside the buffered bytes refills the buffer from position on, so a pointer
        // from an earlier call then shows other bytes. Copy what is still needed before asking
        // again.
        if (position < start || position + numBytes > start + filled)
        {
            const auto wanted = (size_t) std::min<juce::int64> (capacity, size - position);
            // pread takes its own offset and leaves the descriptor's file position alone, so a
            // decoder sharing the descriptor is not disturbed.
            const auto got = ::pread (fileDescriptor, buffer, wanted, (off_t) position);
            start = position;
            filled = got > 0 ? (int) got : 0;

            if (filled < numBytes)
                return nullptr;
        }

        return buffer + (position - start);
    }

private:
    static constexpr int capacity = 1 << 16;
    const int fileDescriptor;
    const juce::int64 size;
    juce::uint8 buffer[capacity];
    juce::int64 start = 0;
    int filled = 0;
};

bool StreamFormatChangeCheck::changesFormat (int fileDescriptor)
{
    struct stat status {};

    if (::fstat (fileDescriptor, &status) != 0)
        return false;

    // On the heap because the window carries its 64 KB buffer inside itself.
    auto window = std::make_unique<Window> (fileDescriptor, (juce::int64) status.st_size);
    const auto* magic = window->at (0, 4);

    if (magic == nullptr)
        return false;

    if (std::memcmp (magic, "OggS", 4) == 0)
        return oggChangesFormat (*window);

    Format format;

    // An MP3 file may open with a tag or directly with a frame, so either one starts the MPEG
    // walk.
    if (std::memcmp (magic, "ID3", 3) == 0 || readMpegFrame (magic, format) > 0)
        return mpegChangesFormat (*window);

    return false;
}

// Each chained stream begins with a page flagged as its first, whose packet is the Vorbis
// identification header: channels at byte 11, the rate at 12.
bool StreamFormatChangeCheck::oggChangesFormat (Window& window)
{
    constexpr juce::uint8 beginsStream = 2;
    std::optional<Format> first;
    juce::int64 position = 0;

    for (int page = 0; page < maxPagesOrFrames; ++page)
    {
        const auto* header = window.at (position, 27);

        if (header == nullptr || std::memcmp (header, "OggS", 4) != 0)
            return false;

        // Both values are copied out now, since the next call to at may refill the buffer under
        // header.
        const auto flags = header[5];
        const auto numSegments = (int) header[26];
        const auto* segments = window.at (position + 27, numSegments);

        if (segments == nullptr)
            return false;

        juce::int64 bodySize = 0;

        // The segment table gives the body's length, and so the next page: segments of 255 and 45
        // bytes make a body of 300, and the next page starts 27 + 2 + 300 = 329 bytes on.
        for (int i = 0; i < numSegments; ++i)
            bodySize += segments[i];

        const auto bodyStart = position + 27 + numSegments;

        if ((flags & beginsStream) != 0)
        {
            const auto* packet = window.at (bodyStart, 16);

            // The rate ends at byte 15, so a shorter body cannot hold it. A first page of another
            // codec fails the compare and is passed over.
            if (packet != nullptr && bodySize >= 16 && std::memcmp (packet, "\x01vorbis", 7) == 0)
            {
                const Format format { (int) juce::ByteOrder::littleEndianInt (packet + 12), (int) packet[11] };

                if (! first.has_value())
                    first = format;
                else if (format != *first)
                    return true;
            }
        }

        position = bodyStart + bodySize;
    }

    return false;
}

bool StreamFormatChangeCheck::mpegChangesFormat (Window& window)
{
    std::optional<Format> first, candidate;
    int candidateFrames = 0;
    juce::int64 position = 0;

    for (int step = 0; step < maxPagesOrFrames && position < window.getSize(); ++step)
    {
        const auto* header = window.at (position, 10);

        if (header == nullptr)
            return false;

        if (const auto tag = id3TagLength (header); tag > 0)
        {
            position += tag;
            continue;
        }

        Format format;
        const auto length = readMpegFrame (header, format);
        Format next;
        const auto* following = length > 0 ? window.at (position + length, 4) : nullptr;
        // The frame pattern is short enough to occur by chance in other data, so a frame counts
        // only if another frame or a tag follows directly, or the file ends before four more
        // bytes.
        const auto confirmed = length > 0 && (following == nullptr || readMpegFrame (following, next) > 0
                                              || std::memcmp (following, "TAG", 3) == 0
                                              || std::memcmp (following, "ID3", 3) == 0);

        if (! confirmed)
        {
            // Out of step: an ID3v1 tag, padding or garbage between two files.
            position += std::memcmp (header, "TAG", 3) == 0 ? 128 : 1;
            continue;
        }

        if (! first.has_value())
        {
            first = format;
        }
        else if (format != *first)
        {
            // Counts frames that differ from the first format but agree with each other; a frame
            // in the first format sets the count back to 0. Two frames at 48000 after a start at
            // 44100 count 1, 2, and a third at 32000 starts again at 1.
            candidateFrames = candidate.has_value() && ! (format != *candidate) ? candidateFrames + 1 : 1;
            candidate = format;

            if (candidateFrames >= framesToConfirm)
                return true;
        }
        else
        {
            candidateFrames = 0;
        }

        position += length;
    }

    return false;
}

// Returns the frame's length in bytes and fills format, or returns 0 and leaves format alone when
// the four bytes are no usable header. FF FB 90 is version 1, layer 3, 128 kbit/s at 44100 Hz
// without padding: 144 * 128000 / 44100 = 417 bytes.
int StreamFormatChangeCheck::readMpegFrame (const juce::uint8* header, Format& format)
{
    static constexpr int rates[3][3] = { { 44100, 48000, 32000 }, { 22050, 24000, 16000 }, { 11025, 12000, 8000 } };
    static constexpr int bitrates[5][15] = {
        { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
        { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
    };

    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0)
        return 0;

    const auto version = (header[1] >> 3) & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const auto layer = 4 - ((header[1] >> 1) & 3); // 1, 2 or 3; 4 is reserved
    const auto bitrateIndex = header[2] >> 4;
    const auto rateIndex = (header[2] >> 2) & 3;
    const auto padding = (header[2] >> 1) & 1;

    // Besides the reserved values, bitrate index 0 is refused: it names no bitrate, so no length
    // can be worked out.
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;

    const auto isVersion1 = version == 3;
    const auto sampleRate = rates[isVersion1 ? 0 : (version == 2 ? 1 : 2)][rateIndex];
    // Version 1 has one table per layer; in the lower versions layer 1 has its own and layers 2
    // and 3 share the last.
    const auto table = isVersion1 ? layer - 1 : (layer == 1 ? 3 : 4);
    const auto bitrate = bitrates[table][bitrateIndex] * 1000;
    // Only mode 3 is mono, so a switch between stereo and joint stereo is no change of format.
    format = { sampleRate, (header[3] >> 6) == 3 ? 1 : 2 };

    // Layer 1 counts in slots of four bytes, so the division must round down and the padding be
    // added before the multiplication.
    if (layer == 1)
        return (12 * bitrate / sampleRate + padding) * 4;

    return (layer == 3 && ! isVersion1 ? 72 : 144) * bitrate / sampleRate + padding;
}

juce::int64 StreamFormatChangeCheck::id3TagLength (const juce::uint8* header)
{
    if (std::memcmp (header, "ID3", 3) != 0)
        return 0;

    juce::int64 size = 0;

    for (int i = 6; i < 10; ++i)
    {
        if ((header[i] & 0x80) != 0)
            return 0;

        // Each size byte carries seven bits: 00 00 02 01 means 2 * 128 + 1 = 257, which with the
        // 10-byte header makes 267. A byte with its top bit set means this is no tag.
        size = (size << 7) | header[i];
    }

    const auto hasFooter = (header[5] & 0x10) != 0;
    return 10 + size + (hasFooter ? 10 : 0);
}
