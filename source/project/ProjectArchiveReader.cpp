/*
 * Turns a ZIP listing into a parsed XML description and, in a second step, a folder of layer
 * files. The constructor takes the listing and settles which entry counts for each name; all later
 * work goes by index into entries, so that vector has to stay as it is. Reading the description
 * ends in extractToMemory, unpacking layers in extractToFile, and both run through extract, which
 * limits, counts and checksums the bytes that openEntry's stream delivers. Failures are returned
 * as outcomes and become sentences in the caller's problems list.
 */
#include "project/ProjectArchiveReader.h"

#include "project/ProjectFileNames.h"
#include "project/ProjectLimits.h"
#include "project/SafeXmlParser.h"
#include "project/ZipChecksums.h"

#include <set>

#include <fcntl.h>
#include <unistd.h>

ProjectArchiveReader::ProjectArchiveReader (const juce::File& archiveToRead) : archive (archiveToRead)
{
    // A link is refused even when it leads to a good archive. Returning here leaves entries empty,
    // which is what isOpen reads as not open.
    if (archive.isSymbolicLink() || ! archive.existsAsFile())
    {
        unreadable = "it is no file";
        return;
    }

    auto listing = ZipDirectory::read (archive, maxEntries);
    // readDescription puts this reason into its message, so an empty listing without an error of
    // its own needs a text too.
    unreadable = listing.entries.empty() && listing.error.isEmpty() ? juce::String ("it holds nothing") : listing.error;
    entries = std::move (listing.entries);

    // Indices rise, so a later entry replaces an earlier one: with "a.wav" at 0 and 3 the map ends
    // up holding 3. Nameless entries stay out of the map, so a lookup has to test the name first.
    for (int i = 0; i < (int) entries.size(); ++i)
        if (entries[(size_t) i].name.isNotEmpty())
            lastEntryNamed[entries[(size_t) i].name] = i;
}

bool ProjectArchiveReader::isAcceptedEntryName (const juce::String& name)
{
    // Lower case serves the extension test only: "Take.WAV" passes, while "sub/take.wav" and
    // ".take.wav" do not.
    const auto lower = name.toLowerCase();
    const auto plain = name.isNotEmpty() && ! name.containsAnyOf ("/\\:") && ! name.startsWith (".")
                       && ! name.containsChar (0) && name.length() <= 255;

    return plain && (lower.endsWith (ProjectFileNames::layerExtension) || lower.endsWith (ProjectFileNames::descriptionExtension));
}

bool ProjectArchiveReader::isUsableEntry (int index) const
{
    const auto& entry = entries[(size_t) index];
    return entry.refusal.isEmpty() && ! entry.isSymbolicLink && isAcceptedEntryName (entry.name);
}

// "<archive name>.xml", or else the only description in the archive: a renamed archive opens.
int ProjectArchiveReader::findDescriptionEntry() const
{
    const auto named = archive.getFileNameWithoutExtension() + ProjectFileNames::descriptionExtension;

    // The lookup is exact, letter case included. A description with the archive's own name that is
    // unusable ends the search with -1; no other one is taken in its place.
    if (const auto found = lastEntryNamed.find (named); found != lastEntryNamed.end())
        return isUsableEntry (found->second) ? found->second : -1;

    int found = -1, numDescriptions = 0;

    for (const auto& [name, index] : lastEntryNamed)
    {
        if (isUsableEntry (index) && name.endsWithIgnoreCase (ProjectFileNames::descriptionExtension))
        {
            found = index;
            ++numDescriptions;
        }
    }

    // With two or more candidates there is no telling which is meant, so none is taken. A repeated
    // name counts once, since the map holds it once.
    return numDescriptions == 1 ? found : -1;
}

