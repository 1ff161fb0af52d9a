#include "project/FileChooserRequest.h"

#include <memory>

void FileChooserRequest::launchOnScreen (const FileChooserRequest& request, std::function<void (const juce::File&)> callback)
{
    auto chooser = std::make_shared<juce::FileChooser> (request.title, request.startFolder, request.patterns, true);
    int flags = request.forSaving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                                  : juce::FileBrowserComponent::openMode;

    if (request.chooseFiles)
        flags |= juce::FileBrowserComponent::canSelectFiles;

    if (request.chooseDirectories)
        flags |= juce::FileBrowserComponent::canSelectDirectories;

    // The chooser lives until its answer has been handed on.
    chooser->launchAsync (flags, [chooser, callback] (const juce::FileChooser& finished)
    {
        if (callback)
            callback (finished.getResult());
    });
}
