#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The keyboard-shortcuts window: fixed text in a read-only editor, always on top, in the colours
// of the window's theme. The editor owns its help windows and closes them when it closes; the
// look and feel outlives them.
class HelpWindow : public juce::DocumentWindow
{
public:
    HelpWindow (juce::LookAndFeel& lookAndFeel, std::function<void (HelpWindow*)> onCloseRequested);

    void closeButtonPressed() override;
    void lookAndFeelChanged() override;

    // The fixed text, with the command modifier named as on this platform ("Ctrl" off macOS).
    static juce::String shortcutText();

    static constexpr int contentWidth = 440;
    static constexpr int textMargin = 16;
    static constexpr int titleBarAllowance = 40;

private:
    std::function<void (HelpWindow*)> onCloseRequested;
};
