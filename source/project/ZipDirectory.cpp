/*
 * Lists a ZIP archive's entries without unpacking any of them, giving a reason for each entry that
 * has to be left out. The end record leads to the central directory, which is held in memory and
 * walked record by record. A record that passes its own tests is then held against its local
 * header, which is where dataStart gets its value. Overlaps come last because they need the
 * positions of all entries. An entry with a refusal has dataStart -1, so a non-negative dataStart
 * and an empty refusal go together.
 */
#include "project/ZipDirectory.h"

#include <algorithm>

namespace ZipDirectoryReading
{
    constexpr juce::uint32 endOfDirectory = 0x06054b50;
    constexpr juce::uint32 directoryEntry = 0x02014b50;
    constexpr juce::uint32 localHeader = 0x04034b50;
    constexpr juce::int64 searchedTail = 1048576;
    constexpr size_t maxDirectoryBytes = (size_t) 64 << 20;
    constexpr size_t directoryEntrySize = 46;
    constexpr int localHeaderSize = 30;
    // In zip64 archives a 32-bit field filled with ones says that the real value is kept
    // elsewhere, so it must not be used as a size or offset.
    constexpr juce::uint32 all32 = 0xFFFFFFFFu;
    constexpr juce::uint16 zip64Extra = 0x0001;

    juce::uint32 readInt (const char* bytes)
    {
        return juce::ByteOrder::littleEndianInt (bytes);
    }

    juce::uint16 readShort (const char* bytes)
    {
        return juce::ByteOrder::littleEndianShort (bytes);
    }

    // Walks the extra fields, each a two-byte id, a two-byte length and its data; a data length of
    // 5 moves on by 9. The loop condition covers both short reads, and a length that overshoots
    // just ends the walk.
    bool hasZip64Extra (const char* extra, size_t length)
    {
        for (size_t at = 0; at + 4 <= length; at += 4 + (size_t) readShort (extra + at + 2))
            if (readShort (extra + at) == zip64Extra)
                return true;

        return false;
    }
}

ZipDirectory::Listing ZipDirectory::read (const juce::File& archive, int maxEntries)
{
    using namespace ZipDirectoryReading;

    juce::FileInputStream file (archive);

    if (! file.openedOk())
        return { {}, "it cannot be opened" };

    const auto end = findCentralDirectory (file);
    const auto total = file.getTotalLength();

    // Comes before the range check, where a start of 0xFFFFFFFF would usually be reported as a
    // missing list instead.
    if (end.isZip64)
        return { {}, "it is in the zip64 form, which Kavrel does not read" };

    // The start is -1 when no end record was found. An archive without entries can pass with start
    // 0 and gives an empty list without an error.
    if (end.directoryStart < 0 || end.directoryStart >= total)
        return { {}, "it has no list of contents" };

    // JUCE reads the directory whole, whatever its size; so does this, within a bound.
    if ((juce::uint64) (total - end.directoryStart) > maxDirectoryBytes)
        return { {}, "its list of contents is too large for a project" };

    juce::MemoryBlock directory;
    file.setPosition (end.directoryStart);

    if (file.readIntoMemoryBlock (directory, (ssize_t) (total - end.directoryStart)) != (size_t) (total - end.directoryStart))
        return { {}, "its list of contents cannot be read" };

    Listing listing;
    const auto* bytes = static_cast<const char*> (directory.getData());
    size_t position = 0;

    // The count comes from the archive, so the remaining bytes bound the walk too: readEntry reads
    // its fixed 46 bytes before it checks anything. Reaching maxEntries ends the list with error
    // left empty.
    for (int i = 0; i < juce::jmin (end.numEntries, maxEntries) && position + directoryEntrySize <= directory.getSize(); ++i)
    {
        size_t length = 0;
        auto entry = readEntry (bytes + position, directory.getSize() - position, length);

        if (length == 0)
            break;

        // The raw bytes are kept for the comparison, since entry.name is empty for a malformed
        // name. readEntry has already made sure that they lie inside the directory.
        const auto nameLength = (size_t) readShort (bytes + position + 28);
        const juce::MemoryBlock storedName (bytes + position + directoryEntrySize, nameLength);

        if (entry.refusal.isEmpty())
            checkLocalHeader (file, total, entry, storedName);

        listing.entries.push_back (std::move (entry));
        position += length;
    }

    refuseOverlaps (listing.entries);
    return listing;
}

