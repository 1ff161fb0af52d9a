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

    void clearFlattenedVisualizationBuffer() override;

    // Shared with the track that owns the loop.
    std::shared_ptr<std::vector<std::shared_ptr<MidiLayer>>> layers;
};
