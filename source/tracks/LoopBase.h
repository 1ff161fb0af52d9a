#pragma once

#include "tracks/LayerBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

class KavrelContext;

// What every loop (one repeating section of a track), audio or MIDI, has. The audio thread (and
// the owning track, through its pointers) works on playhead, length and currentLayer as plain
// values; every other thread reads the published copies, which may be one block old.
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
    // Copies of playhead, length and currentLayer for the other threads.
    std::atomic<int> publishedPlayhead { 0 }, publishedLength { 0 }, publishedCurrentLayer { -1 };
    // The sum of the waveforms of the audible layers, published for other threads.
    Waveform flattenedVisualizationBuffer;

    // The thread that changed the plain values (the audio thread at the end of each block):
    // stores their copies.
    void publishPosition() noexcept
    {
        publishedPlayhead.store (playhead, std::memory_order_relaxed);
        publishedLength.store (length, std::memory_order_relaxed);
        publishedCurrentLayer.store (currentLayer, std::memory_order_relaxed);
    }

    // Moves on every time the loop's published waveform changes.
    std::uint32_t waveformVersion() const noexcept { return flattenedVisualizationBuffer.version(); }

protected:
    // Publishes the sum of the waveforms of the first `audible` layers (shared pointers to
    // layers); with `rebuildEach` each layer first rebuilds its own waveform for `loopLength`.
    template <typename LayerPointer>
    void publishSumOf (const LayerPointer* layers, int audible, bool rebuildEach, int loopLength)
    {
        Waveform::Points sum {};
        Waveform::Points picture;

        for (int i = 0; i < audible; ++i)
        {
            if (layers[i] == nullptr)
                continue;

            if (rebuildEach)
                layers[i]->makeVisualizationBuffer (loopLength);

            layers[i]->visualizationBuffer.read (picture.data());
            juce::FloatVectorOperations::add (sum.data(), picture.data(), Waveform::points);
        }

        flattenedVisualizationBuffer.publish (sum.data());
    }

private:
    JUCE_DECLARE_NON_COPYABLE (LoopBase)
};
