#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Where the track area puts its strips: audio strips first, as full-width rows or in a grid of
// `tracksPerRow` columns whose rows are as tall as their tallest strip, then the MIDI strips.
// Integer arithmetic throughout.
class TrackStripLayout
{
public:
    static constexpr int loopRowHeight = 18;

    struct Placement
    {
        std::vector<juce::Rectangle<int>> audio;
        std::vector<juce::Rectangle<int>> midi;
        int audioHeight = 0;
        int containerHeight = 0;
    };

    // `tileCounts` holds each audio strip's number of loop tiles, in strip order.
    static Placement place (int viewWidth, bool inRows, int tracksPerRow, const std::vector<int>& tileCounts,
                            int midiStrips);

private:
    static int gridRows (int strips, int tracksPerRow);
    static int tallestInRow (const std::vector<int>& tileCounts, int row, int tracksPerRow);
};