// One central directory record; length is 0 when it does not fit in what is left.
ZipDirectory::Entry ZipDirectory::readEntry (const char* header, size_t available, size_t& length)
{
    using namespace ZipDirectoryReading;

    const auto nameLength = (size_t) readShort (header + 28);
    const auto extraLength = (size_t) readShort (header + 30);
    const auto commentLength = (size_t) readShort (header + 32);

    // The three lengths are at most 65535 each, so the sum cannot overflow. The signature test
    // also ends the walk when the count claims more records than there are.
    if (readInt (header) != directoryEntry || directoryEntrySize + nameLength + extraLength + commentLength > available)
    {
        length = 0;
        return {};
    }

    length = directoryEntrySize + nameLength + extraLength + commentLength;
    const auto* name = reinterpret_cast<const unsigned char*> (header + directoryEntrySize);
    const auto flags = readShort (header + 8);
    const auto method = readShort (header + 10);
    const auto compressed = readInt (header + 20);
    const auto size = readInt (header + 24);
    const auto offset = readInt (header + 42);

    Entry entry;
    entry.shownName = showName (name, nameLength);
    entry.crc = readInt (header + 16);
    entry.compressedSize = (juce::int64) compressed;
    entry.size = (juce::int64) size;
    entry.headerStart = (juce::int64) offset;
    entry.isDeflated = method == 8;
    // Unix tools keep the file mode in the upper half of this field, with the file type in its top
    // four bits: a link with mode 0120777 gives 0xA1FF0000, and the shift leaves 0xA.
    entry.isSymbolicLink = ((readInt (header + 38) >> 28) & 0xf) == 0xA;

    if (isWellFormedUtf8 (name, nameLength))
        entry.name = juce::String::fromUTF8 (header + directoryEntrySize, (int) nameLength);
    else
        entry.refusal = "its name is not well-formed text";

    // These reasons replace the one about the name, so an encrypted entry with a malformed name is
    // reported as encrypted.
    if (compressed == all32 || size == all32 || offset == all32 || hasZip64Extra (header + directoryEntrySize + nameLength, extraLength))
        entry.refusal = "it is stored in the zip64 form, which Kavrel does not read";
    else if ((flags & 1) != 0)
        entry.refusal = "it is encrypted";
    else if (method != 0 && method != 8)
        entry.refusal = "it is compressed with method " + juce::String (method) + ", which Kavrel cannot unpack";

    return entry;
}

// The local header must be where the directory says and name the same file: a second directory
// hidden in the archive's comment could otherwise hand out one entry's bytes under another name.
void ZipDirectory::checkLocalHeader (juce::InputStream& in, juce::int64 archiveSize, Entry& entry,
                                     const juce::MemoryBlock& storedName)
{
    using namespace ZipDirectoryReading;

    char header[localHeaderSize];

    if (! in.setPosition (entry.headerStart) || in.read (header, localHeaderSize) != localHeaderSize
        || readInt (header) != localHeader)
    {
        entry.refusal = "its local header is missing";
        return;
    }

    const auto nameLength = (size_t) readShort (header + 26);
    juce::MemoryBlock localName;

    // A name that is cut short is emptied, so that it cannot match a stored name that has any
    // bytes.
    if (nameLength > 0 && (size_t) in.readIntoMemoryBlock (localName, (ssize_t) nameLength) != nameLength)
        localName.reset();

    if (localName != storedName)
    {
        const auto* shown = static_cast<const unsigned char*> (localName.getData());
        entry.refusal = "its local header names another file, \"" + showName (shown, localName.getSize()) + "\"";
        return;
    }

    // Uses the local header's own extra length, which may differ from the directory's. With the
    // header at 100, a name of 8 and an extra field of 20, the data starts at 158.
    entry.dataStart = entry.headerStart + localHeaderSize + (juce::int64) nameLength + readShort (header + 28);

    if (entry.dataStart + entry.compressedSize > archiveSize)
    {
        entry.refusal = "it runs past the end of the archive";
        entry.dataStart = -1;
    }
}

