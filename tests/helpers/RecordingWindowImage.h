#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Stands in for the OpenGL context's image of the window: records the areas that reach the window.
struct RecordingWindowImage : public juce::CachedComponentImage
{
    explicit RecordingWindowImage (juce::RectangleList<int>& reached) : areas (reached) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.add ({ 0, 0, 10000, 10000 }); return false; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return false; }
    void releaseResources() override {}
    juce::RectangleList<int>& areas;
};
