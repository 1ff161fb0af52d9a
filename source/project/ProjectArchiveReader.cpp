#include "project/ProjectArchiveReader.h"

#include "project/ProjectFileNames.h"
#include "project/ProjectLimits.h"
#include "project/SafeXmlParser.h"

#include <set>

#include <fcntl.h>
#include <unistd.h>

ProjectArchiveReader::ProjectArchiveReader (const juce::File& archiveToRead) : archive (archiveToRead)
{
    if (archive.isSymbolicLink() || ! archive.existsAsFile())
        return;

    // The central directory is looked at first: JUCE reads it whole, whatever its size.
    auto recorded = ZipChecksums::read (archive);

    if (! recorded.has_value())
        return;

    zip = std::make_unique<juce::ZipFile> (archive);

    if (zip->getNumEntries() == 0)
    {
        zip.reset();
        return;
    }

    checksums = std::move (*recorded);
    checksumsMatchEntries = (int) checksums.size() == zip->getNumEntries();

    for (int i = 0; checksumsMatchEntries && i < zip->getNumEntries(); ++i)
        checksumsMatchEntries = checksums[(size_t) i].filename == zip->getEntry (i)->filename;
}

bool ProjectArchiveReader::isAcceptedEntryName (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    const auto plain = name.isNotEmpty() && ! name.containsAnyOf ("/\\:") && ! name.startsWith (".")
                       && ! name.containsChar (0) && name.length() <= 255;

    return plain && (lower.endsWith (ProjectFileNames::layerExtension) || lower.endsWith (ProjectFileNames::descriptionExtension));
}

bool ProjectArchiveReader::isUsableEntry (int index) const
{
    const auto* entry = zip->getEntry (index);
    return entry != nullptr && ! entry->isSymbolicLink && isAcceptedEntryName (entry->filename);
}

// "<archive name>.xml", or else the only description in the archive: a renamed archive opens.
int ProjectArchiveReader::findDescriptionEntry() const
{
    const auto named = archive.getFileNameWithoutExtension() + ProjectFileNames::descriptionExtension;
    const auto numEntries = juce::jmin (zip->getNumEntries(), maxEntries);
    int found = -1, numDescriptions = 0;

    for (int i = 0; i < numEntries; ++i)
    {
        if (! isUsableEntry (i))
            continue;

        const auto& name = zip->getEntry (i)->filename;

        if (name == named)
            return i;

        if (name.endsWithIgnoreCase (ProjectFileNames::descriptionExtension))
        {
            found = i;
            ++numDescriptions;
        }
    }

    return numDescriptions == 1 ? found : -1;
}

std::unique_ptr<juce::XmlElement> ProjectArchiveReader::readDescription (juce::StringArray& problems)
{
    if (zip == nullptr)
    {
        problems.add (archive.getFileName() + " is not a readable project archive.");
        return {};
    }

    if (! checksumsMatchEntries)
        problems.add ("The archive's list of contents is inconsistent: its files cannot be checked.");

    const auto index = findDescriptionEntry();

    if (index < 0)
    {
        problems.add ("The archive holds no project description.");
        return {};
    }

    juce::MemoryBlock bytes;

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

    return std::move (parsed.document);
}

void ProjectArchiveReader::unpackLayers (const juce::StringArray& names, const juce::File& folder,
                                         juce::int64 bytesPerLayer, juce::StringArray& problems)
{
    if (zip == nullptr)
        return;

    const std::set<juce::String> wanted (names.begin(), names.end());
    const auto numEntries = juce::jmin (zip->getNumEntries(), maxEntries);

    for (int i = 0; i < numEntries; ++i)
    {
        const auto* entry = zip->getEntry (i);

        if (! isUsableEntry (i))
        {
            problems.add ("Left out the entry \"" + entry->filename + "\".");
            continue;
        }

        if (wanted.count (entry->filename) == 0)
            continue;

        const auto target = ProjectFileNames::childFile (folder, entry->filename);

        if (target == juce::File())
        {
            problems.add ("Left out the entry \"" + entry->filename + "\".");
            continue;
        }

        const auto outcome = extractToFile (i, target, bytesPerLayer);

        if (outcome != Extracted::whole)
            target.deleteFile();

        if (outcome == Extracted::tooLong)
            problems.add ("Left out \"" + entry->filename + "\": it is larger than any layer can be.");
        else if (outcome == Extracted::failed)
            problems.add ("Could not unpack \"" + entry->filename + "\".");
        else if (outcome == Extracted::damaged)
            problems.add ("Left out \"" + entry->filename + "\": it is damaged, its checksum does not match.");
    }

    if (zip->getNumEntries() > maxEntries)
        problems.add ("Left out the entries past the first " + juce::String (maxEntries) + ".");
}

// Written through a descriptor opened without following links and only when nothing is there.
ProjectArchiveReader::Extracted ProjectArchiveReader::extractToFile (int index, const juce::File& target,
                                                                     juce::int64 byteLimit)
{
    if (target.existsAsFile() && ! target.isSymbolicLink())
        target.deleteFile();

    const auto descriptor = ::open (target.getFullPathName().toRawUTF8(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (descriptor < 0)
        return Extracted::failed;

    auto outcome = extract (index, byteLimit, [descriptor] (const char* data, int count) {
        return ::write (descriptor, data, (size_t) count) == count;
    });

    if (::close (descriptor) != 0 && outcome == Extracted::whole)
        outcome = Extracted::failed;

    return outcome;
}

ProjectArchiveReader::Extracted ProjectArchiveReader::extractToMemory (int index, juce::MemoryBlock& bytes,
                                                                       juce::int64 byteLimit)
{
    juce::MemoryOutputStream out (bytes, false);
    return extract (index, byteLimit, [&out] (const char* data, int count) { return out.write (data, (size_t) count); });
}

// At most byteLimit bytes are taken, whatever the entry claims; the checksum is taken on the way.
template <typename Sink>
ProjectArchiveReader::Extracted ProjectArchiveReader::extract (int index, juce::int64 byteLimit, Sink&& sink)
{
    const std::unique_ptr<juce::InputStream> input (zip->createStreamForEntry (index));

    if (input == nullptr)
        return Extracted::failed;

    char block[65536];
    juce::int64 taken = 0;
    juce::uint32 crc = 0;

    while (! input->isExhausted())
    {
        const auto count = input->read (block, (int) sizeof (block));

        if (count <= 0)
            break;

        taken += count;

        if (taken > byteLimit)
            return Extracted::tooLong;

        if (! sink (block, count))
            return Extracted::failed;

        crc = ZipChecksums::update (crc, block, (size_t) count);
    }

    if (checksumsMatchEntries && crc != checksums[(size_t) index].crc)
        return Extracted::damaged;

    return Extracted::whole;
}
