/*
 * Gives the whole band to the control area and keeps the info area at zero size.
 */
#include "views/InfoAndControlArea.h"

InfoAndControlArea::InfoAndControlArea()
{
    addAndMakeVisible (infoArea);
    addAndMakeVisible (controlArea);
}

void InfoAndControlArea::paint (juce::Graphics&)
{
}

void InfoAndControlArea::resized()
{
    infoArea.setBounds (0, 0, 0, 0);
    controlArea.setBounds (getLocalBounds());
}
