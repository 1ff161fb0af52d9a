#pragma once

#include "views/StripLight.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The state light of both kinds of track strip: a filled circle, off, blinking or on, in the
// colours of its two colour slots.
class Blinker : public juce::Component,
                public juce::Timer,
                public juce::SettableTooltipClient
{
public:
    // The ids CustomButton uses for its on and off colours.
    static constexpr int onColourId = 0x1000101;
    static constexpr int offColourId = 0x1000102;

    Blinker();

    // Sets the slots the choice names, and the state.
    void apply (const StripLight::Choice& choice);

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    bool blink = false;
    int state = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Blinker)
};
