#pragma once

#include "helpers/PlayingHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>

// A host in 4/4 that keeps musical time in ticks: its sample position is exact, while the
// quarter-note position it reports is rounded to a tick, down or to the nearest, as DAWs that
// count 960 or 1920 ticks to the quarter note do (0 ticks: reported exactly). Its clock may be
// made to skip samples, or its musical position to move against its samples, from a given
// sample of playing on.
class TickHost : public juce::AudioPlayHead
{
public:
    enum class Rounding { down, nearest };

    TickHost (double rate, double bpm, int ticks, Rounding rounding)
        : sampleRate (rate), tempo (bpm), ticksPerQuarter (ticks), rounding (rounding) {}

    double samplesPerQuarter() const { return 60.0 * sampleRate / tempo; }
    double barLength() const { return 4.0 * samplesPerQuarter(); }

    // The host's own sample for a sample of playing.
    std::int64_t hostTime (std::int64_t played) const { return played + (played >= skipFrom ? skippedSamples : 0); }

    // Exact quarter notes at a sample of playing.
    double exactQuarters (std::int64_t played) const
    {
        const auto moved = played >= moveFrom ? movedSamples : 0.0;
        return ((double) hostTime (played) + moved) / samplesPerQuarter();
    }

    double reported (double quarters) const
    {
        if (ticksPerQuarter <= 0)
            return quarters;

        const auto ticks = quarters * ticksPerQuarter;
        return (rounding == Rounding::down ? std::floor (ticks) : std::round (ticks)) / ticksPerQuarter;
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        return playingPositionIn4_4 (hostTime (played), sampleRate, reported (exactQuarters (played)), tempo);
    }

    double sampleRate;
    double tempo;
    int ticksPerQuarter;
    Rounding rounding;
    // Samples played so far: the first sample of the next block.
    std::int64_t played = 0;
    std::int64_t skipFrom = INT64_MAX;
    std::int64_t skippedSamples = 0;
    std::int64_t moveFrom = INT64_MAX;
    double movedSamples = 0.0;
};
