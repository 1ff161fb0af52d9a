#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class Layer;

// The hand-over of a take that runs long, from the audio thread to the allocator thread: the
// layers that must grow before the write position reaches their end, with their buffers and the
// longer length wanted. The allocator thread makes the longer buffers and sends them back as a
// PreparedLayerBuffer; the audio thread puts them in place at a block start.
//
// The slot changes hands through `state`: the audio thread fills it while idle and offers it;
// the allocator thread empties it and marks it sent; the audio thread makes it idle again once
// the grown buffers came back (put in place or refused). One growth is out at a time.
class LayerGrowth
{
public:
    static constexpr int maxLayers = 16;

    LayerGrowth();

    // Audio thread: true while a new growth may be offered.
    bool isIdle() const { return state.load (std::memory_order_acquire) == idle; }
    // Audio thread, while idle: empties the slot for filling.
    void beginOffer();
    // Audio thread, after beginOffer: one layer to grow. The take writes nothing outside
    // [windowStart, windowEnd) of it while the growth is on its way. False when the slot is full.
    bool add (const std::shared_ptr<Layer>& layer, int windowStart, int windowEnd);
    // Audio thread: hands the filled slot over; wakes nobody itself. Nothing is offered without layers.
    void offer (int length, std::uint64_t gainJobsQueued);
    // Audio thread, once the grown buffers came back.
    void settle() { state.store (idle, std::memory_order_release); }

    // Allocator thread.
    bool isOffered() const { return state.load (std::memory_order_acquire) == offered; }
    // Allocator thread, while offered: lets the references go and marks the slot sent.
    void markSent();

    // Valid while offered. Each holds maxLayers entries from construction on.
    int numLayers = 0;
    int wantedLength = 0;
    std::uint64_t gainJobsQueuedAtOffer = 0;
    std::vector<std::shared_ptr<Layer>> layers;
    // Each layer's buffer when offered: the allocator thread never reads a layer's own pointer.
    std::vector<std::shared_ptr<juce::AudioBuffer<float>>> buffers;
    std::vector<int> windowStarts;
    std::vector<int> windowEnds;

private:
    enum State
    {
        idle,
        offered,
        sent
    };

    void emptySlots();

    std::atomic<int> state { idle };
};
