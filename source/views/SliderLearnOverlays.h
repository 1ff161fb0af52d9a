#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The see-through covers that take the clicks on the learnable sliders in MIDI map mode, so a
// click picks the slider for learning instead of moving it; the covered sliders show half
// transparent until they are uncovered.
class SliderLearnOverlays
{
public:
    SliderLearnOverlays() = default;
    ~SliderLearnOverlays();

    // Covers each slider once, replacing the covers laid before; the listener hears the clicks.
    void cover (const std::vector<juce::Slider*>& sliders, juce::MouseListener* listener);
    // Takes the covers away and makes the sliders that are still there opaque again.
    void uncover();

    juce::OwnedArray<juce::Component> overlays;

private:
    void removeCovers();

    juce::MouseListener* clickListener = nullptr;
    std::vector<juce::Component::SafePointer<juce::Slider>> covered;

    JUCE_DECLARE_NON_COPYABLE (SliderLearnOverlays)
};
