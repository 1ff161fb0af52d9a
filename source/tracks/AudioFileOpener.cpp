/*
 * Opens a path without waiting, checks through the descriptor that it leads to a regular file, and
 * hands the descriptor over in a move-only owner. Each refusal returns an owner that holds a
 * message instead, and a descriptor opened by then is closed as its owner goes out of scope.
 * Callers test isOpen first, then use get, or release to take over the closing.
 */
#include "tracks/AudioFileOpener.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AudioFileOpener::Opened::Opened (Opened&& other) noexcept
    : descriptor (std::exchange (other.descriptor, -1)), errorMessage (std::move (other.errorMessage))
{
}

AudioFileOpener::Opened& AudioFileOpener::Opened::operator= (Opened&& other) noexcept
{
    // Without this test a self-move would close the very descriptor it is meant to keep.
    if (this != &other)
    {
        if (descriptor >= 0)
            ::close (descriptor);

        descriptor = std::exchange (other.descriptor, -1);
        errorMessage = std::move (other.errorMessage);
    }

    return *this;
}

AudioFileOpener::Opened::~Opened()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

int AudioFileOpener::Opened::release()
{
    // The caller must close the returned descriptor; the destructor now sees -1 and does nothing.
    return std::exchange (descriptor, -1);
}

// The kind of file is judged on the descriptor itself, after links were followed by the open,
// so nothing can be swapped in between the check and the read.
AudioFileOpener::Opened AudioFileOpener::open (const juce::File& file)
{
    const auto path = file.getFullPathName();
    // Built before the open, so that no string work comes between a failing call and the reading
    // of errno.
    const auto name = file.getFileName();

    if (path.isEmpty())
        return Opened (juce::String ("File does not exist: "));

    Opened opened (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));

    if (! opened.isOpen())
        return Opened (describeOpenFailure (errno, name));

    struct stat status {};

    if (::fstat (opened.get(), &status) != 0)
        return Opened (describeOpenFailure (errno, name));

    if (! S_ISREG (status.st_mode))
        return Opened (describeNonRegularFile ((unsigned int) status.st_mode, name));

    // Reads of a regular file never wait anyway; clearing the flag keeps them ordinary.
    const auto flags = ::fcntl (opened.get(), F_GETFL);

    // F_GETFL gives -1 on failure, which must not be written back as flags; the file then simply
    // stays non-blocking.
    if (flags >= 0)
        ::fcntl (opened.get(), F_SETFL, flags & ~O_NONBLOCK);

    return opened;
}

juce::String AudioFileOpener::describeOpenFailure (int error, const juce::String& fileName)
{
    switch (error)
    {
        case EACCES:
        case EPERM:
            return "No permission to read audio file: " + fileName;
        case ELOOP:
            return "File is a loop of links that leads to no file: " + fileName;
        case ENOENT:
        case ENOTDIR:
            return "File does not exist: " + fileName;
        default:
            return "Could not open audio file (" + juce::String (std::strerror (error)) + "): " + fileName;
    }
}

juce::String AudioFileOpener::describeNonRegularFile (unsigned int mode, const juce::String& fileName)
{
    if (S_ISDIR (mode))
        return "Is a folder, not an audio file: " + fileName;

    return "Is not a regular file (a pipe, socket or device): " + fileName;
}
