#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What a file chooser is asked for: its title, the folder it starts in, the file patterns, and
// whether it saves a file (warning before one is overwritten) or opens files, folders or both.
struct FileChooserRequest
{
    juce::String title;
    juce::File startFolder;
    juce::String patterns;
    bool forSaving = false;
    bool chooseFiles = true;
    bool chooseDirectories = false;

    // Shows the system's own chooser, asynchronously; the callback gets the chosen file, or an
    // invalid one when the chooser was cancelled.
    static void launchOnScreen (const FileChooserRequest& request, std::function<void (const juce::File&)> callback);
};
