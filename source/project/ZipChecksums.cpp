#include "project/ZipChecksums.h"

#include <zlib.h>

#include <memory>

namespace ZipChecksumReading
{
    constexpr juce::uint32 endOfDirectory = 0x06054b50;
    constexpr juce::uint32 directoryEntry = 0x02014b50;
    constexpr juce::int64 searchedTail = 1048576;
    constexpr size_t maxDirectoryBytes = (size_t) 64 << 20;

    juce::uint32 readInt (const char* bytes)
    {
        return juce::ByteOrder::littleEndianInt (bytes);
    }

    juce::uint16 readShort (const char* bytes)
    {
        return juce::ByteOrder::littleEndianShort (bytes);
    }

    // Strict UTF-8 within the given bytes, without a zero: JUCE decodes a name cut inside a
    // character past the name's end.
    bool isWellFormedUtf8 (const unsigned char* bytes, size_t length)
    {
        for (size_t i = 0; i < length;)
        {
            const auto lead = bytes[i];
            size_t extra = 0;

            if (lead == 0)
                return false;

            if (lead < 0x80)
                extra = 0;
            else if (lead >= 0xC2 && lead <= 0xDF)
                extra = 1;
            else if (lead >= 0xE0 && lead <= 0xEF)
                extra = 2;
            else if (lead >= 0xF0 && lead <= 0xF4)
                extra = 3;
            else
                return false;

            if (i + extra >= length)
                return false;

            for (size_t k = 1; k <= extra; ++k)
                if ((bytes[i + k] & 0xC0) != 0x80)
                    return false;

            i += extra + 1;
        }

        return true;
    }
}

std::optional<std::vector<ZipChecksums::Entry>> ZipChecksums::read (const juce::File& archive)
{
    using namespace ZipChecksumReading;

    std::vector<Entry> entries;
    juce::FileInputStream file (archive);

    if (! file.openedOk())
        return {};

    int numEntries = 0;
    const auto start = findCentralDirectory (file, numEntries);
    const auto total = file.getTotalLength();

    if (start < 0 || start >= total || (juce::uint64) (total - start) > maxDirectoryBytes)
        return {};

    juce::MemoryBlock directory;
    file.setPosition (start);

    if (file.readIntoMemoryBlock (directory, (ssize_t) (total - start)) != (size_t) (total - start))
        return {};

    const auto* bytes = static_cast<const char*> (directory.getData());
    const auto size = directory.getSize();
    size_t position = 0;

    for (int i = 0; i < numEntries && position + 46 <= size; ++i)
    {
        const auto* header = bytes + position;
        const auto nameLength = (size_t) readShort (header + 28);

        if (position + 46 + nameLength > size)
            break;

        if (! isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (header + 46), nameLength))
            return {};

        entries.push_back ({ juce::String::fromUTF8 (header + 46, (int) nameLength), readInt (header + 16) });
        position += 46 + nameLength + readShort (header + 30) + readShort (header + 32);
    }

    return entries;
}

juce::uint32 ZipChecksums::update (juce::uint32 crc, const void* data, size_t numBytes)
{
    return (juce::uint32) ::crc32 ((uLong) crc, static_cast<const Bytef*> (data), (uInt) numBytes);
}

// As JUCE's ZipFile searches: backwards from the end in steps of 22 bytes, over the last MiB.
juce::int64 ZipChecksums::findCentralDirectory (juce::InputStream& input, int& numEntries)
{
    using namespace ZipChecksumReading;

    juce::BufferedInputStream in (input, 8192);
    in.setPosition (in.getTotalLength());
    auto position = in.getPosition();
    const auto lowest = juce::jmax ((juce::int64) 0, position - searchedTail);
    char buffer[32] = {};

    while (position > lowest)
    {
        in.setPosition (position - 22);
        position = in.getPosition();
        std::memcpy (buffer + 22, buffer, 4);

        if (in.read (buffer, 22) != 22)
            return -1;

        for (int i = 0; i < 22; ++i)
        {
            if (readInt (buffer + i) != endOfDirectory)
                continue;

            in.setPosition (position + i);
            in.read (buffer, 22);
            numEntries = readShort (buffer + 10);
            auto offset = (juce::int64) readInt (buffer + 16);

            if (offset >= 4)
            {
                in.setPosition (offset);

                if ((juce::uint32) in.readInt() != directoryEntry)
                {
                    in.setPosition (offset - 4);

                    if ((juce::uint32) in.readInt() == directoryEntry)
                        offset -= 4;
                }
            }

            return offset;
        }
    }

    return -1;
}
