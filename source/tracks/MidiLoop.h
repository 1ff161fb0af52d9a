#pragma once

#include "tracks/LoopBase.h"

#include <memory>
#include <vector>

class MidiLayer;

// One loop of a MIDI track: its MIDI layers in recording order.
class MidiLoop : public LoopBase
{
public:
    static constexpr int reservedLayers = 100;

    explicit MidiLoop (int loopIndex);

    // Makes a new empty layer for the loop's length and appends it. Unlike an audio layer it is
    // allocated here, on the calling thread. The context only receives the layer's warnings.
    void AddLayer (bool setCurrent, std::shared_ptr<KavrelContext> context) override;
    // Appends a layer made in advance (the allocator thread's spares), fitted to the loop's
    // length. Allocates nothing; with the reserved room used up it adds nothing and answers false.
    bool AddPreparedLayer (std::shared_ptr<MidiLayer> layer, bool setCurrent);
    // The layer list can take one more layer without growing.
    bool hasRoomForLayer() const;
    // Rebuilds the waveform of each layer up to the playback layer, then sums them.
    void updateFlattenedVisualizationBuffer() override;
    void clearFlattenedVisualizationBuffer() override;

    // Shared with the track that owns the loop.
    std::shared_ptr<std::vector<std::shared_ptr<MidiLayer>>> layers;
    // The top layer heard: the layers from index 0 up to its index play.
    std::shared_ptr<MidiLayer> playbackLayer;
};
