#pragma once

#include "tracks/LayerBase.h"

#include <atomic>
#include <memory>

class KavrelContext;

// What every loop (one repeating section of a track), audio or MIDI, has. The owning track
// reads and writes playhead, length and currentLayer through pointers; the views read them
// without a lock and may see a value one block old.
class LoopBase
{
public:
    explicit LoopBase (int loopIndex) : index (loopIndex) {}
    virtual ~LoopBase() = default;

    // Appends a new layer; with setCurrent it becomes the current layer.
    virtual void AddLayer (bool setCurrent, std::shared_ptr<KavrelContext> context) = 0;
    // Rebuilds the flattened waveform from the layers up to the playback layer.
    virtual void updateFlattenedVisualizationBuffer() = 0;
    // Sets the 1000 points of the flattened waveform to 0.
    virtual void clearFlattenedVisualizationBuffer() = 0;

    // Number of the loop within its track: the track's loop count when it was made.
    int index;
    // Playback position in samples.
    int playhead = 0;
    // Loop length in samples; 0 until the first take ends.
    int length = 0;
    // Index of the newest layer that plays; -1 while there is none.
    int currentLayer = -1;
    // playhead / length, stored by the audio thread for the views.
    std::atomic<float> progress { 0.0f };
    // The sum of the waveforms of the audible layers.
    float flattenedVisualizationBuffer[LayerBase::visualizationPoints] {};

private:
    JUCE_DECLARE_NON_COPYABLE (LoopBase)
};
