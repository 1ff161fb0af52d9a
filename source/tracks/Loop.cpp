/*
 * Keeps an audio loop's list of layers, copies it for other threads and sums the waveforms of the
 * layers heard. AddLayer takes a ready-made layer from the context's ring and appends it under
 * listLock; copyLayers and layersCopy read under the same lock. updateFlattenedVisualizationBuffer
 * works on such a copy, so the lock is not held while the waveforms are added up.
 */
#include "tracks/Loop.h"

#include "core/KavrelContext.h"

#include <array>

Loop::Loop (int loopIndex)
    : LoopBase (loopIndex),
      layers (std::make_shared<std::vector<std::shared_ptr<Layer>>>())
{
    layers->reserve (reservedLayers);
}

bool Loop::hasRoomForLayer() const
{
    return layers->size() < (size_t) reservedLayers;
}

// A full list takes no layer: a take that wraps then sums its finished pass onto the layer below
// it where it can, and otherwise, as with an empty ring, waits for a layer, keeping its timing.
void Loop::AddLayer (bool setCurrent, std::shared_ptr<KavrelContext> context)
{
    if (context == nullptr || context->rings == nullptr || ! hasRoomForLayer())
        return;

    std::shared_ptr<Layer> layer;

    if (! context->rings->takeSpareLayer (layer))
        return;

    // Set before the layer joins the list, so a thread that copies the list finds the index in
    // place.
    layer->index = (int) layers->size();

    {
        const juce::SpinLock::ScopedLockType hold (listLock);
        layers->push_back (std::move (layer));
    }

    if (setCurrent)
        currentLayer = (int) layers->size() - 1;
}

int Loop::copyLayers (int first, std::shared_ptr<Layer>* destination, int capacity) const
{
    const juce::SpinLock::ScopedLockType hold (listLock);
    int copied = 0;

    for (auto i = (size_t) juce::jmax (0, first); i < layers->size() && copied < capacity; ++i)
        destination[copied++] = (*layers)[i];

    return copied;
}

std::vector<std::shared_ptr<Layer>> Loop::layersCopy() const
{
    std::vector<std::shared_ptr<Layer>> copy;
    // Allocated before the lock is taken, so the assign under it needs no new storage: AddLayer
    // keeps the list within reservedLayers.
    copy.reserve (reservedLayers);
    const juce::SpinLock::ScopedLockType hold (listLock);
    copy.assign (layers->begin(), layers->end());
    return copy;
}

void Loop::publishPosition() noexcept
{
    // Not virtual in the base, so this version hides it and must call it for the other three
    // copies to be stored.
    LoopBase::publishPosition();
    publishedPlaybackLayer.store (playbackLayer != nullptr ? playbackLayer->index : currentLayer, std::memory_order_relaxed);
}

void Loop::updateFlattenedVisualizationBuffer()
{
    const auto heard = playbackLayer;

    if (layers == nullptr || heard == nullptr)
    {
        clearFlattenedVisualizationBuffer();
        return;
    }

    std::array<std::shared_ptr<Layer>, reservedLayers> audible;
    const auto count = copyLayers (0, audible.data(), juce::jmin (heard->index + 1, reservedLayers));
    publishSumOf (audible.data(), count, false, length);
}

void Loop::clearFlattenedVisualizationBuffer()
{
    flattenedVisualizationBuffer.clear();
}