// The bytes of a written archive follow one another; entries that share a header or whose data
// overlaps are the form of a decompression bomb, and none of them is taken.
void ZipDirectory::refuseOverlaps (std::vector<Entry>& entries)
{
    // Indices are sorted instead of the entries, which keeps the listing in directory order.
    std::vector<size_t> placed;

    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].dataStart >= 0)
            placed.push_back (i);

    std::sort (placed.begin(), placed.end(), [&entries] (size_t a, size_t b) { return entries[a].headerStart < entries[b].headerStart; });

    const auto endOf = [&entries] (size_t i) { return entries[i].dataStart + entries[i].compressedSize; };
    const auto refuse = [&entries] (size_t i) {
        entries[i].refusal = "it shares its bytes with another entry";
        entries[i].dataStart = -1;
    };
    std::vector<size_t> overlapping;
    // The entry reaching furthest so far, not simply the previous one: with A at 0 to 100, B at 10
    // to 20 and C at 50 to 60, C is clear of B but still lies inside A. An entry starting exactly
    // where another ends is no overlap.
    size_t furthest = 0;

    for (size_t k = 0; k < placed.size(); ++k)
    {
        const auto i = placed[k];

        if (k > 0 && entries[i].headerStart < endOf (furthest))
        {
            overlapping.push_back (i);
            overlapping.push_back (furthest);
        }

        if (k == 0 || endOf (i) > endOf (furthest))
            furthest = i;
    }

    // Refusing waits until the scan is over, because it sets dataStart to -1 and would falsify
    // endOf for the entries still to be compared. Repeated indices do no harm.
    for (const auto i : overlapping)
        refuse (i);
}

// As JUCE's ZipFile searches: backwards from the end in steps of 22 bytes, over the last MiB.
ZipDirectory::EndOfDirectory ZipDirectory::findCentralDirectory (juce::InputStream& input)
{
    using namespace ZipDirectoryReading;

    juce::BufferedInputStream in (input, 8192);
    in.setPosition (in.getTotalLength());
    auto position = in.getPosition();
    const auto lowest = juce::jmax ((juce::int64) 0, position - searchedTail);
    char buffer[32] = {};

    while (position > lowest)
    {
        in.setPosition (position - 22);
        // Read back because the stream stops at 0 when fewer than 22 bytes are left before
        // position.
        position = in.getPosition();
        // Carries over the start of the block that follows in the file, so a signature split
        // between two blocks is still seen: one starting at buffer[20] ends at buffer[23].
        std::memcpy (buffer + 22, buffer, 4);

        if (in.read (buffer, 22) != 22)
            return {};

        for (int i = 0; i < 22; ++i)
        {
            if (readInt (buffer + i) != endOfDirectory)
                continue;

            // The signature may sit anywhere in the block, so the record is read again to put its
            // fields at fixed offsets from buffer[0].
            in.setPosition (position + i);
            in.read (buffer, 22);
            EndOfDirectory found;
            found.numEntries = readShort (buffer + 10);
            const auto recordedStart = readInt (buffer + 16);
            found.isZip64 = found.numEntries == 0xFFFF || recordedStart == all32;
            auto offset = (juce::int64) recordedStart;

            // Accepts a directory that begins four bytes before its recorded start: with 1004
            // recorded and the signature found at 1000, 1000 is used. If neither place has it, the
            // recorded start stands.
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

            found.directoryStart = offset;
            return found;
        }
    }

    return {};
}

// Strict UTF-8 within the given bytes, without a zero: JUCE decodes a name cut inside a
// character past the name's end.
bool ZipDirectory::isWellFormedUtf8 (const unsigned char* bytes, size_t length)
{
    for (size_t i = 0; i < length;)
    {
        const auto lead = bytes[i];
        size_t extra = 0;

        // A JUCE string ends at a zero, so the rest of such a name would be lost.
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

        // The whole character must fit: in 3 bytes, a lead at index 1 that needs two more gives 1
        // + 2 >= 3 and fails.
        if (i + extra >= length)
            return false;

        for (size_t k = 1; k <= extra; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;

        i += extra + 1;
    }

    return true;
}

juce::String ZipDirectory::showName (const unsigned char* bytes, size_t length)
{
    if (isWellFormedUtf8 (bytes, length))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) length);

    juce::String shown;

    // Only malformed names get here; the bytes 41 FF 0A are shown as A\xff\x0a.
    for (size_t i = 0; i < length; ++i)
        shown << (bytes[i] >= 0x20 && bytes[i] < 0x7F ? juce::String::charToString ((juce::juce_wchar) bytes[i])
                                                      : "\\x" + juce::String::toHexString ((int) bytes[i]).paddedLeft ('0', 2));

    return shown;
}
