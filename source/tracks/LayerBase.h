#pragma once

#include "tracks/Waveform.h"

#include <juce_core/juce_core.h>

#include <atomic>

// What every layer (one recording pass of a loop) has, audio or MIDI.
// The flags are written by the audio thread (or undo and redo) and read by the allocator thread
// and the views, so they are atomic; `index` is set once before the layer is put in a list.
class LayerBase
{
public:
    static constexpr int visualizationPoints = Waveform::points;

    virtual ~LayerBase() = default;

    // Rebuilds the 1000-point waveform from the first `length` samples of the layer.
    virtual void makeVisualizationBuffer (int length) = 0;
    // The layer's length in samples.
    virtual int getDataSizeInSamples() const = 0;

    // The recording pass was finished, or the layer was loaded. Never cleared.
    std::atomic<bool> complete { false };
    // Position in the loop's layer list, set when the loop adds the layer.
    int index = 0;
    // The audio callback fades the layer in on its next block and clears the flag.
    std::atomic<bool> fadeInPending { false };
    // The audio callback fades the layer out over the block in which it is set.
    std::atomic<bool> fadeOutPending { false };
    // The layer's own waveform, 1000 points across the loop, published for other threads.
    Waveform visualizationBuffer;

    // Moves on every time the layer's published waveform changes.
    std::uint32_t waveformVersion() const noexcept { return visualizationBuffer.version(); }

protected:
    LayerBase() = default;

    JUCE_DECLARE_NON_COPYABLE (LayerBase)
};
