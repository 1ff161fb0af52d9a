#pragma once

#include "tracks/Layer.h"
#include "tracks/LoopBase.h"

#include <memory>
#include <vector>

class KavrelContext;

// One loop of an audio track: its layers, oldest first, and the layers heard and recorded.
class Loop : public LoopBase
{
public:
    static constexpr int reservedLayers = 100;

    explicit Loop (int loopIndex);

    // Appends the prepared layer at the front of the context's spare-layer ring; with the ring
    // empty (or being renewed) nothing changes. Never allocates below the reserved layer count.
    void AddLayer (bool setCurrent, std::shared_ptr<KavrelContext> context) override;
    // Sums the waveforms of the layers from the first up to the playback layer.
    void updateFlattenedVisualizationBuffer() override;
    void clearFlattenedVisualizationBuffer() override;

    // Counts the changes of the flattened waveform, so a view can tell whether it has changed.
    uint32_t waveformVersion() const noexcept { return waveformChanges.load (std::memory_order_acquire); }

    // Shared with the track that owns the loop.
    std::shared_ptr<std::vector<std::shared_ptr<Layer>>> layers;
    // The top layer heard: the layers from index 0 up to its index play.
    std::shared_ptr<Layer> playbackLayer;
    // The layer a take writes into.
    std::shared_ptr<Layer> recordingLayer;

private:
    std::atomic<uint32_t> waveformChanges { 0 };
};
