#pragma once

#include <juce_core/juce_core.h>

// The names and folders a project puts on disk. Names typed by the performer or read from an
// archive become legal file names here; folders are made fresh, never taken over.
class ProjectFileNames
{
public:
    // A legal file name made from the text, or the fallback when nothing usable is left: never
    // empty, starting with a dot, nor holding a separator.
    static juce::String legalName (const juce::String& text, const juce::String& fallback);

    // The project name for a file picked in the Save As chooser: its name without its extension
    // and without every ".kvl" in it, whatever the letter case.
    static juce::String nameFromChosenFile (const juce::File& chosen);

    // Makes a new folder inside parent, named stem or, when that is taken, the next free name
    // for it. The folder is one this call created, so it may be removed whole afterwards.
    // Answers an invalid file when none can be made.
    static juce::File makeFreshFolder (const juce::File& parent, const juce::String& stem);

    // The file called name right inside folder, the name taken as it stands: "~x" is a name,
    // not the home or working folder. Invalid unless the result is a child of folder.
    static juce::File childFile (const juce::File& folder, const juce::String& name);

    // The first of stem + suffix, stem + "(2)" + suffix, ... that does not exist in folder.
    // Invalid when no such name is found.
    static juce::File freeChildFile (const juce::File& folder, const juce::String& stem, const juce::String& suffix);

    static constexpr const char* archiveExtension = ".kvl";
    static constexpr const char* descriptionExtension = ".xml";
    static constexpr const char* layerExtension = ".wav";
};
