#pragma once

#include "tracks/Layer.h"
#include "tracks/LoopBase.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class KavrelContext;

// One loop of an audio track: its layers, oldest first, and the layers heard and recorded.
//
// The layer list never grows past its reserved room, so adding a layer never reallocates it.
// Its entries change under `listLock`, held for pointer work only; the audio thread, which makes
// nearly every change, reads the list without it, every other thread (the render thread, the
// window, a save) reads it under it, through copyLayers or layersCopy.
class Loop : public LoopBase
{
public:
    // Room for the layer list, reserved up front so the audio thread never grows it. Far more
    // than a loop holds once its oldest layers are merged, so a take still gets layers of its own
    // while the allocator thread is held up.
    static constexpr int reservedLayers = 1000;
    // A loop holding this many layers has its oldest merged into one, leaving mergedDownTo
    // layers (the allocator thread prepares it).
    static constexpr int mergeThreshold = 50;
    static constexpr int mergedDownTo = mergeThreshold / 2;

    explicit Loop (int loopIndex);

    // Appends the prepared layer at the front of the context's spare-layer ring; with the ring
    // empty (or being renewed), or the list full, nothing changes. Never allocates.
    void AddLayer (bool setCurrent, std::shared_ptr<KavrelContext> context) override;
    // Sums the waveforms of the layers from the first up to the playback layer.
    void updateFlattenedVisualizationBuffer() override;
    void clearFlattenedVisualizationBuffer() override;

    bool hasRoomForLayer() const;

    // Any thread: copies up to `capacity` entries from `first` on into `destination` and
    // answers how many it copied. Allocates nothing.
    int copyLayers (int first, std::shared_ptr<Layer>* destination, int capacity) const;
    // Not the audio thread: the whole list.
    std::vector<std::shared_ptr<Layer>> layersCopy() const;

    // Shared with the track that owns the loop.
    std::shared_ptr<std::vector<std::shared_ptr<Layer>>> layers;
    // The top layer heard: the layers from index 0 up to its index play.
    std::shared_ptr<Layer> playbackLayer;
    // The layer a take writes into.
    std::shared_ptr<Layer> recordingLayer;

    mutable juce::SpinLock listLock;

    // Set as the loop leaves its track with a window open: the number of its removal, which the
    // window lets go of before the loop may be freed. 0: no window held it.
    juce::uint32 windowRemoval = 0;

    // Index of the layer heard on top, for the other threads; -1 while none is.
    std::atomic<int> publishedPlaybackLayer { -1 };

    // The audio thread, at the end of each block: the copies of the plain values.
    void publishPosition() noexcept;
};
