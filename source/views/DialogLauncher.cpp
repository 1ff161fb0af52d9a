#include "views/DialogLauncher.h"

#include <memory>

DialogLauncher::MenuFunction DialogLauncher::menuFunction = &DialogLauncher::showMenuOnScreen;
DialogLauncher::ChooserFunction DialogLauncher::chooserFunction = &DialogLauncher::chooseFileOnScreen;
DialogLauncher::AlertFunction DialogLauncher::alertFunction = &DialogLauncher::showAlertOnScreen;

void DialogLauncher::showMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                               std::function<void (int)> callback)
{
    if (menuFunction)
        menuFunction (menu, options, std::move (callback));
}

void DialogLauncher::chooseFile (const ChooserRequest& request, std::function<void (const juce::File&)> callback)
{
    if (chooserFunction)
        chooserFunction (request, std::move (callback));
}

void DialogLauncher::showAlert (const AlertRequest& request)
{
    if (alertFunction)
        alertFunction (request);
}

void DialogLauncher::showMenuOnScreen (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                                       std::function<void (int)> callback)
{
    juce::PopupMenu copy (menu);
    copy.showMenuAsync (options, std::move (callback));
}

void DialogLauncher::chooseFileOnScreen (const ChooserRequest& request, std::function<void (const juce::File&)> callback)
{
    auto chooser = std::make_shared<juce::FileChooser> (request.title, juce::File(), request.patterns, true);
    int flags = juce::FileBrowserComponent::openMode;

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

void DialogLauncher::showAlertOnScreen (const AlertRequest& request)
{
    juce::AlertWindow::showMessageBoxAsync (request.icon, request.title, request.message);
}
