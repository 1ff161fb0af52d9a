#include "tracks/HostSynchronizer.h"

#include "engine/KavrelContext.h"

#include <cmath>

HostSynchronizer::HostSynchronizer (std::shared_ptr<KavrelContext> sharedContext)
    : Synchronizer (std::move (sharedContext))
{
}

int HostSynchronizer::getNextSynchronizationPoint (SnapMode mode)
{
    const auto grid = readGrid();

    if (! canCount (grid))
        return 0;

    const auto copy = context->getHostPosition();
    const auto position = copy.hasValue() ? *copy : juce::AudioPlayHead::PositionInfo {};
    const auto samplesPerQuarter = grid.samplesPerMinute / grid.tempo;

    const auto nowSamples = position.getTimeInSamples().orFallback (0);
    auto now = (double) nowSamples * grid.tempo / grid.samplesPerMinute;
    const auto startQuarter = now;
    auto target = 0.0;

    switch (mode)
    {
        case SnapMode::noSync:
            target = now;
            break;
        case SnapMode::measure:
        case SnapMode::loop:
            target = nextBarLine (position, grid, now);
            break;
        case SnapMode::beat:
            target = std::ceil (now);
            break;
        case SnapMode::hostLoop:
            aimAtLoopEnd (position, now, target);
            break;
        default:
            break;
    }

    // Counted from the position's own sample: converted there and back it may come out a
    // sample low. A target that rounds to just behind the position is the position itself.
    const auto targetSamples = (juce::int64) std::floor (target * samplesPerQuarter + 0.5);
    const auto atLoopStart = mode == SnapMode::hostLoop && now != startQuarter;
    const auto from = atLoopStart ? (juce::int64) std::floor (now * samplesPerQuarter + 0.5) : nowSamples;
    return (int) juce::jmax (juce::int64 { 0 }, targetSamples - from);
}

HostSynchronizer::Grid HostSynchronizer::readGrid() const
{
    if (context == nullptr)
        return {};

    return { context->bpm.load(), (double) context->samplesPerMinute.load(), context->numerator.load(), context->denominator.load() };
}

bool HostSynchronizer::canCount (const Grid& grid)
{
    return grid.samplesPerMinute > 0.0 && grid.tempo > 0.0 && grid.denominator > 0;
}

double HostSynchronizer::nextBarLine (const juce::AudioPlayHead::PositionInfo& position, const Grid& grid, double now)
{
    const auto bar = (double) grid.numerator / (double) grid.denominator * 4.0;

    // Stepping by a bar of no length would never reach the current position.
    if (bar <= 0.0)
        return now;

    auto line = position.getPpqPositionOfLastBarStart().orFallback (0.0);

    while (now > line)
        line += bar;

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

    if (now == loopPoints->ppqStart)
        now = loopPoints->ppqEnd;
}
