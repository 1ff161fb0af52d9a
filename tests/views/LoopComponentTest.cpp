/*
 * Tests a loop tile by itself, without a window or a real drag: the inset of its thumbnail, its
 * reaction to drags, and the tints it gives the thumbnail for different themes. Drag events are
 * passed straight to the tile's handlers in the order JUCE would send them, and the effect is read
 * from the tile's alpha. A last small test takes a snapshot of the track area to check its
 * outline.
 */
#include "core/KavrelContext.h"
#include "views/LoopComponent.h"
#include "views/TrackArea.h"

#include <gtest/gtest.h>

class LoopTile : public ::testing::Test
{
protected:
    // Builds drag details with no source component and a position at the origin, so the
    // description is all that tells one drag from another.
    juce::DragAndDropTarget::SourceDetails dragOf (const juce::var& description)
    {
        return { description, nullptr, {} };
    }

    // Declared before the tile, because members are built in order and destroyed in reverse: the
    // tile is given this value in its constructor and must not outlive it.
    std::atomic<float> progress { 0.0f };
    LoopComponent tile { progress, 2 };
    std::shared_ptr<KavrelContext> context = std::make_shared<KavrelContext>();
};

TEST_F (LoopTile, IdsAndInsets)
{
    EXPECT_EQ (tile.getComponentID(), "Loop 2");
    EXPECT_EQ (tile.thumbnail->getComponentID(), "Loop2");
    EXPECT_EQ (tile.getNumChildComponents(), 1);
    // JUCE keeps a component's alpha in eight bits, so 0.5 comes back only approximately, while
    // 1.0 is exact.
    EXPECT_NEAR (tile.getAlpha(), 0.5f, 0.01f);
    EXPECT_EQ (tile.thumbnail->mode, 1);

    // The inset is six pixels on each side: 55 - 12 = 43 and 15 - 12 = 3. The cases below show
    // that it is twice the margin, none for 0 and six for 3.
    tile.setSize (55, 15);
    EXPECT_EQ (tile.thumbnail->getBounds(), juce::Rectangle<int> (6, 6, 43, 3));

    tile.margin = 0;
    tile.resized();
    EXPECT_EQ (tile.thumbnail->getBounds(), juce::Rectangle<int> (0, 0, 55, 15));

    // 8 - 12 would be negative, so the size stops at zero.
    tile.setSize (8, 8);
    tile.margin = 3;
    tile.resized();
    EXPECT_EQ (tile.thumbnail->getBounds(), juce::Rectangle<int> (6, 6, 0, 0));
}

TEST_F (LoopTile, AcceptsOnlyLoopDragsAndShowsThemPassing)
{
    EXPECT_TRUE (tile.isInterestedInDragSource (dragOf ("loop")));
    EXPECT_FALSE (tile.isInterestedInDragSource (dragOf ("loops")));
    EXPECT_FALSE (tile.isInterestedInDragSource (dragOf (juce::StringArray ("/tmp/a.wav"))));
    EXPECT_TRUE (tile.shouldDrawDragImageWhenOver());

    tile.itemDragEnter (dragOf ("loop"));
    EXPECT_NEAR (tile.getAlpha(), 0.5f, 0.01f);
    tile.itemDragExit (dragOf ("loop"));
    EXPECT_FLOAT_EQ (tile.getAlpha(), 1.0f);
    tile.itemDragEnter (dragOf ("loop"));
    // JUCE sends no exit event after a drop, so the drop has to restore the full alpha itself, or
    // the tile would stay faded.
    tile.itemDropped (dragOf ("loop"));
    EXPECT_FLOAT_EQ (tile.getAlpha(), 1.0f);
}

TEST_F (LoopTile, HighlightLiesHalfwayBetweenTheInactiveAndActiveTints)
{
    struct Case
    {
        int theme;
        juce::uint32 highlighted, inactive, background;
    };

    // Theme 7 expects the same colours as theme 0, so an id without tints of its own falls back to
    // those.
    for (const auto& c : { Case { 1, 0xFFDAD5CB, 0xFFE4E0D6, 0xFFFAF8F4 }, Case { 0, 0xFF020205, 0xFF030308, 0xFF08080C },
                           Case { 7, 0xFF020205, 0xFF030308, 0xFF08080C } })
    {
        context->themeId = c.theme;
        tile.thumbnail->setContext (context);

        // Called twice on purpose: the highlight must be worked out from the theme's tints and not
        // from the current one, or the second call would move it further.
        tile.highlightBecomingActive();
        tile.highlightBecomingActive();
        EXPECT_EQ (tile.thumbnail->tint.load(), c.highlighted) << c.theme;
        EXPECT_EQ (tile.thumbnail->backgroundColour.load(), c.background) << c.theme;

        // The thumbnail is made active first, so removing the highlight has to set the inactive
        // tint whatever was shown before.
        tile.thumbnail->activate();
        tile.unHighlightBecomingActive();
        EXPECT_EQ (tile.thumbnail->tint.load(), c.inactive) << c.theme;
        EXPECT_EQ (tile.thumbnail->backgroundColour.load(), c.background) << c.theme;
    }
}

TEST (TrackAreaTest, OutlinesItsBoundsInBlack)
{
    TrackArea area;
    area.setSize (20, 10);
    const auto image = area.createComponentSnapshot (area.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xFF000000u);
    EXPECT_EQ (image.getPixelAt (19, 9).getARGB(), 0xFF000000u);
    EXPECT_EQ (image.getPixelAt (10, 5).getAlpha(), 0);
}
