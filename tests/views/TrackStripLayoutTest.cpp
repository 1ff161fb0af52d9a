/*
 * Tests the placement function, which turns a width, the layout mode, a column count, the tiles of
 * each audio strip and the number of MIDI strips into rectangles. It needs no components, so exact
 * tables and a sweep over many strip counts are enough.
 */
#include "views/TrackStripLayout.h"

#include <gtest/gtest.h>

using Rect = juce::Rectangle<int>;

TEST (TrackStripLayout, RowsAreFullWidthWithTheMidiStripsBelow)
{
    // Rows ignore the tile counts: each is 50 high with 5 between. The audio rows end at 165, the
    // MIDI strips start 15 below, and the container ends with the last one at 225 + 40 = 265.
    const auto placement = TrackStripLayout::place (1200, true, 4, { 1, 3, 2 }, 2);

    EXPECT_EQ (placement.audio, (std::vector<Rect> { { 5, 5, 1190, 50 }, { 5, 60, 1190, 50 }, { 5, 115, 1190, 50 } }));
    EXPECT_EQ (placement.midi, (std::vector<Rect> { { 5, 180, 1190, 40 }, { 5, 225, 1190, 40 } }));
    EXPECT_EQ (placement.containerHeight, 265);
}

TEST (TrackStripLayout, GridRowsFollowTheTallestStripOfTheRowAbove)
{
    // Four columns of 300 leave 290 for each strip, and the fifth strip wraps to the second row.
    const auto placement = TrackStripLayout::place (1200, false, 4, { 1, 1, 1, 1, 1 }, 0);

    EXPECT_EQ (placement.audio, (std::vector<Rect> { { 5, 10, 290, 43 }, { 305, 10, 290, 43 }, { 605, 10, 290, 43 },
                                                     { 905, 10, 290, 43 }, { 5, 56, 290, 43 } }));
    EXPECT_EQ (placement.containerHeight, 106);

    const auto uneven = TrackStripLayout::place (400, false, 2, { 1, 3, 2 }, 1);
    EXPECT_EQ (uneven.audio[1], Rect (205, 10, 190, 79));
    // The step down is (tallest + 1) * 18 + 10. The row above has strips of 1 and 3 tiles, so it
    // is 82, although the strip right above has only one tile.
    EXPECT_EQ (uneven.audio[2], Rect (5, 10 + 4 * 18 + 10, 190, 61));
}

TEST (TrackStripLayout, GridWithoutAudioStripsStartsTheMidiStripsAtTheTop)
{
    const auto placement = TrackStripLayout::place (1200, false, 4, {}, 5);

    ASSERT_EQ (placement.midi.size(), 5u);
    EXPECT_EQ (placement.midi[0], Rect (5, 25, 290, 40));
    EXPECT_EQ (placement.midi[4], Rect (5, 70, 290, 40));
    EXPECT_EQ (placement.containerHeight, 110);
}

// However many rows: no audio strip overlaps the next row, the MIDI strips or the container's end.
TEST (TrackStripLayout, ManyGridRowsNeverOverlap)
{
    for (int strips = 1; strips <= 24; ++strips)
    {
        std::vector<int> tiles;

        // Gives 1, 4, 3, 2 and then repeats, so with two columns the neighbours in a row always
        // differ in height.
        for (int i = 0; i < strips; ++i)
            tiles.push_back (1 + (i * 7) % 4);

        const auto placement = TrackStripLayout::place (600, false, 2, tiles, 3);
        auto lowestAudio = 0;

        for (size_t i = 0; i < placement.audio.size(); ++i)
        {
            lowestAudio = std::max (lowestAudio, placement.audio[i].getBottom());

            for (size_t j = i + 1; j < placement.audio.size(); ++j)
                EXPECT_FALSE (placement.audio[i].intersects (placement.audio[j])) << strips << ": " << i << ", " << j;
        }

        EXPECT_LE (lowestAudio, placement.audioHeight) << strips;
        EXPECT_GT (placement.midi.front().getY(), lowestAudio) << strips;
        EXPECT_LE (placement.midi.back().getBottom(), placement.containerHeight) << strips;
    }
}
