#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Puts the keyboard into an open file chooser's name box as soon as the chooser shows, and
// whenever the chooser gets the focus back, so that a typed name lands there, Return confirms
// and Escape cancels. JUCE's own chooser keeps the focus on its window, where typing does
// nothing; and its window only gets the X server's focus at once when no window manager stands
// between them; with one, the focus comes once the window manager has mapped the window.
class ChooserKeyboardFocus : private juce::Timer
{
public:
    explicit ChooserKeyboardFocus (juce::FileChooserDialogBox& chooser);
    ~ChooserKeyboardFocus() override;

    // The name box of the chooser's file browser (null when it has none).
    static juce::TextEditor* nameBoxOf (juce::FileChooserDialogBox& chooser);

private:
    void timerCallback() override;
    bool focusNameBox();

    static constexpr int maximumTicks = 500;

    juce::Component::SafePointer<juce::FileChooserDialogBox> chooser;
    int ticks = 0;
};
