#pragma once

#include "views/ButtonControlArea.h"
#include "views/GroupControlArea.h"
#include "views/ThumbnailAndGroupArea.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Everything of the control band that is shown: the large view of the active track on top
// (hidden while the effects panel covers its place), the button control area below.
class ControlArea : public juce::Component
{
public:
    static constexpr int minimumThumbnailHeight = 100;
    // The panels' buttons and boxes stop growing here, as their texts do; a taller band gives
    // the rest to the large view of the loop.
    static constexpr int maximumButtonPanelHeight = 320;

    ControlArea();

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The height of the upper part for a band of the given height: a third, at least the
    // minimum, and whatever the button panel leaves above its maximum.
    static int thumbnailHeightFor (int height);

    ButtonControlArea buttonControlArea;
    ThumbnailAndGroupArea thumbnailAndGroupArea;
    GroupControlArea groupControlArea;
    bool effectsPanelShown = false;

private:
    JUCE_DECLARE_NON_COPYABLE (ControlArea)
};
