#pragma once

#include "views/ModeControlArea.h"
#include "views/NavigationControlArea.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The "MODE & NAV" panel: the mode area above the navigation area.
class ModeAndNavigationControlArea : public juce::Component
{
public:
    ModeAndNavigationControlArea();

    void paint (juce::Graphics& g) override;
    void resized() override;
    // The heading's gold reads only on the dark theme.
    void lookAndFeelChanged() override;

    juce::Label headingLabel { "Mode & Nav", {} };
    NavigationControlArea navigationControlArea;
    ModeControlArea modeControlArea;

private:
    JUCE_DECLARE_NON_COPYABLE (ModeAndNavigationControlArea)
};
