#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework slider whose value text has a fixed number of decimals (a whole number for 0 or
// less), followed by the slider's suffix.
class KavrelSlider : public juce::Slider
{
public:
    explicit KavrelSlider (juce::String name);
    ~KavrelSlider() override;

    juce::String getTextFromValue (double value) override;

    int decimals = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrelSlider)
};
