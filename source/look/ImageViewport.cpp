#include "look/ImageViewport.h"

#include "BinaryData.h"

ImageViewport::ImageViewport (const juce::String& viewportName) : juce::Viewport (viewportName)
{
    logo.setImage (juce::ImageFileFormat::loadFrom (BinaryData::logo_png, BinaryData::logo_pngSize),
                   juce::RectanglePlacement::centred);
    logo.setOpaque (false);
    logo.setAlpha (0.04f);
    logo.setInterceptsMouseClicks (false, false);
}

ImageViewport::~ImageViewport() = default;

void ImageViewport::paint (juce::Graphics&)
{
}

void ImageViewport::resized()
{
    juce::Viewport::resized();

    logo.setVisible (true);
    addChildComponent (logo);

    const auto side = (int) ((float) juce::jmax (1, getWidth()) * 0.3f);
    logo.setBounds (10, 20, side, side);
    logo.setCentrePosition (getWidth() / 2, getHeight() / 2);
    logo.toBack();
}

void ImageViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
}

void ImageViewport::viewedComponentChanged (juce::Component*)
{
}
