#pragma once

#include "look/CustomButton.h"
#include "look/Label.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Loops of the active track on the left, tracks on the right. The buttons act only through
// their parameter attachments; the editor writes the two readouts.
class NavigationControlArea : public juce::Component
{
public:
    NavigationControlArea();

    void paint (juce::Graphics& g) override;
    void resized() override;

    vuno::Label loopCaption { "Loops: ", {} };
    vuno::Label loopReadout { "1", {} };
    CustomButton previousLoopButton { "<", true, true };
    CustomButton nextLoopButton { ">", true, true };
    CustomButton newLoopButton { "+", true, true };
    CustomButton removeLoopButton { "-", true, true };
    vuno::Label trackCaption { "Tracks: ", {} };
    vuno::Label trackReadout { "1", {} };
    CustomButton previousTrackButton { "<", true, true };
    CustomButton nextTrackButton { ">", true, true };
    CustomButton newTrackButton { "+", true, true };
    CustomButton newMidiTrackButton { "M+", true, true };
    CustomButton removeMidiTrackButton { "M-", true, true };
    CustomButton removeTrackButton { "-", true, true };

private:
    JUCE_DECLARE_NON_COPYABLE (NavigationControlArea)
};
