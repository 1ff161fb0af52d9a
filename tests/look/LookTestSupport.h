#pragma once

#include "look/KavrelLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

namespace looktest
{
// Two colours within a few steps per channel: the renderer's blending rounds differently from
// Colour::overlaidWith.
inline ::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

// A component painted by a closure, to snapshot look-and-feel drawing outside a real widget.
class PaintProbe : public juce::Component
{
public:
    explicit PaintProbe (std::function<void (juce::Graphics&, PaintProbe&)> painter) : paintWith (std::move (painter)) {}

    void paint (juce::Graphics& g) override { paintWith (g, *this); }

private:
    std::function<void (juce::Graphics&, PaintProbe&)> paintWith;
};

inline juce::Image snapshot (juce::Component& component, float scale = 1.0f)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

// The pixel under the point (x, y) in the component's own coordinates of a snapshot made at `scale`.
inline juce::Colour pixelAt (const juce::Image& image, float x, float y, float scale = 1.0f)
{
    return image.getPixelAt ((int) (x * scale), (int) (y * scale));
}

inline juce::MouseEvent mouseEventFor (juce::Component& component, juce::Point<float> position,
                                       juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             1,
             false };
}

// Puts a component in a window of its own for its lifetime: buttons only go down while showing.
class OnDesktop
{
public:
    explicit OnDesktop (juce::Component& c) : component (c)
    {
        component.setVisible (true);
        component.addToDesktop (0);
    }

    ~OnDesktop() { component.removeFromDesktop(); }

private:
    juce::Component& component;
};

inline void clickWithMouse (juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    component.mouseDown (mouseEventFor (component, centre));
    component.mouseUp (mouseEventFor (component, centre, juce::ModifierKeys()));
}

inline juce::Colour themeColour (KavrelLookAndFeel& lookAndFeel, int colourId)
{
    return lookAndFeel.findColour (colourId);
}
} // namespace looktest
