#pragma once

#include "views/GlobalControlArea.h"
#include "views/GroupControlArea.h"
#include "views/InOutControlArea.h"
#include "views/ModeAndNavigationControlArea.h"
#include "views/TransportControlArea.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The lower part of the control band: the transport, mode-and-navigation, commands and levels
// panels side by side, and below them one strip with the tempo, pitch, metre, layout and MIDI
// Learn controls of the global panel, the beat flash and metronome button, and the group
// controls, which stay owned by their holders.
class ButtonControlArea : public juce::Component
{
public:
    static constexpr int stripHeight = 44;
    static constexpr int bottomMargin = 6;

    ButtonControlArea();

    void paint (juce::Graphics& g) override;
    void resized() override;

    TransportControlArea transportControlArea;
    ModeAndNavigationControlArea modeAndNavigationControlArea;
    GlobalControlArea globalControlArea;
    InOutControlArea inOutControlArea;
    // The grouped-commands panel belongs to the window; this area only gives it its column.
    juce::Component* commandsPanel = nullptr;
    juce::Rectangle<int> timeSignatureFrame;
    juce::Component* beatFlashView = nullptr;
    juce::Component* metronomeButton = nullptr;
    GroupControlArea* groupArea = nullptr;

    // Makes the group holder's visible controls children of this area, in strip order.
    void adoptGroupControls (GroupControlArea& groups);
    void adoptCommandsPanel (juce::Component& panel);

private:
    void layOutStrip (juce::Rectangle<int> strip, int gridHeight);
    void layOutGroupControls (int x0, int y, int height, int freeWidth);
    void paintPanelBox (juce::Graphics& g, juce::Component& panel, juce::Colour base, juce::Colour on);

    JUCE_DECLARE_NON_COPYABLE (ButtonControlArea)
};
