#include "project/ProjectArchiveReader.h"

#include "project/ProjectFileNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

ProjectArchiveReader::Unpacked ProjectArchiveReader::unpack (const juce::File& archive)
{
    Unpacked result;

    if (archive.isSymbolicLink() || ! archive.existsAsFile())
    {
        result.problems.add ("The file " + archive.getFileName() + " cannot be found.");
        return result;
    }

    juce::ZipFile zip (archive);
    result.opened = zip.getNumEntries() > 0;

    if (! result.opened)
    {
        result.problems.add (archive.getFileName() + " is not a readable project archive.");
        return result;
    }

    result.folder = makeUnpackFolder (archive);

    if (result.folder == juce::File())
    {
        result.problems.add ("No folder could be made to unpack " + archive.getFileName() + ".");
        return result;
    }

    juce::int64 total = 0;

    for (int i = 0; i < juce::jmin (zip.getNumEntries(), maxEntries); ++i)
    {
        const auto* entry = zip.getEntry (i);

        if (entry->isSymbolicLink || ! isAcceptedEntryName (entry->filename))
        {
            result.problems.add ("Left out the entry \"" + entry->filename + "\".");
            continue;
        }

        const auto target = result.folder.getChildFile (entry->filename);

        if (! extract (zip, i, target, juce::jmin (maxEntryBytes, maxTotalBytes - total), total))
        {
            target.deleteFile();
            result.problems.add ("Could not unpack \"" + entry->filename + "\".");
        }
    }

    if (zip.getNumEntries() > maxEntries)
        result.problems.add ("Left out the entries past the first " + juce::String (maxEntries) + ".");

    result.description = findDescription (result.folder, archive.getFileNameWithoutExtension());
    return result;
}

bool ProjectArchiveReader::isAcceptedEntryName (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    const auto plain = name.isNotEmpty() && ! name.containsAnyOf ("/\\:") && ! name.startsWith (".")
                       && ! name.containsChar (0) && name.length() <= 255;

    return plain && (lower.endsWith (ProjectFileNames::layerExtension) || lower.endsWith (ProjectFileNames::descriptionExtension));
}

juce::File ProjectArchiveReader::findDescription (const juce::File& folder, const juce::String& stem)
{
    const auto named = folder.getChildFile (stem + ProjectFileNames::descriptionExtension);

    if (named.existsAsFile() && ! named.isSymbolicLink())
        return named;

    const auto descriptions = folder.findChildFiles (juce::File::findFiles, false, "*.xml");
    return descriptions.size() == 1 ? descriptions.getFirst() : juce::File();
}

juce::File ProjectArchiveReader::makeUnpackFolder (const juce::File& archive)
{
    const auto stem = ProjectFileNames::legalName (archive.getFileNameWithoutExtension(), "Project");
    const auto beside = ProjectFileNames::makeFreshFolder (archive.getParentDirectory(), stem);

    if (beside != juce::File())
        return beside;

    return ProjectFileNames::makeFreshFolder (juce::File::getSpecialLocation (juce::File::tempDirectory), stem);
}

// Written through a descriptor opened without following links and only when nothing is there;
// a later entry of the same name replaces an earlier one. At most byteLimit bytes are taken,
// whatever the entry claims.
bool ProjectArchiveReader::extract (juce::ZipFile& zip, int index, const juce::File& target, juce::int64 byteLimit,
                                    juce::int64& written)
{
    const std::unique_ptr<juce::InputStream> input (zip.createStreamForEntry (index));

    if (input == nullptr || byteLimit <= 0)
        return false;

    if (target.existsAsFile() && ! target.isSymbolicLink())
        target.deleteFile();

    const auto descriptor = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);

    if (descriptor < 0)
        return false;

    char block[65536];
    juce::int64 taken = 0;
    bool ok = true;

    while (ok && ! input->isExhausted())
    {
        const auto count = input->read (block, (int) sizeof (block));

        if (count <= 0)
            break;

        taken += count;
        ok = taken <= byteLimit && ::write (descriptor, block, (size_t) count) == count;
    }

    ok = (::close (descriptor) == 0) && ok;
    written += taken;
    return ok;
}
