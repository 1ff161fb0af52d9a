/*
 * Forwards requests for menus, file choosers and message boxes to three replaceable static
 * functions, which start out as the on-screen versions. Replacing one changes it for all callers
 * until it is set back.
 */
#include "views/DialogLauncher.h"

DialogLauncher::MenuFunction DialogLauncher::menuFunction = &DialogLauncher::showMenuOnScreen;
DialogLauncher::ChooserFunction DialogLauncher::chooserFunction = &FileChooserRequest::launchOnScreen;
DialogLauncher::AlertFunction DialogLauncher::alertFunction = &DialogLauncher::showAlertOnScreen;

void DialogLauncher::showMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                               std::function<void (int)> callback)
{
    // Calling an empty std::function would throw, so an emptied one makes the request do nothing;
    // the callback is then not called either.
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
    // The menu arrives as const and showMenuAsync is not a const method, so it is called on a
    // copy.
    juce::PopupMenu copy (menu);
    copy.showMenuAsync (options, std::move (callback));
}

void DialogLauncher::showAlertOnScreen (const AlertRequest& request)
{
    juce::AlertWindow::showMessageBoxAsync (request.icon, request.title, request.message);
}
