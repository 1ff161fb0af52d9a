#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class Layer;
class Loop;
class Track;

// Layer audio rewritten off the audio thread. At the start of a block the audio thread puts each
// replacement in place of its original, then hands the record back, so the originals are
// released off the audio thread too.
//
// A gain rewrite has one swap, made in every layer that still holds the original. A loop change
// (quantisation, internal bounce) is made on one loop from a copy of it and is put in
// place whole or not at all: it is refused when the loop no longer looks as it did when copied
// (a layer holds another buffer, a gain job was queued since, a take runs), and the allocator
// thread tries again from a fresh copy. A reshape (a finished layer cut to its loop, the layers
// of a long take grown) names its layers and is refused when one of them changed meanwhile.
struct PreparedLayerBuffer
{
    struct Swap
    {
        std::shared_ptr<juce::AudioBuffer<float>> original;
        std::shared_ptr<juce::AudioBuffer<float>> replacement;
        // The layer's place in the loop's list; -1 for every layer anywhere that holds the original.
        int layerIndex = -1;
        // Reshapes only: the layer itself, and the samples of the original that a take may have
        // written while the replacement was made; the audio thread copies them when it puts the
        // replacement in place.
        std::shared_ptr<Layer> layer;
        int windowStart = 0;
        int windowEnd = 0;
    };

    // A gain rewrite or loop change (none), a finished layer cut back to its loop, or the layers
    // of a take that runs long grown ahead of its write position.
    enum class Reshape
    {
        none,
        trim,
        growth
    };

    enum Outcome
    {
        pending,
        applied,
        refused
    };

    std::vector<Swap> swaps;
    Reshape reshape = Reshape::none;
    // Growth only: the recording track, an identity never followed until found among the tracks.
    const Track* growingTrack = nullptr;
    // Trim only: the loop's length when the cut was asked for.
    int trimmedLoopLength = 0;

    // Loop changes only: the loop, identified but never followed until found among the tracks.
    const Loop* loop = nullptr;
    // The count of queued gain jobs read before the copies were made.
    std::uint64_t gainJobsQueuedAtCopy = 0;
    // An internal bounce: once the swaps are in place, the layers above the first leave the list.
    // It needs the list as it was copied: this many layers, this current layer.
    bool keepOnlyFirstLayer = false;
    // The oldest layers merged: the first swap puts their sum into layer 0, the others name
    // layers 1 and up, which then leave the list; the layers above move down.
    bool mergeOldestLayers = false;
    int expectedLayers = 0;
    int expectedCurrentLayer = 0;

    // Written by the audio thread before it hands the record back.
    std::atomic<int> outcome { pending };

    bool isLoopChange() const { return loop != nullptr && reshape == Reshape::none; }
    bool isReshape() const { return reshape != Reshape::none; }
};
