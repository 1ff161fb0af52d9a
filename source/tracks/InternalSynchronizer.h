#pragma once

#include "tracks/Synchronizer.h"

// Counts on a sample position that its owner advances (a loop's playhead, a track's
// recording position), with bars and beats taken from the context and the loop length as
// the loop point. Bars and beats are counted from position 0.
class InternalSynchronizer : public Synchronizer
{
public:
    InternalSynchronizer (std::shared_ptr<KavrelContext> sharedContext, int* followedPosition);

    int getNextSynchronizationPoint (SnapMode mode) override;

    // Rebound by the owning track whenever it changes loops; either may be empty.
    int* position = nullptr;
    int* target = nullptr;

private:
    int samplesToNextMultiple (int period) const;
    int samplesPerBeat() const;
    int samplesPerBar() const;
};
