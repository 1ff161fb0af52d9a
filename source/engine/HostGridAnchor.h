#pragma once

#include <juce_core/juce_core.h>

// Where a host's quarter notes lie on its sample timeline. Hosts that count musical time in
// ticks (960 or 1920 to the quarter note) round the quarter-note position they report, while
// their sample position is exact: a grid taken afresh from every block's quarter notes would
// wander by up to a tick from block to block. The grid is kept instead, in the form of the
// quarter notes at the timeline's sample 0, as long as the host's quarter notes agree with it to
// within that resolution; only a position beyond it (a jump, a tempo map that puts the bars
// elsewhere, a host clock that really moved) places the grid where the host says.
class HostGridAnchor
{
public:
    // One tick of the coarsest host resolution followed, rounded down or to the nearest tick,
    // and a little more: a host's own arithmetic may round a position on a tick down by a tick.
    static constexpr double toleranceInQuarters = 1.01 / 960.0;

    // The host's quarter notes at sample 0 of its timeline, at `tempo`, for a block whose first
    // sample `time` the host puts at `hostQuarters`.
    double follow (double hostQuarters, juce::int64 time, double tempo, double samplesPerMinute);

private:
    static constexpr int steadyBlocksBeforeTaken = 8;
    // Hosts that count in ticks use 960 or 1920 to the quarter note (or a divisor of these).
    static constexpr double finestTicksPerQuarter = 1920.0;

    static bool agrees (double hostQuarters, double quartersFromSamples, double offset);
    void takeSteadyDifference (double hostQuarters, double difference);

    bool anchored = false;
    double offset = 0.0;
    double anchorTempo = 0.0;
    double lastDifference = 0.0;
    int steadyBlocks = 0;
};
