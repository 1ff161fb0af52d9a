#pragma once

#include "views/KavrelLevelMeter.h"
#include "look/KavrelSlider.h"
#include "look/Label.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ControlBandEditor;

// The "LEVELS" panel: input and output level of the active track and the input meter.
class InOutControlArea : public juce::Component, public juce::Slider::Listener
{
public:
    InOutControlArea();
    ~InOutControlArea() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // The heading's gold reads only on the dark theme.
    void lookAndFeelChanged() override;
    void sliderValueChanged (juce::Slider* slider) override;

    KavrelSlider outputLevelSlider { "Output Level" };
    vuno::Label outputLabel { "Output Level", {} };
    KavrelSlider inputLevelSlider { "Input Level" };
    vuno::Label inputLabel { "Input Level", {} };
    KavrelLevelMeter inputMeter;
    ControlBandEditor* editor = nullptr;
    juce::Label headingLabel;

private:
    void setUpLevelSlider (KavrelSlider& slider, const juce::String& tooltip);

    JUCE_DECLARE_NON_COPYABLE (InOutControlArea)
};
