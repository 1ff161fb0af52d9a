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

bool LoopSnapshot::beginReading()
{
    reading.store (true);

    if (! readersHeldOff.load())
        return true;

    reading.store (false);
    return false;
}

bool LoopSnapshot::holdReadersOff()
{
    readersHeldOff.store (true);

    if (! reading.load())
        return true;

    readersHeldOff.store (false);
    return false;
}

void LoopSnapshot::emptySlots()
{
    for (int i = 0; i < numCopiedLayers(); ++i)
    {
        layers[(size_t) i].reset();
        buffers[(size_t) i].reset();
    }

    loop = nullptr;
    numLayers = 0;
}
