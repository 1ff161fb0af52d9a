#include "project/ChooserKeyboardFocus.h"

ChooserKeyboardFocus::ChooserKeyboardFocus (juce::FileChooserDialogBox& chooserToFocus)
    : chooser (&chooserToFocus)
{
    if (auto* nameBox = nameBoxOf (chooserToFocus))
    {
        // Whatever hands the chooser the focus later (the X server's focus event, a window
        // manager's) then reaches the name box instead of the chooser's own window.
        chooserToFocus.setWantsKeyboardFocus (false);
        nameBox->setExplicitFocusOrder (1);

        // The name box keeps Escape to itself: the chooser's Cancel key never sees it.
        nameBox->onEscapeKey = [safeChooser = chooser] {
            if (safeChooser != nullptr)
                safeChooser->exitModalState (0);
        };
    }

    if (! focusNameBox())
        startTimer (20);
}

ChooserKeyboardFocus::~ChooserKeyboardFocus()
{
    stopTimer();
}

juce::TextEditor* ChooserKeyboardFocus::nameBoxOf (juce::FileChooserDialogBox& chooserToSearch)
{
    std::function<juce::FileBrowserComponent* (juce::Component&)> findBrowser = [&findBrowser] (juce::Component& parent) -> juce::FileBrowserComponent* {
        for (auto* child : parent.getChildren())
        {
            if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (child))
                return browser;

            if (auto* found = findBrowser (*child))
                return found;
        }

        return nullptr;
    };

    // The browser's own text box is its name box; its folder box is a combo box.
    if (auto* browser = findBrowser (chooserToSearch))
        for (auto* child : browser->getChildren())
            if (auto* box = dynamic_cast<juce::TextEditor*> (child))
                return box;

    return nullptr;
}

void ChooserKeyboardFocus::timerCallback()
{
    // A window manager that never maps the chooser, or maps it behind another window, is not
    // fought for the focus for ever.
    if (chooser == nullptr || focusNameBox() || ++ticks >= maximumTicks)
        stopTimer();
}

bool ChooserKeyboardFocus::focusNameBox()
{
    auto* nameBox = nameBoxOf (*chooser);
    auto* peer = chooser->getPeer();

    if (nameBox == nullptr || peer == nullptr)
        return true;

    // The X server refuses the focus to a window that is not mapped yet; the next tick asks again.
    if (! peer->isFocused())
        peer->grabFocus();

    if (! peer->isFocused() || ! chooser->isShowing())
        return false;

    nameBox->grabKeyboardFocus();
    return true;
}
