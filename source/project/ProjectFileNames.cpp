#include "project/ProjectFileNames.h"

#include <cerrno>
#include <sys/stat.h>

juce::String ProjectFileNames::legalName (const juce::String& text, const juce::String& fallback)
{
    // Leading dots would make a hidden file, or "." and "..".
    const auto legal = juce::File::createLegalFileName (text.removeCharacters ("\r\n\t")).trimCharactersAtStart (". ").trim();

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
        const auto candidate = parent.getNonexistentChildFile (stem, {}, true);

        if (::mkdir (candidate.getFullPathName().toRawUTF8(), 0700) == 0)
            return candidate;

        if (errno != EEXIST)
            return {};
    }

    return {};
}
