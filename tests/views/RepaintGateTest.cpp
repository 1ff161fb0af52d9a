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
    gate->coverChildren();

    gate.reset();
    EXPECT_TRUE (f.reached.containsRectangle ({ 100, 0, 20, 20 })) << "what was held is repainted";
    EXPECT_EQ (f.panel.getCachedComponentImage(), nullptr);

    f.reached.clear();
    f.panel.repaint();
    EXPECT_EQ (f.reached.getBounds(), juce::Rectangle<int> (50, 20, 40, 30)) << "repaints go straight through again";
}

// Every repaint that reaches the window asks its context for a frame, and one asked for after a
// frame has begun gets a frame of its own: repaints that lie together reach the window as one,
// and only where the box around them would not repaint much more than they cover.
TEST (RepaintGate, PassesOnRepaintsThatLieTogetherAsOne)
{
    struct Case
    {
        const char* what;
        std::vector<juce::Rectangle<int>> repaints;
        int invalidations;
        juce::Rectangle<int> reachedBounds;
    };

    const Case cases[] {
        { "one inside another", { { 100, 10, 40, 10 }, { 90, 5, 100, 30 } }, 1, { 90, 5, 100, 30 } },
        { "overlapping", { { 10, 10, 50, 20 }, { 40, 10, 50, 20 } }, 1, { 10, 10, 80, 20 } },
        { "side by side", { { 10, 10, 50, 20 }, { 60, 10, 50, 20 } }, 1, { 10, 10, 100, 20 } },
        { "far apart", { { 0, 0, 10, 10 }, { 180, 80, 10, 10 } }, 2, { 0, 0, 190, 90 } },
        { "partly outside the window", { { 190, 90, 30, 30 } }, 1, { 190, 90, 10, 10 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::RectangleList<int> reached;
        juce::Component window, child;
        window.setSize (200, 100);
        window.setVisible (true);
        window.addAndMakeVisible (child);
        child.setBounds (0, 0, 300, 200);
        auto* image = new RecordingWindowImage (reached);
        window.setCachedComponentImage (image);
        RepaintGate gate (window);
        gate.passOn();
        reached.clear();
        image->invalidations = 0;

        for (const auto& area : c.repaints)
            child.repaint (area);

        EXPECT_TRUE (gate.passOn());
        EXPECT_EQ (image->invalidations, c.invalidations);
        EXPECT_EQ (reached.getBounds(), c.reachedBounds);
    }
}
