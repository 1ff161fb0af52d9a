#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The track area's viewport, with a faint logo kept centred behind the strips and scroll bars.
class ImageViewport : public juce::Viewport
{
public:
    explicit ImageViewport (const juce::String& viewportName = {});
    ~ImageViewport() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;
    void viewedComponentChanged (juce::Component* newComponent) override;

    const juce::ImageComponent& getLogo() const { return logo; }

private:
    // The logo lies behind the strips: where they hold opaque components, the OpenGL views
    // among them, which the painted layer leaves open, it must not show through.
    class Watermark : public juce::ImageComponent
    {
    public:
        Watermark();
        void paint (juce::Graphics& g) override;

    private:
        void excludeOpaqueWithin (juce::Graphics& g, const juce::Component& holder) const;
    };

    Watermark logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageViewport)
};
