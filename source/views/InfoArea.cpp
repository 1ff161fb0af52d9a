/*
 * Sets up the metronome button and its volume slider, the readout labels and the logo, and draws
 * the metronome icons in code. The children get texts, icons and tooltips here but no bounds, so
 * whoever shows one has to place it.
 */
#include "views/InfoArea.h"

#include "BinaryData.h"
#include "views/OpenGLClickWitness.h"

InfoArea::InfoArea()
{
    clickButton.setTooltip ("Enable/disable click");
    clickButton.icon = makeMetronomeIcon (false);
    clickButton.useIcon = true;
    clickButton.offIcon = makeMetronomeIcon (true);
    clickButton.useOffIcon = true;
    addAndMakeVisible (clickButton);

    clickLevelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    clickLevelSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    clickLevelSlider.setTooltip ("Click volume");
    addAndMakeVisible (clickLevelSlider);

    projectNameLabel.setFont (juce::Font (projectNameFontHeight, juce::Font::bold));
    timeSignatureLabel.setTooltip ("Current time signature\nComes from the host");
    positionLabel.setTooltip ("Shows the progress of the loop while playing\n Time progress is synced to the host");

    for (auto* label : { &projectNameLabel, &timeSignatureLabel, &tempoLabel, &positionLabel, &trackLabel, &loopLabel,
                         &layerLabel, &groupInfoLabel })
        addAndMakeVisible (label);

    logo.setImage (juce::ImageFileFormat::loadFrom (BinaryData::logo_png, BinaryData::logo_pngSize));
    logo.setTooltip (logoTooltip());
    addAndMakeVisible (logo);
    // JUCE does not paint what lies behind an opaque component, so paint has to keep filling the
    // whole area.
    setOpaque (true);
}

InfoArea::~InfoArea() = default;

juce::String InfoArea::logoTooltip()
{
    return juce::String ("Kavrel") + " " + "0.11.0" + "\nBy " + "vuno";
}

// Opaque: it paints all of its (empty) area.
void InfoArea::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

juce::Image InfoArea::makeMetronomeIcon (bool struckThrough)
{
    // The last argument clears the image, so everything but the strokes stays transparent.
    juce::Image image (juce::Image::ARGB, 24, 24, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.drawLine (6.0f, 20.0f, 15.0f, 4.0f, 1.8f);
    // The circle's centre is 13.2 + 1.8 = 15 and 2.2 + 1.8 = 4, the upper end of the slanted line.
    g.fillEllipse (13.2f, 2.2f, 3.6f, 3.6f);
    g.drawLine (4.0f, 20.0f, 18.0f, 20.0f, 1.5f);

    if (struckThrough)
    {
        // Drawn last, so that the red line lies over the white strokes.
        g.setColour (juce::Colour (0xffe84545));
        g.drawLine (3.0f, 3.0f, 21.0f, 21.0f, 1.5f);
    }

    return image;
}
