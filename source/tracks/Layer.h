#pragma once

#include "tracks/LayerBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// One audio recording pass. Held only through shared pointers; freed where its last holder lets
// it go. Layers of a real length are made by the allocator thread, never on the audio thread.
class Layer : public LayerBase
{
public:
    // A layer without a buffer.
    Layer() = default;

    // A layer whose buffer has this shape, silent and marked clear; waveform zeros, not complete.
    Layer (int numChannels, int numSamples);

    // Sets the waveform to 0; then, when the buffer has a channel and a sample and length > 0,
    // with s = min(length, buffer length), point i = channel 0's sample at
    // min(trunc(i / 1000 * s), s - 1), computed exactly.
    void makeVisualizationBuffer (int length) override;

    // The buffer's sample count, 0 without a buffer.
    int getDataSizeInSamples() const override;

    std::shared_ptr<juce::AudioBuffer<float>> buffer;

    // The audio thread replaces the buffer of a finished layer while the window may read it (an
    // undo, a drag-out, a save): both go through these.
    void setBuffer (std::shared_ptr<juce::AudioBuffer<float>> replacement);
    std::shared_ptr<juce::AudioBuffer<float>> bufferCopy() const;
    // Audio thread only: the buffer for which a cut to the loop was last asked for, so a layer is
    // asked for once per buffer.
    const void* trimAskedFor = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Layer)
};
