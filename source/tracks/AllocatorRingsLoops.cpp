#include "core/AllocatorRings.h"

#include "tracks/Loop.h"

#include <algorithm>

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

    for (std::unique_ptr<Loop> loop; retiredLoops.tryPop (loop);)
        loopsTheWindowMayHold.push_back (std::move (loop));

    const auto letGo = std::stable_partition (loopsTheWindowMayHold.begin(), loopsTheWindowMayHold.end(),
                                              [&] (const auto& held) { return renderPasses.windowHasLetGoOf (held->windowRemoval); });

    if (letGo == loopsTheWindowMayHold.begin())
        return;

    renderPasses.waitForPassUnderWay();
    loopsTheWindowMayHold.erase (loopsTheWindowMayHold.begin(), letGo);
}
