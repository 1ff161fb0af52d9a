/*
 * Checks how ImageViewport sizes, places and draws its logo, a faint child component behind the
 * scrolled content. The tests lay out real viewports and read back bounds, child order and hit
 * testing; the last one renders a snapshot and looks at single pixels. Scrolling and a later
 * layout must leave the logo at child index 0, centred in the viewport and not in the content.
 */
#include "look/ImageViewport.h"

#include <gtest/gtest.h>

#include <vector>

TEST (ImageViewport, LogoIsAFaintCentredSquareThatTakesNoClicks)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> logo;
    };

    // The expected side is three tenths of the width, rounded down: 333 gives 99.9, so 99, placed
    // at (333 - 99) / 2 = 117 and (101 - 99) / 2 = 1. Widths 1 and 2 round down to an empty logo.
    const std::vector<Case> cases { { 1000, 600, { 350, 150, 300, 300 } }, { 1, 600, { 1, 300, 0, 0 } },
                                    { 2, 2, { 1, 1, 0, 0 } },              { 333, 101, { 117, 1, 99, 99 } } };

    for (const auto& c : cases)
    {
        ImageViewport viewport ("Tracks");
        viewport.setSize (c.width, c.height);
        const auto& logo = viewport.getLogo();

        EXPECT_EQ (logo.getBounds().getWidth(), c.logo.getWidth()) << c.width << " x " << c.height;
        EXPECT_EQ (logo.getBounds().getHeight(), c.logo.getHeight());

        // For an empty logo only the zero size counts; its position is left unchecked.
        if (! c.logo.isEmpty())
            EXPECT_EQ (logo.getBounds(), c.logo);

        EXPECT_EQ (logo.getParentComponent(), &viewport);
        EXPECT_TRUE (logo.isVisible());
    }

    ImageViewport viewport ("Tracks");
    const auto& logo = viewport.getLogo();
    EXPECT_EQ (viewport.getName(), "Tracks");
    EXPECT_EQ (logo.getImage().getWidth(), 1162);
    EXPECT_EQ (logo.getImage().getHeight(), 531);
    // Component alpha is kept in 8 bits, so 0.04 comes back as 10 / 255; the tolerance is half of
    // one such step.
    EXPECT_NEAR (logo.getAlpha(), 0.04f, 0.5f / 255.0f);
    EXPECT_FALSE (logo.isOpaque());
    EXPECT_EQ (logo.getImagePlacement(), juce::RectanglePlacement (juce::RectanglePlacement::centred));

    bool selfClicks = true, childClicks = true;
    logo.getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_FALSE (childClicks);
}

TEST (ImageViewport, LogoStaysBehindTheContentAndStillWhenScrolling)
{
    ImageViewport viewport ("Tracks");
    juce::Component strips;
    strips.setSize (800, 3000);
    viewport.setViewedComponent (&strips, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (20);
    viewport.setSize (1000, 600);
    viewport.setVisible (true);

    const auto* logo = &viewport.getLogo();
    ASSERT_EQ (viewport.getIndexOfChildComponent (logo), 0) << "the logo draws first";
    EXPECT_GT (viewport.getNumChildComponents(), 1);

    const auto before = logo->getBounds();
    // The content is 3000 high in a 600 high view, so 1200 lies within the scroll range and is not
    // clamped.
    viewport.setViewPosition (0, 1200);
    EXPECT_EQ (viewport.getViewPositionY(), 1200);
    EXPECT_EQ (logo->getBounds(), before);

    // A second layout neither adds the logo again nor brings it forward.
    const auto children = viewport.getNumChildComponents();
    viewport.setSize (900, 500);
    EXPECT_EQ (viewport.getNumChildComponents(), children);
    EXPECT_EQ (viewport.getIndexOfChildComponent (logo), 0);
    EXPECT_EQ (logo->getBounds(), juce::Rectangle<int> (315, 115, 270, 270));

    // Clicks in the middle of the viewport reach the strips, not the logo.
    EXPECT_EQ (viewport.getComponentAt (500, 250), &strips);
}

// An opaque component in the content, as an OpenGL view in a strip is, paints nothing of its own
// into the window's layer: the logo behind the strips must not show there either.
TEST (ImageViewport, LogoLeavesOutWhatOpaqueComponentsInTheContentCover)
{
    struct Hole : public juce::Component
    {
        Hole() { setOpaque (true); }
        void paint (juce::Graphics&) override {}
    };

    ImageViewport viewport ("Tracks");
    juce::Component strips, strip;
    Hole view;
    strips.setSize (1000, 600);
    strips.addAndMakeVisible (strip);
    strip.setBounds (0, 250, 1000, 100);
    strip.addAndMakeVisible (view);
    // The strip starts at y = 250, so the view covers (400, 280, 200, 40) in the viewport, inside
    // the logo's square.
    view.setBounds (400, 30, 200, 40);
    viewport.setViewedComponent (&strips, false);
    viewport.setSize (1000, 600);

    const auto image = viewport.createComponentSnapshot (viewport.getLocalBounds(), true, 1.0f);
    const auto anyPainted = [&image] (juce::Rectangle<int> area) {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    return true;
        return false;
    };

    ASSERT_TRUE (viewport.getLogo().getBounds().contains (juce::Rectangle<int> (400, 280, 200, 40)));
    EXPECT_FALSE (anyPainted ({ 400, 280, 200, 40 })) << "the logo shows where the opaque view is";
    // The 1162 x 531 image fitted into 300 x 300 is about 137 high and fills roughly y = 231 to
    // 369, so this area catches only its top rows.
    EXPECT_TRUE (anyPainted ({ 350, 150, 300, 100 })) << "the logo is gone elsewhere too";
}
