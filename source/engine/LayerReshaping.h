#pragma once

#include "core/AllocatorRings.h"
#include "core/KavrelContext.h"
#include "core/PreparedLayerBuffer.h"
#include "tracks/Track.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

// Layers hold what was recorded, not the longest take.
//
// - Every finished layer of every track is cut back to its loop length plus one block: the audio
//   thread asks for it once per buffer (the active track at each block start, one other track
//   per block in turn), the allocator thread makes the shorter copy, and the audio thread puts it
//   in place at a block start, or refuses it when the layer changed meanwhile (it is then asked
//   for again).
// - A take that runs long has its layer grown ahead of the write position: once it is within
//   growthHeadroomSeconds of the layer's end (or, in a mode that wraps at the loop end, when the
//   layer is shorter than the loop), the audio thread offers the layer through the track's
//   LayerGrowth; the allocator thread copies everything the take will not write meanwhile into a
//   longer buffer, and the audio thread copies the short window it may have written since and
//   puts the buffer in place. In "Repeat" the layers below the take grow with it, so the take's
//   end can repeat them over the new length.
//
// The allocator thread only copies while nothing it sent earlier is still on its way and no gain
// job waits, so no job writes into a buffer while it is copied; a job queued afterwards makes the
// audio thread refuse the copy.
class LayerReshaping
{
public:
    // How far ahead of the write position a layer must reach.
    static constexpr double growthHeadroomSeconds = 2.0;

    // Audio thread, at a block start, with the lock of `tracks` held.
    static void askForTrims (AllocatorRings& rings, const juce::OwnedArray<Track, juce::CriticalSection>& tracks,
                             Track* activeTrack, int blockSize);
    // Audio thread, after a block of the active track's take was recorded.
    static void askForGrowth (Track& track, const KavrelContext& ctx);

    // Allocator thread: the grown buffers of an offered growth, sent to the audio thread.
    static void prepareGrowth (Track& track, AllocatorRings& rings);
    // Allocator thread: the shorter copies of the layers asked for.
    static void prepareTrims (AllocatorRings& rings);

    // Audio thread, at a block start: puts a reshape in place; false when it is refused.
    static bool apply (const PreparedLayerBuffer& record, AllocatorRings& rings,
                       const juce::OwnedArray<Track, juce::CriticalSection>& tracks);

private:
    static bool askForTrimsOf (AllocatorRings& rings, Track& track, int blockSize);
    static bool nothingInFlight (const AllocatorRings& rings);
    static bool applyTrim (const PreparedLayerBuffer& record, AllocatorRings& rings,
                           const juce::OwnedArray<Track, juce::CriticalSection>& tracks);
    static bool applyGrowth (const PreparedLayerBuffer& record, const AllocatorRings& rings,
                             const juce::OwnedArray<Track, juce::CriticalSection>& tracks);
    static bool takeRecordsInto (const Track& track, const Loop* loop);
    static void copyRange (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& to, int start, int end);
};
