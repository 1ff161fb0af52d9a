/*
 * Each cover is a child of its slider, so it moves with the slider and needs no position of its
 * own; the covers are owned here, the sliders merely watched through safe pointers.
 */
#include "views/SliderLearnOverlays.h"

SliderLearnOverlays::~SliderLearnOverlays()
{
    uncover();
}

void SliderLearnOverlays::cover (const std::vector<juce::Slider*>& sliders, juce::MouseListener* listener)
{
    // Must run before clickListener is overwritten, since the old covers are unregistered from the
    // old listener.
    removeCovers();
    covered.clear();
    clickListener = listener;

    for (auto* slider : sliders)
    {
        auto* overlay = overlays.add (std::make_unique<juce::Component>());
        overlay->setInterceptsMouseClicks (true, false);

        if (listener != nullptr)
            overlay->addMouseListener (listener, false);

        overlay->setBounds (slider->getLocalBounds());
        slider->addAndMakeVisible (overlay);
        overlay->toFront (false);
        slider->setAlpha (0.5f);
        covered.emplace_back (slider);
    }
}

void SliderLearnOverlays::uncover()
{
    removeCovers();

    // A slider deleted while covered reads as null here and is passed over.
    for (auto& slider : covered)
        if (slider != nullptr && slider->getAlpha() < 1.0f)
            slider->setAlpha (1.0f);

    covered.clear();
}

// A cover whose slider is gone has no parent any more.
void SliderLearnOverlays::removeCovers()
{
    for (auto* overlay : overlays)
    {
        if (clickListener != nullptr)
            overlay->removeMouseListener (clickListener);

        if (auto* parent = overlay->getParentComponent())
            parent->removeChildComponent (overlay);
    }

    overlays.clear();
}
