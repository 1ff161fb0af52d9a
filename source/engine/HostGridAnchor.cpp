#include "engine/HostGridAnchor.h"

#include <cmath>

// In the order of preference: the grid kept so far (carried across a tempo change from the
// block's first sample on, where hosts change it); the grid of a timeline whose quarter notes
// count from its sample 0; the host's own, rounded as it is.
double HostGridAnchor::follow (double hostQuarters, juce::int64 time, double tempo, double samplesPerMinute)
{
    if (! (tempo > 0.0 && samplesPerMinute > 0.0 && std::isfinite (hostQuarters)))
        return 0.0;

    const auto quartersFromSamples = (double) time * tempo / samplesPerMinute;

    if (anchored)
    {
        const auto carried = offset + (double) time * (anchorTempo - tempo) / samplesPerMinute;

        if (agrees (hostQuarters, quartersFromSamples, carried))
        {
            offset = carried;
            anchorTempo = tempo;
            takeSteadyDifference (hostQuarters, hostQuarters - (quartersFromSamples + offset));
            return offset;
        }
    }

    offset = agrees (hostQuarters, quartersFromSamples, 0.0) ? 0.0 : hostQuarters - quartersFromSamples;
    anchorTempo = tempo;
    anchored = true;
    steadyBlocks = 0;
    return offset;
}

bool HostGridAnchor::agrees (double hostQuarters, double quartersFromSamples, double offset)
{
    return std::abs (hostQuarters - (quartersFromSamples + offset)) <= toleranceInQuarters;
}

// Rounding to ticks makes the difference change from block to block. A host that keeps the
// same difference block after block, off the ticks, counts exactly (one whose tempo changed
// inside a block, say), and its quarter notes are taken as they are. Blocks a whole number of
// ticks long keep a rounded difference steady too, but on the ticks.
void HostGridAnchor::takeSteadyDifference (double hostQuarters, double difference)
{
    constexpr double sameDifference = 1.0e-9;
    const auto ticks = hostQuarters * finestTicksPerQuarter;
    const auto onTicks = std::abs (ticks - std::round (ticks)) < 1.0e-6;
    const auto steady = ! onTicks && std::abs (difference) > sameDifference && std::abs (difference - lastDifference) < sameDifference;
    steadyBlocks = steady ? steadyBlocks + 1 : 0;
    lastDifference = difference;

    if (steadyBlocks >= steadyBlocksBeforeTaken)
    {
        offset += difference;
        steadyBlocks = 0;
    }
}
