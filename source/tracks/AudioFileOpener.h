#pragma once

#include <juce_core/juce_core.h>

// Opens an audio file for reading only when it is a regular file. The open itself never blocks:
// a FIFO, a device or a folder is refused after a non-blocking open rather than waited on.
class AudioFileOpener
{
public:
    // An open descriptor (closed on destruction unless released) or the message saying why not.
    class Opened
    {
    public:
        Opened() = default;
        explicit Opened (int fileDescriptor) : descriptor (fileDescriptor) {}
        explicit Opened (juce::String message) : errorMessage (std::move (message)) {}
        Opened (Opened&& other) noexcept;
        Opened& operator= (Opened&& other) noexcept;
        ~Opened();

        bool isOpen() const { return descriptor >= 0; }
        int get() const { return descriptor; }
        int release();
        const juce::String& getErrorMessage() const { return errorMessage; }

    private:
        int descriptor = -1;
        juce::String errorMessage;

        JUCE_DECLARE_NON_COPYABLE (Opened)
    };

    static Opened open (const juce::File& file);

private:
    static juce::String describeOpenFailure (int error, const juce::String& fileName);
    static juce::String describeNonRegularFile (unsigned int mode, const juce::String& fileName);
};
