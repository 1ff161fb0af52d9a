#pragma once

#include "project/FileChooserRequest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The one way the panels show menus, file choosers and message boxes. Each is a replaceable
// function, so that a test can read a menu and pick an item, or answer a chooser or an alert,
// without a person at the screen; by default each shows the framework's own asynchronous form.
class DialogLauncher
{
public:
    using ChooserRequest = FileChooserRequest;

    struct AlertRequest
    {
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon;
        juce::String title;
        juce::String message;
    };

    // The callback gets the chosen item id, 0 when the menu was dismissed.
    using MenuFunction = std::function<void (const juce::PopupMenu&, const juce::PopupMenu::Options&,
                                             std::function<void (int)>)>;
    // The callback gets the chosen file, or a default-constructed one when cancelled.
    using ChooserFunction = std::function<void (const ChooserRequest&, std::function<void (const juce::File&)>)>;
    using AlertFunction = std::function<void (const AlertRequest&)>;

    static void showMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                          std::function<void (int)> callback);
    static void chooseFile (const ChooserRequest& request, std::function<void (const juce::File&)> callback);
    static void showAlert (const AlertRequest& request);

    static MenuFunction menuFunction;
    static ChooserFunction chooserFunction;
    static AlertFunction alertFunction;

    static void showMenuOnScreen (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                                  std::function<void (int)> callback);
    static void showAlertOnScreen (const AlertRequest& request);
};
