#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Writes the embedded user guide to the performer's own "Kavrel" folder and opens it with the
// system's handler for HTML files. Only the file just written, checked to be a plain file of
// the user's that is not a link and not executable, is ever opened.
class UserGuide
{
public:
    using Opener = std::function<bool (const juce::File&)>;

    static constexpr const char* fileName = "Kavrel_User_Guide.html";

    explicit UserGuide (juce::File folder = defaultFolder(), Opener opener = openWithSystemHandler);

    static juce::File defaultFolder();
    static juce::String html();

    // The guide's text as it lies on disk: every line feed written as CR LF.
    static juce::MemoryBlock fileContent();

    // Writes the guide and opens it; on failure opens nothing and says why.
    juce::Result writeAndOpen();

    juce::File file() const { return folder.getChildFile (fileName); }

private:
    static bool openWithSystemHandler (const juce::File& file);

    juce::Result write() const;
    juce::Result checkWritten (const juce::MemoryBlock& expected) const;

    juce::File folder;
    Opener opener;
};
