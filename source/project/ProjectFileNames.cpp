#include "project/ProjectFileNames.h"

#include "project/StorableText.h"

#include <cerrno>
#include <sys/stat.h>

juce::String ProjectFileNames::legalName (const juce::String& text, const juce::String& fallback)
{
    // Leading dots would make a hidden file, or "." and "..".
    const auto legal = juce::File::createLegalFileName (StorableText::cleanName (text)).trimCharactersAtStart (". ").trim();

    if (legal.isEmpty() || legal.containsAnyOf ("/\\"))
        return fallback;

    return legal;
}

juce::String ProjectFileNames::nameFromChosenFile (const juce::File& chosen)
{
    const auto stem = chosen.getFileNameWithoutExtension().replace (archiveExtension, "", true);
    return legalName (stem, "Untitled");
}

juce::File ProjectFileNames::makeFreshFolder (const juce::File& parent, const juce::String& stem)
{
    if (! parent.isDirectory())
        return {};

    // mkdir fails on anything already there, link or folder, so a folder it made is our own.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate = freeChildFile (parent, stem, {});

        if (candidate == juce::File())
            return {};

        if (::mkdir (candidate.getFullPathName().toRawUTF8(), 0700) == 0)
            return candidate;

        if (errno != EEXIST)
            return {};
    }

    return {};
}

juce::File ProjectFileNames::childFile (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("/\\")
        || name.containsChar (0))
        return {};

    // File's constructor reads "~" only at the start of a path, and the folder's path is absolute.
    const juce::File child (folder.getFullPathName() + juce::File::getSeparatorString() + name);

    if (! child.isAChildOf (folder) || child.getParentDirectory() != folder)
        return {};

    return child;
}

juce::File ProjectFileNames::freeChildFile (const juce::File& folder, const juce::String& stem, const juce::String& suffix)
{
    auto candidate = childFile (folder, stem + suffix);

    for (int number = 2; candidate != juce::File() && candidate.exists() && number < 100000; ++number)
        candidate = childFile (folder, stem + "(" + juce::String (number) + ")" + suffix);

    return candidate.exists() ? juce::File() : candidate;
}