std::unique_ptr<juce::XmlElement> ProjectArchiveReader::readDescription (juce::StringArray& problems)
{
    if (! isOpen())
    {
        problems.add (archive.getFileName() + " is not a readable project archive: " + unreadable + ".");
        return {};
    }

    const auto index = findDescriptionEntry();

    if (index < 0)
    {
        // Looks the name up again because -1 does not say whether the entry was absent or refused,
        // and only a refusal has a reason to show.
        const auto named = lastEntryNamed.find (archive.getFileNameWithoutExtension() + ProjectFileNames::descriptionExtension);

        if (named != lastEntryNamed.end() && entries[(size_t) named->second].refusal.isNotEmpty())
            problems.add ("The project description cannot be unpacked: " + entries[(size_t) named->second].refusal + ".");
        else
            problems.add ("The archive holds no project description.");

        return {};
    }

    juce::MemoryBlock bytes;

    // A failed checksum is noted but parsing goes on, so a description can come back together with
    // a problem. Callers must judge success by the returned element, not by an empty list.
    switch (extractToMemory (index, bytes, ProjectLimits::maxDescriptionBytes))
    {
        case Extracted::tooLong:
            problems.add ("The project description is too large to be a project.");
            return {};
        case Extracted::failed:
            problems.add ("The project description cannot be unpacked.");
            return {};
        case Extracted::damaged:
            problems.add ("The project description is damaged: its checksum does not match.");
            break;
        case Extracted::whole:
            break;
    }

    auto parsed = SafeXmlParser::parse (bytes.getData(), bytes.getSize(),
                                        { ProjectLimits::maxDescriptionDepth, ProjectLimits::maxDescriptionElements });

    if (parsed.document == nullptr || ! parsed.document->hasTagName ("project"))
    {
        problems.add ("The project description cannot be read"
                      + (parsed.error.isNotEmpty() ? ": " + parsed.error + "." : juce::String (".")));
        return {};
    }

    if (parsed.droppedCharacters > 0)
        problems.add ("The project description held " + juce::String (parsed.droppedCharacters)
                      + " control or other characters that no project can hold; they were left out.");

    // The document is a member of parsed, not a local of its own, so without the move the return
    // would try to copy it.
    return std::move (parsed.document);
}

void ProjectArchiveReader::unpackLayers (const juce::StringArray& names, const juce::File& folder,
                                         juce::int64 bytesPerLayer, juce::StringArray& problems)
{
    if (! isOpen())
        return;

    reportDuplicates (problems);

    // The layers the description lists can need no more than this, and the disk keeps its room.
    const std::set<juce::String> wanted (names.begin(), names.end());
    // Clamped at zero: with 200 MiB free and 256 MiB to keep, the budget is 0 and each wanted
    // layer is reported instead of written.
    const auto roomOnDisk = juce::jmax ((juce::int64) 0, folder.getBytesFreeOnVolume() - keptFreeBytes);
    // The set counts a name listed twice once: three distinct names at 10 MiB each allow 30 MiB,
    // or less if the disk has less.
    auto budget = juce::jmin ((juce::int64) wanted.size() * bytesPerLayer, roomOnDisk);
    const auto description = findDescriptionEntry();

    for (int i = 0; i < (int) entries.size(); ++i)
    {
        const auto& entry = entries[(size_t) i];

        // Earlier entries of a repeated name go without a word here, as reportDuplicates has named
        // them. The test for an empty name must come first, because at() throws for a name the map
        // lacks.
        if (entry.name.isNotEmpty() && lastEntryNamed.at (entry.name) != i)
            continue;

        if (! isUsableEntry (i))
        {
            problems.add ("Left out the entry \"" + entry.shownName + "\""
                          + (entry.refusal.isNotEmpty() ? ": " + entry.refusal + "." : juce::String (".")));
            continue;
        }

        // Usable entries that the project does not ask for are passed over silently, unlike the
        // unusable ones above, which are reported even if nobody wants them.
        if (i == description || wanted.count (entry.name) == 0)
            continue;

        if (budget <= 0)
        {
            problems.add ("Left out \"" + entry.name + "\": "
                          + (roomOnDisk < (juce::int64) wanted.size() * bytesPerLayer ? "the disk has no more room for it."
                                                                                    : "the layers before it took all the room a project's layers can need."));
            continue;
        }

        juce::int64 unpacked = 0;

        if (const auto problem = unpackLayer (i, folder, juce::jmin (bytesPerLayer, budget), unpacked); problem.isNotEmpty())
            problems.add (problem);

        // Bytes of a layer that failed and was deleted are charged as well. The budget cannot drop
        // below zero, since extract checks the limit before it hands a block on.
        budget -= unpacked;
    }
}

void ProjectArchiveReader::reportDuplicates (juce::StringArray& problems) const
{
    std::map<juce::String, int> counts;

    for (const auto& entry : entries)
        if (entry.name.isNotEmpty())
            ++counts[entry.name];

    for (const auto& [name, count] : counts)
        if (count > 1)
            problems.add ("The archive holds " + juce::String (count) + " entries named \"" + name
                          + "\"; only the last one was taken.");
}

