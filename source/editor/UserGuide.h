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
    using ProblemReporter = std::function<void (const juce::String&)>;

    static constexpr const char* fileName = "Kavrel_User_Guide.html";

    // Without an opener the system's handler opens the guide.
    explicit UserGuide (juce::File folder = defaultFolder(), Opener opener = {});

    static juce::File defaultFolder();
    static juce::String html();

    // The guide's text as it lies on disk: every line feed written as CR LF.
    static juce::MemoryBlock fileContent();

    // Writes the guide and opens it; on failure opens nothing and says why. The system's handler
    // may find out only later that nothing showed the guide: it then tells `notShown`, on the
    // message thread.
    juce::Result writeAndOpen (ProblemReporter notShown = {});

    juce::File file() const { return folder.getChildFile (fileName); }

private:
    static bool openWithSystemHandler (const juce::File& file, ProblemReporter notShown);

    juce::Result write() const;
    juce::Result checkWritten (const juce::MemoryBlock& expected) const;

    juce::File folder;
    Opener opener;
};
