/*
 * Checks that a gate laid over a window's children keeps their repaints back until they are passed
 * on or the gate is destroyed. Each test builds the same nested components, and the window's
 * cached image records in a list the areas that reach it. A test empties gate and list first,
 * repaints a child, then compares the list with what the gate holds.
 */
#include "helpers/RecordingWindowImage.h"
#include "views/RepaintGate.h"

#include <gtest/gtest.h>

namespace
{
struct FilledPanel : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
};

struct GatedWindow
{
    GatedWindow()
    {
        window.setSize (200, 100);
        window.setVisible (true);
        window.addAndMakeVisible (panel);
        panel.setBounds (50, 20, 40, 30);
        panel.addAndMakeVisible (inner);
        inner.setBounds (5, 5, 10, 10);
        window.setCachedComponentImage (new RecordingWindowImage (reached));
    }

    // Declared first so that it outlives the window, whose recording image is handed it.
    juce::RectangleList<int> reached;
    juce::Component window;
    FilledPanel panel;
    juce::Component inner;
};
}

// A child's repaint, at any depth, waits in the gate in the window's coordinates and reaches
// the window only when passed on, once.
TEST (RepaintGate, HoldsChildRepaintsUntilPassedOn)
{
    GatedWindow f;
    RepaintGate gate (f.window);
    gate.passOn();
    f.reached.clear();

    f.inner.repaint (1, 2, 3, 4);
    f.panel.repaint();
    EXPECT_TRUE (f.reached.isEmpty());
    EXPECT_EQ (gate.heldAreas().getBounds(), juce::Rectangle<int> (50, 20, 40, 30));
    // The offsets of both levels add up: x is 50 + 5 + 1 = 56, y is 20 + 5 + 2 = 27.
    EXPECT_TRUE (gate.heldAreas().containsRectangle ({ 56, 27, 3, 4 }));

    EXPECT_TRUE (gate.passOn());
    EXPECT_EQ (f.reached.getBounds(), juce::Rectangle<int> (50, 20, 40, 30));
    EXPECT_TRUE (gate.heldAreas().isEmpty());

    f.reached.clear();
    EXPECT_FALSE (gate.passOn()) << "nothing is passed on twice";
    EXPECT_TRUE (f.reached.isEmpty());
}

// Holding repaints must not change what the window shows when it paints.
TEST (RepaintGate, CoveredChildrenStillPaint)
{
    GatedWindow f;
    f.window.setCachedComponentImage (nullptr);
    RepaintGate gate (f.window);

    const auto image = f.window.createComponentSnapshot (f.window.getLocalBounds());
    // This point also lies in inner, which paints nothing, so the panel's red shows through.
    EXPECT_EQ (image.getPixelAt (60, 30), juce::Colours::red);
    EXPECT_NE (image.getPixelAt (10, 10), juce::Colours::red);
}

TEST (RepaintGate, CoversLaterChildrenAndLetsGoWhenDestroyed)
{
    GatedWindow f;
    auto gate = std::make_unique<RepaintGate> (f.window);
    gate->passOn();

    juce::Component later;
    f.window.addAndMakeVisible (later);
    later.setBounds (100, 0, 20, 20);
    // This child came after the gate was built, so it takes another call to cover it.
    gate->coverChildren();
    gate->passOn();
    f.reached.clear();

    later.repaint();
    EXPECT_TRUE (f.reached.isEmpty());
    EXPECT_EQ (gate->heldAreas().getBounds(), juce::Rectangle<int> (100, 0, 20, 20));

    {
        juce::Component removed;
        f.window.addAndMakeVisible (removed);
        gate->coverChildren();
    }
    // A covered child has been destroyed by now, and covering again must cope with that.
    gate->coverChildren();

    // Nothing was passed on since later's repaint, so its area is still held here.
    gate.reset();
    EXPECT_TRUE (f.reached.containsRectangle ({ 100, 0, 20, 20 })) << "what was held is repainted";
    EXPECT_EQ (f.panel.getCachedComponentImage(), nullptr);

    f.reached.clear();
    f.panel.repaint();
    EXPECT_EQ (f.reached.getBounds(), juce::Rectangle<int> (50, 20, 40, 30)) << "repaints go straight through again";
}
