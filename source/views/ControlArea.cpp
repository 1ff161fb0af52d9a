/*
 * Splits the control band between the large view on top and the button panels below, working the
 * split out again at each resize.
 */
#include "views/ControlArea.h"

ControlArea::ControlArea()
{
    thumbnailAndGroupArea.setOpaque (true);
    addAndMakeVisible (thumbnailAndGroupArea);
    addAndMakeVisible (groupControlArea);
    addAndMakeVisible (buttonControlArea);
}

void ControlArea::paint (juce::Graphics&)
{
}

int ControlArea::thumbnailHeightFor (int height)
{
    // A height of 600 gives 280 and 360 gives 120; at 80 the outer minimum brings 100 down to 80,
    // so the lower part gets no negative height.
    return juce::jmin (juce::jmax (height / 3, minimumThumbnailHeight, height - maximumButtonPanelHeight), height);
}

void ControlArea::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto top = thumbnailHeightFor (h);

    thumbnailAndGroupArea.setBounds (effectsPanelShown ? juce::Rectangle<int>() : juce::Rectangle<int> (0, 0, w, top));
    groupControlArea.setBounds (0, 0, 0, 0);
    buttonControlArea.setBounds (0, top, w, h - top);
}
