/*
 * Keeps a loop's layers in recording order, each numbered by its place in the list as it is
 * appended, so the waveform sum can stop at the playback layer.
 */
#include "tracks/MidiLoop.h"

#include "tracks/MidiLayer.h"

#include <juce_audio_basics/juce_audio_basics.h>

MidiLoop::MidiLoop (int loopIndex)
    : LoopBase (loopIndex),
      layers (std::make_shared<std::vector<std::shared_ptr<MidiLayer>>>())
{
    layers->reserve (reservedLayers);
}

void MidiLoop::AddLayer (bool setCurrent, std::shared_ptr<KavrelContext> context)
{
    auto layer = std::make_shared<MidiLayer> (length, std::move (context));
    layer->index = (int) layers->size();
    layers->push_back (std::move (layer));

    if (setCurrent)
        currentLayer = (int) layers->size() - 1;
}

bool MidiLoop::hasRoomForLayer() const
{
    // Measured against the list's actual capacity, not reservedLayers, so a list swapped in from
    // elsewhere must bring its own reserve.
    return layers->size() < layers->capacity();
}

bool MidiLoop::AddPreparedLayer (std::shared_ptr<MidiLayer> layer, bool setCurrent)
{
    if (layer == nullptr || ! hasRoomForLayer())
        return false;

    layer->lengthInSamples = length;
    layer->index = (int) layers->size();
    layers->push_back (std::move (layer));

    if (setCurrent)
        currentLayer = (int) layers->size() - 1;

    return true;
}

void MidiLoop::updateFlattenedVisualizationBuffer()
{
    if (layers == nullptr || playbackLayer == nullptr)
    {
        clearFlattenedVisualizationBuffer();
        return;
    }

    // The cap matters when the playback layer has outlived a list that was emptied or shortened:
    // index 4 with 3 layers left gives min(3, 5) = 3.
    const auto audible = juce::jmin ((int) layers->size(), playbackLayer->index + 1);
    publishSumOf (layers->data(), audible, true, length);
}

void MidiLoop::clearFlattenedVisualizationBuffer()
{
    flattenedVisualizationBuffer.clear();
}
