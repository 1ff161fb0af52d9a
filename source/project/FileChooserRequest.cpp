#include "project/FileChooserRequest.h"

#include "project/ChooserKeyboardFocus.h"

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

    // JUCE's own chooser (when the desktop has none) is modal once launched; the system's own
    // choosers look after their keyboard themselves.
    auto focus = std::make_shared<std::unique_ptr<ChooserKeyboardFocus>>();

    // The chooser and its focus keeper live until its answer has been handed on.
    chooser->launchAsync (flags, [chooser, focus, callback] (const juce::FileChooser& finished)
    {
        focus->reset();

        if (callback)
            callback (finished.getResult());
    });

    if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::ModalComponentManager::getInstance()->getModalComponent (0)))
        *focus = std::make_unique<ChooserKeyboardFocus> (*dialog);
}
