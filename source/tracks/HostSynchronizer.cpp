/*
 * Answers how many samples remain until the next musical line: a beat, a bar, the end of the
 * host's loop or a step of a chosen length. Both public methods take a Grid from the context, give
 * 0 if it cannot be counted with, then express the current position and the target in quarter
 * notes. samplesBetween() turns the distance into samples as the last step.
 */
#include "tracks/HostSynchronizer.h"

#include "core/KavrelContext.h"

#include <algorithm>
#include <cmath>

HostSynchronizer::HostSynchronizer (std::shared_ptr<KavrelContext> sharedContext)
    : Synchronizer (std::move (sharedContext))
{
}

int HostSynchronizer::getNextSynchronizationPoint (SnapMode mode)
{
    const auto grid = readGrid();

    // This check also covers a null context, which yields an all-zero grid, so the context can be
    // used below.
    if (! canCount (grid))
        return 0;

    const auto copy = context->getHostPosition();
    const auto position = copy.hasValue() ? *copy : juce::AudioPlayHead::PositionInfo {};
    auto now = context->quarterNotesAt (position.getTimeInSamples().orFallback (0));
    auto target = 0.0;

    switch (mode)
    {
        case SnapMode::noSync:
            target = now;
            break;
        case SnapMode::measure:
        case SnapMode::loop:
            // Bars are counted from the last bar start, so they stay right after a change of time
            // signature; beats are counted from quarter note 0.
            target = nextLine (lastBarStart (position), barLength (grid), grid, now);
            break;
        case SnapMode::beat:
            target = nextLine (0.0, 1.0, grid, now);
            break;
        case SnapMode::hostLoop:
            aimAtLoopEnd (position, now, target);
            break;
        default:
            break;
    }

    return samplesBetween (grid, now, target);
}

int HostSynchronizer::samplesToNextLine (double periodInQuarters)
{
    const auto grid = readGrid();

    if (! canCount (grid))
        return 0;

    const auto copy = context->getHostPosition();
    const auto position = copy.hasValue() ? *copy : juce::AudioPlayHead::PositionInfo {};
    const auto now = context->quarterNotesAt (position.getTimeInSamples().orFallback (0));
    return samplesBetween (grid, now, nextLine (lastBarStart (position), periodInQuarters, grid, now));
}

// Counted from the position's own sample, and rounded once: the target's exact sample.
int HostSynchronizer::samplesBetween (const Grid& grid, double now, double target)
{
    // At 48000 Hz and 120 bpm a quarter lasts 2880000 / 120 = 24000 samples, so from 1.5 to 2.0 it
    // is 12000. A target behind the position gives 0.
    const auto samplesPerQuarter = grid.samplesPerMinute / grid.tempo;
    return (int) juce::jmax (0.0, std::floor ((target - now) * samplesPerQuarter + 0.5));
}

double HostSynchronizer::barLength (const Grid& grid)
{
    // In quarter notes: 6/8 gives 3, 4/4 gives 4.
    return (double) grid.numerator / (double) grid.denominator * 4.0;
}

HostSynchronizer::Grid HostSynchronizer::readGrid() const
{
    if (context == nullptr)
        return {};

    return { context->bpm.load(), (double) context->samplesPerMinute.load(), context->numerator.load(), context->denominator.load() };
}

bool HostSynchronizer::canCount (const Grid& grid)
{
    // The numerator is not tested: 0 makes a bar of no length, for which nextLine() returns the
    // position itself.
    return grid.samplesPerMinute > 0.0 && grid.tempo > 0.0 && grid.denominator > 0;
}

double HostSynchronizer::lastBarStart (const juce::AudioPlayHead::PositionInfo& position)
{
    return position.getPpqPositionOfLastBarStart().orFallback (0.0);
}

// The first line of the grid from `origin` on that does not lie before the position's sample: a
// line a rounding error behind the position is the position itself.
double HostSynchronizer::nextLine (double origin, double period, const Grid& grid, double now)
{
    // Stepping by a period of no length would never reach the current position.
    if (! (period > 0.0))
        return now;

    const auto samplesPerQuarter = grid.samplesPerMinute / grid.tempo;
    // Lands on the last line at or before the position, or on the origin if that is still ahead.
    // With origin 4, period 3 and position 8.5 this is 7, and the loop moves on to 10.
    auto line = origin + std::max (0.0, std::floor ((now - origin) / period)) * period;

    // Rounds just as samplesBetween() does, so a line up to half a sample behind counts as
    // reached.
    while (std::floor ((line - now) * samplesPerQuarter + 0.5) < 0.0)
        line += period;

    return line;
}

void HostSynchronizer::aimAtLoopEnd (const juce::AudioPlayHead::PositionInfo& position, double& now, double& target)
{
    const auto loopPoints = position.getLoopPoints();

    if (! (loopPoints.hasValue() && position.getIsLooping()))
    {
        target = now;
        return;
    }

    target = loopPoints->ppqEnd;

    // Exactly at the loop's start the distance becomes 0 instead of a whole loop, as start and end
    // are the same moment in a running loop.
    if (now == loopPoints->ppqStart)
        now = loopPoints->ppqEnd;
}
