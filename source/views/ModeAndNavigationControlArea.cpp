/*
 * Stacks a heading, the mode area and the navigation area in one inset column, and recolours the
 * heading whenever the look and feel changes.
 */
#include "views/ModeAndNavigationControlArea.h"

#include "look/KavrelLookAndFeel.h"
#include "views/PanelHeading.h"

ModeAndNavigationControlArea::ModeAndNavigationControlArea()
{
    PanelHeading::style (headingLabel, "MODE & NAV");
    addAndMakeVisible (headingLabel);
    addAndMakeVisible (modeControlArea);
    addAndMakeVisible (navigationControlArea);
}

void ModeAndNavigationControlArea::paint (juce::Graphics&)
{
}

void ModeAndNavigationControlArea::resized()
{
    auto inner = juce::Rectangle<int> (14, 12, juce::jmax (getWidth() - 28, 0), juce::jmax (getHeight() - 24, 0));
    headingLabel.setBounds (inner.removeFromTop (juce::jmin (20, inner.getHeight())));
    inner.removeFromTop (juce::jmin (6, inner.getHeight()));
    // Integer halving gives the odd pixel to the navigation area: 101 pixels left become 50 and
    // 51.
    modeControlArea.setBounds (inner.removeFromTop (inner.getHeight() / 2));
    navigationControlArea.setBounds (inner);
}

void ModeAndNavigationControlArea::lookAndFeelChanged()
{
    headingLabel.setColour (juce::Label::textColourId, KavrelLookAndFeel::headingText (getLookAndFeel()));
}
