/*
 * Keeps a faint logo behind the scrolled content and paints it only where no opaque component
 * inside that content lies above. A resize centres the logo and sends it to the back; each paint
 * then walks the viewport's other children and cuts their opaque descendants out of the clip.
 */
#include "look/ImageViewport.h"

#include "BinaryData.h"
#include "look/ComponentMarks.h"

ImageViewport::Watermark::Watermark()
{
    getProperties().set (ComponentMarks::staysBehindViews, true);
}

void ImageViewport::Watermark::paint (juce::Graphics& g)
{
    if (const auto* viewport = getParentComponent())
        for (const auto* sibling : viewport->getChildren())
            if (sibling != this && sibling->isVisible())
                excludeOpaqueWithin (g, *sibling);

    juce::ImageComponent::paint (g);
}

void ImageViewport::Watermark::excludeOpaqueWithin (juce::Graphics& g, const juce::Component& holder) const
{
    for (const auto* child : holder.getChildren())
    {
        if (! child->isVisible())
            continue;

        // Brought into the logo's coordinates, as each nested holder has its own and scrolling
        // shifts them.
        const auto area = getLocalArea (child, child->getLocalBounds());

        if (! area.intersects (getLocalBounds()))
            continue;

        // An opaque component covers its whole area, so its children need no visit; a see-through
        // one may still hold opaque ones.
        if (child->isOpaque())
            g.excludeClipRegion (area);
        else
            excludeOpaqueWithin (g, *child);
    }
}

ImageViewport::ImageViewport (const juce::String& viewportName)
    : juce::Viewport (viewportName)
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

    // A viewport 500 px wide gets a 150 px square.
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
