#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A small component of the editor: it outlines its bounds, which the editor never sets.
class TrackArea : public juce::Component
{
public:
    TrackArea() = default;

    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackArea)
};
