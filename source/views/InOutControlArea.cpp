/*
 * Builds the level panel and places its parts: a heading on top, captions at the bottom, and
 * between them the input slider, the input meter and the output slider. The constructor sets texts
 * and styles once, while resized works out all bounds from the current size.
 */
#include "views/InOutControlArea.h"

#include "look/KavrelLookAndFeel.h"
#include "views/PanelHeading.h"

InOutControlArea::InOutControlArea()
{
    PanelHeading::style (headingLabel, "LEVELS");
    addAndMakeVisible (headingLabel);

    outputLabel.setText ("Output", juce::dontSendNotification);
    outputLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (outputLabel);
    setUpLevelSlider (outputLevelSlider, "Adjust the level of the output signal for the active track");
    addAndMakeVisible (outputLevelSlider);

    inputLabel.setText ("Input", juce::dontSendNotification);
    inputLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (inputLabel);
    setUpLevelSlider (inputLevelSlider, "Adjust the level of the input signal for the active track");
    addAndMakeVisible (inputLevelSlider);

    addAndMakeVisible (inputMeter);
}

InOutControlArea::~InOutControlArea()
{
    inputLevelSlider.removeListener (this);
    outputLevelSlider.removeListener (this);
}

void InOutControlArea::setUpLevelSlider (KavrelSlider& slider, const juce::String& tooltip)
{
    slider.setSliderStyle (juce::Slider::LinearBarVertical);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.decimals = 1;
    slider.setTextValueSuffix (" db");
    // The value bubble shows while dragging, not on hovering, and is a child of this panel.
    slider.setPopupDisplayEnabled (true, false, this, 2000);
    slider.addListener (this);
    slider.setTooltip (tooltip);
}

void InOutControlArea::sliderValueChanged (juce::Slider*)
{
}

void InOutControlArea::paint (juce::Graphics&)
{
    inputLabel.needsPaint = true;
    outputLabel.needsPaint = true;
}

void InOutControlArea::resized()
{
    const auto width = juce::jmax (getWidth() - 28, 0);
    // The margins are 14 pixels at the sides and 12 above and below. Each strip cut off later is
    // limited to what is left, so a low panel yields empty bounds, not negative ones. A height of
    // 150 leaves 126, and 82 after heading, gap and captions.
    auto inner = juce::Rectangle<int> (14, 12, width, juce::jmax (getHeight() - 24, 0));
    headingLabel.setBounds (inner.removeFromTop (juce::jmin (inner.getHeight(), 20)));
    inner.removeFromTop (juce::jmin (4, inner.getHeight()));

    // The output side gets width - half, so an odd width loses no pixel: 201 splits into 100 and
    // 101.
    const auto half = width / 2;
    auto captions = inner.removeFromBottom (juce::jmin (inner.getHeight(), 20));
    inputLabel.setBounds (captions.withWidth (half));
    outputLabel.setBounds (captions.withX (14 + half).withWidth (width - half));

    auto left = inner.withWidth (half);
    auto right = inner.withX (14 + half).withWidth (width - half);
    // With a width of 200 the slider gets 50, the gap 3 and the meter the remaining 47.
    inputLevelSlider.setBounds (left.removeFromLeft (width / 4));
    left.removeFromLeft (juce::jmin (3, left.getWidth()));
    inputMeter.setBounds (left);
    right.removeFromLeft (juce::jmin (4, right.getWidth()));
    outputLevelSlider.setBounds (right);
}

void InOutControlArea::lookAndFeelChanged()
{
    // A colour set on a label stays fixed, so it has to be fetched again for each new look.
    headingLabel.setColour (juce::Label::textColourId, KavrelLookAndFeel::headingText (getLookAndFeel()));
}
