#include "core/AllocatorRings.h"

#include "tracks/Loop.h"

// The rings' members that make, destroy or move whole loops: the rings live below the tracks
// and know a loop by name only, so these are compiled here, where its complete type is known.

AllocatorRings::AllocatorRings() = default;

AllocatorRings::~AllocatorRings()
{
    deleteStrings (pendingLogLines);
    deleteStrings (freeLogStrings);
}

bool AllocatorRings::takeSpareLoop (std::unique_ptr<Loop>& loop)
{
    const juce::SpinLock::ScopedTryLockType taker (spareLoopTakerLock);
    return taker.isLocked() && signalIf (spareLoops.tryPop (loop));
}

bool AllocatorRings::retireLoop (std::unique_ptr<Loop>& loop)
{
    const juce::SpinLock::ScopedLockType lock (retireProducerLock);
    return signalIf (retiredLoops.tryPush (std::move (loop)));
}

void AllocatorRings::releaseRetired (const RenderPassGate& renderPasses)
{
    std::shared_ptr<Layer> layer;
    while (retiredLayers.tryPop (layer))
        layer.reset();

    std::unique_ptr<Loop> loop;
    while (retiredLoops.tryPop (loop))
    {
        renderPasses.waitForPassUnderWay();
        loop.reset();
    }
}
