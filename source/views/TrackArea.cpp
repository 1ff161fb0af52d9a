/*
 * Draws a one-pixel black outline just inside the component's bounds.
 */
#include "views/TrackArea.h"

void TrackArea::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xFF000000));
    g.drawRect (getLocalBounds(), 1);
}
