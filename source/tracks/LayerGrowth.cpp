/*
 * Fills, offers and empties the slot that hands layers to be lengthened from one thread to
 * another. beginOffer resets the count, add fills one entry per layer across four parallel
 * vectors, and offer publishes them. markSent then drops the references.
 */
#include "tracks/LayerGrowth.h"

#include "tracks/Layer.h"

LayerGrowth::LayerGrowth()
    : layers ((size_t) maxLayers),
      buffers ((size_t) maxLayers),
      windowStarts ((size_t) maxLayers),
      windowEnds ((size_t) maxLayers)
{
}

void LayerGrowth::beginOffer()
{
    numLayers = 0;
}

bool LayerGrowth::add (const std::shared_ptr<Layer>& layer, int windowStart, int windowEnd)
{
    if (numLayers >= maxLayers || layer == nullptr || layer->buffer == nullptr)
        return false;

    const auto length = layer->buffer->getNumSamples();
    layers[(size_t) numLayers] = layer;
    buffers[(size_t) numLayers] = layer->buffer;
    windowStarts[(size_t) numLayers] = juce::jlimit (0, length, windowStart);
    // Clamped against the start just stored, so the end never comes before it: for 1000 samples, a
    // window of 1200 to 1500 becomes 1000 to 1000, which is empty.
    windowEnds[(size_t) numLayers] = juce::jlimit (windowStarts[(size_t) numLayers], length, windowEnd);
    ++numLayers;
    return true;
}

void LayerGrowth::offer (int length, std::uint64_t gainJobsQueued)
{
    if (numLayers == 0)
        return;

    wantedLength = length;
    gainJobsQueuedAtOffer = gainJobsQueued;
    // The release store comes last, so a thread that sees offered through isOffered also sees the
    // filled entries.
    state.store (offered, std::memory_order_release);
}

void LayerGrowth::markSent()
{
    emptySlots();
    state.store (sent, std::memory_order_release);
}

// The references are let go on the allocator thread, never on the audio thread.
void LayerGrowth::emptySlots()
{
    for (int i = 0; i < numLayers; ++i)
    {
        layers[(size_t) i].reset();
        buffers[(size_t) i].reset();
    }

    numLayers = 0;
}
