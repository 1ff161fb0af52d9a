#pragma once

#include "tracks/Layer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

class Loop;
class Track;

// A consistent copy of a track's current loop, made by the audio thread for the allocator thread.
// The audio thread changes the loop's layer list, length and current layer as plain values, so
// the allocator thread reads none of them itself: it asks for a copy, the audio thread fills it
// between two blocks, and the allocator thread works on the copy and lets it go.
//
// The slots change hands through `state`: the allocator thread owns them while it is idle or
// ready, the audio thread while it is requested. The audio thread only fills slots that the
// allocator thread has emptied, so it never drops a reference.
class LoopSnapshot
{
public:
    static constexpr int maxLayers = 256;

    // Allocator thread: lets the previous copy go and asks for a fresh one.
    void request();
    // Allocator thread: a copy asked for has been filled.
    bool isReady() const;
    // Allocator thread: lets the copy go; nothing is asked for until the next request.
    void release();

    // Audio thread, between two blocks: fills the copy when one is asked for. Real-time safe.
    void publishIfRequested (const Track& track);

    // Allocator thread, while ready: the layers' audio may be read until endReading. False when
    // the audio thread writes a listed layer in place: try again on a later pass.
    bool beginReading();
    void endReading() { reading.store (false); }
    // Audio thread: keeps the allocator thread off the layers' audio until letReadersIn. False,
    // keeping nothing, while the allocator thread reads it.
    bool holdReadersOff();
    void letReadersIn() { readersHeldOff.store (false); }

    // Valid while ready. The loop is an identity only, never followed.
    const Loop* loop = nullptr;
    int loopLength = 0;
    int currentLayer = -1;
    // Layers in the list; only the first maxLayers are copied.
    int numLayers = 0;
    bool recording = false;
    bool playing = false;
    std::array<std::shared_ptr<Layer>, maxLayers> layers;
    // Each layer's buffer at the time of the copy.
    std::array<std::shared_ptr<juce::AudioBuffer<float>>, maxLayers> buffers;
    std::array<bool, maxLayers> complete {};

    bool holdsEveryLayer() const { return numLayers <= maxLayers; }
    int numCopiedLayers() const { return juce::jmin (numLayers, maxLayers); }

private:
    enum State
    {
        idle,
        requested,
        ready
    };

    void emptySlots();

    std::atomic<int> state { idle };
    // Each side raises its own flag before it looks at the other's, so they never both go on.
    std::atomic<bool> reading { false };
    std::atomic<bool> readersHeldOff { false };
};