juce::String ProjectArchiveReader::unpackLayer (int index, const juce::File& folder, juce::int64 byteLimit, juce::int64& unpacked)
{
    const auto& name = entries[(size_t) index].name;
    const auto target = ProjectFileNames::childFile (folder, name);

    if (target == juce::File())
        return "Left out the entry \"" + name + "\".";

    const auto outcome = extractToFile (index, target, byteLimit, unpacked);

    // Removes the partial or damaged file, so that whoever reads the folder next does not take it
    // for a layer.
    if (outcome != Extracted::whole)
        target.deleteFile();

    switch (outcome)
    {
        case Extracted::tooLong:
            return "Left out \"" + name + "\": it is larger than any layer can be.";
        case Extracted::failed:
            return "Could not unpack \"" + name + "\".";
        case Extracted::damaged:
            return "Left out \"" + name + "\": it is damaged, its checksum does not match.";
        case Extracted::whole:
            break;
    }

    return {};
}

// Written through a descriptor opened without following links and only when nothing is there.
ProjectArchiveReader::Extracted ProjectArchiveReader::extractToFile (int index, const juce::File& target,
                                                                     juce::int64 byteLimit, juce::int64& written)
{
    // O_EXCL fails on anything that exists, so a plain file of that name has to go first. A link
    // is left alone and makes the open fail.
    if (target.existsAsFile() && ! target.isSymbolicLink())
        target.deleteFile();

    const auto descriptor = ::open (target.getFullPathName().toRawUTF8(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (descriptor < 0)
        return Extracted::failed;

    auto outcome = extract (index, byteLimit, [descriptor, &written] (const char* data, int count) {
        // Counted before the write, so a block that fails or is written short is still charged in
        // full.
        written += count;
        return ::write (descriptor, data, (size_t) count) == count;
    });

    // Closing can bring up a write error that came late, so only a clean close leaves the file
    // whole. An earlier failure keeps its own outcome.
    if (::close (descriptor) != 0 && outcome == Extracted::whole)
        outcome = Extracted::failed;

    return outcome;
}

ProjectArchiveReader::Extracted ProjectArchiveReader::extractToMemory (int index, juce::MemoryBlock& bytes,
                                                                       juce::int64 byteLimit)
{
    // Starts the block afresh instead of appending; it gets its final size when the stream is
    // destroyed on return.
    juce::MemoryOutputStream out (bytes, false);
    return extract (index, byteLimit, [&out] (const char* data, int count) { return out.write (data, (size_t) count); });
}

// The entry's own bytes only, stored or deflated.
std::unique_ptr<juce::InputStream> ProjectArchiveReader::openEntry (int index) const
{
    const auto& entry = entries[(size_t) index];
    auto file = std::make_unique<juce::FileInputStream> (archive);

    if (! file->openedOk() || entry.dataStart < 0)
        return {};

    // Each stream owns the one beneath it, hence the release calls and the true flags: deleting
    // the outermost closes the file.
    auto bytes = std::make_unique<juce::SubregionStream> (file.release(), entry.dataStart, entry.compressedSize, true);

    if (! entry.isDeflated)
        return bytes;

    return std::make_unique<juce::GZIPDecompressorInputStream> (bytes.release(), true,
                                                                juce::GZIPDecompressorInputStream::deflateFormat);
}

// At most byteLimit bytes are taken, whatever the entry claims; the checksum is taken on the way.
template <typename Sink>
ProjectArchiveReader::Extracted ProjectArchiveReader::extract (int index, juce::int64 byteLimit, Sink&& sink)
{
    const auto input = openEntry (index);

    if (input == nullptr)
        return Extracted::failed;

    char block[65536];
    juce::int64 taken = 0;
    juce::uint32 crc = 0;

    while (! input->isExhausted())
    {
        const auto count = input->read (block, (int) sizeof (block));

        // Data that ends early leaves the loop here and is then caught by the size comparison.
        if (count <= 0)
            break;

        taken += count;

        // Tested before the sink sees the block: with a limit of 100000 and full blocks, the first
        // 65536 bytes are passed on and the second block ends it at 131072.
        if (taken > byteLimit)
            return Extracted::tooLong;

        if (! sink (block, count))
            return Extracted::failed;

        crc = ZipChecksums::update (crc, block, (size_t) count);
    }

    // Both the checksum and the length must match the listing.
    if (crc != entries[(size_t) index].crc || taken != entries[(size_t) index].size)
        return Extracted::damaged;

    return Extracted::whole;
}
