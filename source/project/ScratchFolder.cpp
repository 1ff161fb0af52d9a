#include "project/ScratchFolder.h"

#include "project/ProjectFileNames.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ScratchFolder::ScratchFolder (const juce::File& parent, const juce::String& stem)
{
    const auto made = ProjectFileNames::makeFreshFolder (parent, stem);

    if (made == juce::File())
        return;

    const auto marker = ProjectFileNames::childFile (made, markerName);
    markerDescriptor = ::open (marker.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (markerDescriptor < 0 || ::flock (markerDescriptor, LOCK_EX | LOCK_NB) != 0)
    {
        if (markerDescriptor >= 0)
            ::close (markerDescriptor);

        markerDescriptor = -1;
        made.deleteRecursively (false);
        return;
    }

    folder = made;
}

ScratchFolder::~ScratchFolder()
{
    if (folder != juce::File())
        removeMarkerLast (folder);

    if (markerDescriptor >= 0)
        ::close (markerDescriptor);
}

int ScratchFolder::removeAbandoned (const juce::File& parent, const juce::String& stem)
{
    if (! parent.isDirectory())
        return 0;

    int removed = 0;

    for (const auto& candidate : parent.findChildFiles (juce::File::findDirectories, false))
        if (! candidate.isSymbolicLink() && isNamedAfter (candidate.getFileName(), stem)
            && (isAbandoned (candidate) || isEmpty (candidate)))
            removed += removeMarkerLast (candidate) ? 1 : 0;

    return removed;
}

// A removal cut short must leave what the next one takes: the folder keeps its marker until
// nothing else is in it, and is empty once the marker is gone.
bool ScratchFolder::removeMarkerLast (const juce::File& candidate)
{
    const auto marker = ProjectFileNames::childFile (candidate, markerName);
    bool removedTheRest = true;

    for (const auto& child : candidate.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (child != marker)
            removedTheRest = child.deleteRecursively (false) && removedTheRest;

    return removedTheRest && (! marker.exists() || marker.deleteFile()) && candidate.deleteFile();
}

bool ScratchFolder::isNamedAfter (const juce::String& name, const juce::String& stem)
{
    if (name == stem)
        return true;

    const auto number = name.fromFirstOccurrenceOf (stem + "(", false, false);
    return name.startsWith (stem + "(") && number.endsWithChar (')') && number.length() > 1
           && number.dropLastCharacters (1).containsOnly ("0123456789");
}

// A save killed between making its folder and locking the marker leaves the folder empty; an empty
// folder holds nothing of the performer's either.
bool ScratchFolder::isEmpty (const juce::File& candidate)
{
    return candidate.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0;
}

// The lock is tried, never waited for: a marker that a running save or open holds stays.
bool ScratchFolder::isAbandoned (const juce::File& candidate)
{
    const auto marker = ProjectFileNames::childFile (candidate, markerName);
    const auto descriptor = ::open (marker.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (descriptor < 0)
        return false;

    const auto unlocked = ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close (descriptor);
    return unlocked;
}
