/*
 * Passes a copy of a track's current loop from the audio thread to the allocator thread. request
 * empties the slots and sets the state to requested, publishIfRequested fills them and marks them
 * ready, and release empties them again. Separately, two flags keep a reader and a writer of the
 * layers' audio from working at once.
 */
#include "tracks/LoopSnapshot.h"

#include "tracks/Track.h"

void LoopSnapshot::request()
{
    if (state.load (std::memory_order_acquire) == requested)
        return;

    emptySlots();
    state.store (requested, std::memory_order_release);
}

bool LoopSnapshot::isReady() const
{
    return state.load (std::memory_order_acquire) == ready;
}

void LoopSnapshot::release()
{
    // A pending request stands: the audio thread may be filling the slots now, so they must not be
    // touched.
    if (state.load (std::memory_order_acquire) == requested)
        return;

    emptySlots();
    state.store (idle, std::memory_order_release);
}

void LoopSnapshot::publishIfRequested (const Track& track)
{
    if (state.load (std::memory_order_acquire) != requested)
        return;

    loop = track.currentLoop;
    loopLength = track.loopLength != nullptr ? *track.loopLength : 0;
    currentLayer = track.currentLayerIndex != nullptr ? *track.currentLayerIndex : -1;
    recording = track.isRecording.load() || track.recordingJustStarted.load();
    playing = track.isPlaying.load();
    // The full count is kept although the copy stops at maxLayers: with 300 layers, 256 are copied
    // and holdsEveryLayer answers false.
    numLayers = track.layers != nullptr ? (int) track.layers->size() : 0;

    for (int i = 0; i < numCopiedLayers(); ++i)
    {
        const auto& layer = (*track.layers)[(size_t) i];
        layers[(size_t) i] = layer;
        buffers[(size_t) i] = layer != nullptr ? layer->buffer : nullptr;
        complete[(size_t) i] = layer != nullptr && layer->complete.load();
    }

    state.store (ready, std::memory_order_release);
}

namespace
{
    // One side of the handshake: raises its own flag before it looks at the other's, so the two
    // sides never both go on; lowers it again when the other side is already on.
    bool raiseUnlessOtherIsUp (std::atomic<bool>& own, const std::atomic<bool>& other)
    {
        // Store and load use the default sequentially consistent order; with a weaker one both
        // sides could read false and go on. If both raise at once, both may back off.
        own.store (true);

        if (! other.load())
            return true;

        own.store (false);
        return false;
    }
}

bool LoopSnapshot::beginReading() { return raiseUnlessOtherIsUp (reading, readersHeldOff); }

bool LoopSnapshot::holdReadersOff() { return raiseUnlessOtherIsUp (readersHeldOff, reading); }

void LoopSnapshot::emptySlots()
{
    for (int i = 0; i < numCopiedLayers(); ++i)
    {
        layers[(size_t) i].reset();
        buffers[(size_t) i].reset();
    }

    loop = nullptr;
    // Reset last, because numCopiedLayers derives the loop bound above from it.
    numLayers = 0;
}
