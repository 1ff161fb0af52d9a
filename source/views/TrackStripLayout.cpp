#include "views/TrackStripLayout.h"

#include <algorithm>

int TrackStripLayout::gridRows (int strips, int tracksPerRow)
{
    return (strips + tracksPerRow - 1) / tracksPerRow;
}

int TrackStripLayout::tallestInRow (const std::vector<int>& tileCounts, int row, int tracksPerRow)
{
    const auto first = row * tracksPerRow;
    const auto end = std::min ((int) tileCounts.size(), first + tracksPerRow);
    return *std::max_element (tileCounts.begin() + first, tileCounts.begin() + end);
}

// A grid row starts 18 px per tile of the previous row's tallest strip, plus 28, below that row;
// the audio part's height counts that spacing for every row, so that no row and no MIDI strip
// runs into the next one however many rows there are.
TrackStripLayout::Placement TrackStripLayout::place (int viewWidth, bool inRows, int tracksPerRow,
                                                     const std::vector<int>& tileCounts, int midiStrips)
{
    Placement placement;
    const auto audioStrips = (int) tileCounts.size();
    const auto columns = std::max (tracksPerRow, 1);

    if (inRows)
    {
        placement.audioHeight = 55 * audioStrips + 10;

        for (int i = 0; i < audioStrips; ++i)
            placement.audio.emplace_back (5, 55 * i + 5, viewWidth - 10, 50);

        for (int k = 0; k < midiStrips; ++k)
            placement.midi.emplace_back (5, placement.audioHeight + 5 + 45 * k, viewWidth - 10, 40);

        placement.containerHeight = placement.audioHeight + 45 * midiStrips;
        return placement;
    }

    const auto columnWidth = viewWidth / columns;
    const auto rows = gridRows (audioStrips, columns);

    placement.audioHeight = 20;

    for (int row = 0; row < rows; ++row)
        placement.audioHeight += loopRowHeight * tallestInRow (tileCounts, row, columns) + 25;

    // The rows after the second start 3 px further down each than the sum above allows for.
    placement.audioHeight += 3 * std::max (0, rows - 2);

    for (int i = 0; i < audioStrips; ++i)
    {
        const auto row = i / columns;
        auto y = 10;

        if (row >= 1)
        {
            const auto above = placement.audio[(size_t) std::min (audioStrips - 1, (row - 1) * columns)];
            y = above.getY() + (tallestInRow (tileCounts, row - 1, columns) + 1) * loopRowHeight + 10;
        }

        placement.audio.emplace_back ((i % columns) * columnWidth + 5, y, columnWidth - 10,
                                      loopRowHeight * tileCounts[(size_t) i] + 25);
    }

    for (int k = 0; k < midiStrips; ++k)
        placement.midi.emplace_back ((k % columns) * columnWidth + 5, placement.audioHeight + 5 + 45 * (k / columns),
                                     columnWidth - 10, 40);

    placement.containerHeight = placement.audioHeight + 45 * gridRows (midiStrips, columns);
    return placement;
}
