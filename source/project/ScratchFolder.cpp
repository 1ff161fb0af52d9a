#include "project/ScratchFolder.h"

#include "project/ProjectFileNames.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Listed before it is made, so that a process killed at any moment after leaves it listed.
ScratchFolder::ScratchFolder (const juce::File& parent, const juce::String& stem)
    : listed (ProjectFileNames::childFile (parent, stem))
{
    if (listed == juce::File())
        return;

    changeList (true, [this] (juce::StringArray& lines) { lines.add (listed.getFullPathName()); });
    const auto made = ProjectFileNames::makeFreshFolder (parent, stem);

    if (made == juce::File())
    {
        unlist();
        return;
    }

    const auto marker = ProjectFileNames::childFile (made, markerName);
    markerDescriptor = ::open (marker.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (markerDescriptor < 0 || ::flock (markerDescriptor, LOCK_EX | LOCK_NB) != 0)
    {
        if (markerDescriptor >= 0)
            ::close (markerDescriptor);

        markerDescriptor = -1;
        made.deleteRecursively (false);
        unlist();
        return;
    }

    folder = made;
}

ScratchFolder::~ScratchFolder()
{
    if (folder != juce::File() && removeMarkerLast (folder))
        unlist();

    if (markerDescriptor >= 0)
        ::close (markerDescriptor);
}

// One line per scratch folder, so a second one of the same name stays listed.
void ScratchFolder::unlist()
{
    changeList (false, [this] (juce::StringArray& lines) {
        if (const auto at = lines.indexOf (listed.getFullPathName()); at >= 0)
            lines.remove (at);
    });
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

// A line stays while a folder of its name is still in use.
void ScratchFolder::removeAbandonedAnywhere()
{
    changeList (false, [] (juce::StringArray& lines) {
        juce::StringArray kept;

        for (const auto& line : lines)
        {
            if (! juce::File::isAbsolutePath (line))
                continue;

            const juce::File named (line);
            removeAbandoned (named.getParentDirectory(), named.getFileName());

            if (isInUse (named.getParentDirectory(), named.getFileName()))
                kept.add (line);
        }

        lines = kept;
    });
}

bool ScratchFolder::isInUse (const juce::File& parent, const juce::String& stem)
{
    if (! parent.isDirectory())
        return false;

    for (const auto& candidate : parent.findChildFiles (juce::File::findDirectories, false))
        if (! candidate.isSymbolicLink() && isNamedAfter (candidate.getFileName(), stem)
            && ProjectFileNames::childFile (candidate, markerName).existsAsFile())
            return true;

    return false;
}

juce::File ScratchFolder::listFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Kavrel").getChildFile (listName);
}

// Under the list's own lock, tried for a moment and never waited on for long. The list goes when
// it is empty; a process that locked it just as it went finds it unlinked and opens it again.
void ScratchFolder::changeList (bool createIfMissing, const std::function<void (juce::StringArray&)>& change)
{
    const auto file = listFile();

    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory() && ! (createIfMissing && folder.createDirectory().wasOk()))
        return;

    const auto path = file.getFullPathName().toStdString();

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto descriptor = ::open (path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (createIfMissing ? O_CREAT : 0), 0600);

        if (descriptor < 0)
            return;

        struct stat status {};

        if (::flock (descriptor, LOCK_EX | LOCK_NB) != 0 || ::fstat (descriptor, &status) != 0 || status.st_nlink == 0)
        {
            ::close (descriptor);
            juce::Thread::sleep (2);
            continue;
        }

        juce::MemoryBlock bytes;
        char block[4096];

        for (auto count = ::read (descriptor, block, sizeof (block)); count > 0; count = ::read (descriptor, block, sizeof (block)))
            bytes.append (block, (size_t) count);

        auto lines = juce::StringArray::fromLines (bytes.toString());
        lines.removeEmptyStrings();
        change (lines);

        if (lines.isEmpty())
        {
            ::unlink (path.c_str());
        }
        else
        {
            const auto text = lines.joinIntoString ("\n") + "\n";
            [[maybe_unused]] const auto truncated = ::ftruncate (descriptor, 0);
            [[maybe_unused]] const auto written = ::pwrite (descriptor, text.toRawUTF8(), text.getNumBytesAsUTF8(), 0);
        }

        ::close (descriptor);
        return;
    }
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
