#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// A fresh folder that a save writes into or an open unpacks into, beside the archive. While it
// exists it holds a marker file locked by this process; the kernel drops the lock when the
// process ends, however it ends, so a folder whose marker nobody locks was left behind by a save
// or open that was killed. The next save or open of that project removes it; so does the next
// start, save or open of any project, from the list of scratch folders kept in the user's
// Kavrel folder while they exist.
class ScratchFolder
{
public:
    // Made inside parent, named stem or the next free name for it; invalid when none can be made.
    ScratchFolder (const juce::File& parent, const juce::String& stem);
    // Removes the folder with everything in it.
    ~ScratchFolder();

    const juce::File& getFolder() const { return folder; }
    bool isValid() const { return folder != juce::File(); }

    // Removes the folders in parent named stem or stem(N) that carry an unlocked marker: what
    // earlier saves or opens of that project left when they were cut short. Folders without the
    // marker, the performer's own, are never touched unless empty. Answers how many were removed.
    static int removeAbandoned (const juce::File& parent, const juce::String& stem);

    // Removes the listed scratch folders, wherever they are, whose marker nobody locks.
    static void removeAbandonedAnywhere();

    static constexpr const char* markerName = ".kavrel-scratch";
    static constexpr const char* listName = ".kavrel-scratch-folders";

private:
    void unlist();
    static bool isInUse (const juce::File& parent, const juce::String& stem);
    static juce::File listFile();
    static void changeList (bool createIfMissing, const std::function<void (juce::StringArray&)>& change);
    static bool isNamedAfter (const juce::String& name, const juce::String& stem);
    static bool isAbandoned (const juce::File& candidate);
    static bool isEmpty (const juce::File& candidate);
    static bool removeMarkerLast (const juce::File& candidate);

    const juce::File listed;
    juce::File folder;
    int markerDescriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
};
