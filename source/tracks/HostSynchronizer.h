#pragma once

#include "tracks/Synchronizer.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Works from the copy of the host position in the context (filled from the engine's own
// clock when there is no host). It counts in quarter notes, so "Beat" is a quarter note here.
class HostSynchronizer : public Synchronizer
{
public:
    explicit HostSynchronizer (std::shared_ptr<KavrelContext> sharedContext);

    int getNextSynchronizationPoint (SnapMode mode) override;
    // Samples to the next line of a grid that runs from the last bar start in steps of
    // `periodInQuarters`.
    int samplesToNextLine (double periodInQuarters);

private:
    struct Grid
    {
        double tempo = 0.0;
        double samplesPerMinute = 0.0;
        int numerator = 0;
        int denominator = 0;
    };

    Grid readGrid() const;
    static bool canCount (const Grid& grid);
    static double barLength (const Grid& grid);
    static double lastBarStart (const juce::AudioPlayHead::PositionInfo& position);
    static double nextLine (double origin, double period, const Grid& grid, double now);
    static int samplesBetween (const Grid& grid, double now, double target);
    static void aimAtLoopEnd (const juce::AudioPlayHead::PositionInfo& position, double& now, double& target);
};
