/*
 * Answers how many samples remain from a followed position to the next beat, bar or loop end; the
 * position is read through a pointer and is never changed here.
 */
#include "tracks/InternalSynchronizer.h"

#include "core/KavrelContext.h"

InternalSynchronizer::InternalSynchronizer (std::shared_ptr<KavrelContext> sharedContext, int* followedPosition)
    : Synchronizer (std::move (sharedContext)),
      position (followedPosition)
{
}

int InternalSynchronizer::getNextSynchronizationPoint (SnapMode mode)
{
    if (position == nullptr)
        return 0;

    switch (mode)
    {
        case SnapMode::noSync:
            return 0;
        case SnapMode::measure:
            return samplesToNextMultiple (samplesPerBar());
        case SnapMode::beat:
            return samplesToNextMultiple (samplesPerBeat());
        case SnapMode::loop:
            // The distance is not clamped: position 300 with target 1000 gives 700, and a position
            // past the target gives a negative number.
            return target == nullptr ? 0 : *target - *position;
        case SnapMode::hostLoop:
        default:
            return -1 - *position;
    }
}

// Without a beat length no point can be computed, so the change happens at once.
int InternalSynchronizer::samplesToNextMultiple (int period) const
{
    if (period <= 0)
        return 0;

    const auto remainder = *position % period;
    // With period 1000, position 2300 leaves 300 and gives 700; exactly 2000 gives 0, so the point
    // counts as reached.
    return remainder == 0 ? 0 : period - remainder;
}

int InternalSynchronizer::samplesPerBeat() const
{
    return context != nullptr ? context->samplesPerBeat.load() : 0;
}

int InternalSynchronizer::samplesPerBar() const
{
    return context != nullptr ? context->numerator.load() * samplesPerBeat() : 0;
}
