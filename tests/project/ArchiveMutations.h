#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

// Damaged copies of a sound project archive: bytes flipped in the file or in the description,
// numbers pushed to the edges of what an int holds, the file cut short, entries swapped.
namespace ArchiveMutations
{
    using Entries = std::vector<std::pair<juce::String, juce::MemoryBlock>>;

    inline Entries entriesOf (const juce::File& archive)
    {
        Entries entries;
        juce::ZipFile zip (archive);

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            juce::MemoryBlock bytes;
            const std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (i));
            stream->readIntoMemoryBlock (bytes);
            entries.push_back ({ zip.getEntry (i)->filename, bytes });
        }

        return entries;
    }

    // Entries dated now: JUCE's builder shifts a year before 1980 into nonsense.
    inline void writeArchive (const juce::File& archive, const Entries& entries, int compressionLevel = 1)
    {
        juce::ZipFile::Builder builder;

        // The entries outlive the builder's write, so the streams read them in place (copying an
        // empty block hands memcpy a null pointer).
        for (const auto& [name, bytes] : entries)
            builder.addEntry (new juce::MemoryInputStream (bytes, false), compressionLevel, name, juce::Time::getCurrentTime());

        archive.deleteFile();
        juce::FileOutputStream stream (archive);
        builder.writeToStream (stream, nullptr);
    }

    inline void flipBytes (juce::MemoryBlock& bytes, juce::Random& random, int count)
    {
        for (int i = 0; i < count && bytes.getSize() > 0; ++i)
            bytes[(size_t) random.nextInt ((int) bytes.getSize())] ^= (char) (1 + random.nextInt (255));
    }

    inline juce::String withExtremeNumbers (const juce::String& text, juce::Random& random)
    {
        const char* extremes[] = { "-1", "2147483647", "-2147483648", "99999999999", "nan", "1e308", "0", "-0.5" };
        auto result = text;

        for (int i = 0; i < 6; ++i)
        {
            const auto at = result.indexOf (random.nextInt (juce::jmax (1, result.length())), "=\"");

            if (at < 0)
                break;

            const auto end = result.indexOfChar (at + 2, '"');

            if (end > at)
                result = result.replaceSection (at + 2, end - at - 2, extremes[random.nextInt (8)]);
        }

        return result;
    }

    // One damaged copy of intact, chosen by random, written to damaged.
    inline void writeMutation (const juce::File& intact, const juce::File& damaged, juce::Random& random)
    {
        auto entries = entriesOf (intact);
        juce::MemoryBlock bytes;

        switch (random.nextInt (5))
        {
            case 0:
                intact.loadFileAsData (bytes);
                flipBytes (bytes, random, 1 + random.nextInt (20));
                damaged.replaceWithData (bytes.getData(), bytes.getSize());
                return;

            case 1:
                intact.loadFileAsData (bytes);
                bytes.setSize ((size_t) random.nextInt ((int) bytes.getSize()));
                damaged.replaceWithData (bytes.getData(), bytes.getSize());
                return;

            case 2:
                flipBytes (entries.back().second, random, 1 + random.nextInt (30));
                break;

            case 3:
            {
                const auto text = withExtremeNumbers (entries.back().second.toString(), random);
                entries.back().second = juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
                break;
            }

            default:
            {
                const auto a = (size_t) random.nextInt ((int) entries.size());
                const auto b = (size_t) random.nextInt ((int) entries.size());
                std::swap (entries[a].second, entries[b].second);

                if (random.nextBool())
                    std::swap (entries[a].first, entries[b].first);

                break;
            }
        }

        writeArchive (damaged, entries);
    }
}
