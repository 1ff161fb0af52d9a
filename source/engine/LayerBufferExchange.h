#pragma once

#include "core/AllocatorRings.h"
#include "core/GainModifier.h"
#include "tracks/Track.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// How layer audio is changed off the audio thread without the audio thread ever reading a buffer
// that is being rewritten or reallocated.
//
// - Whole-buffer rewrites are made by the allocator thread on a new buffer and offered as a
//   PreparedLayerBuffer; at the start of the next block the audio thread swaps it in and hands
//   the record back so the original is released on the allocator thread. A gain over a whole
//   layer goes into every listed layer that still holds the original; a loop change
//   (quantisation, internal bounce) goes into its loop whole, or is refused (see the record); a
//   cut or growth of layers is checked against the layers and their take (LayerReshaping).
// - Short gain jobs (at most a block long) go back to the audio thread, which applies them in
//   place at the start of a block: no copy of a long layer for a few hundred samples.
// - Jobs that change nothing (a gain of 1) are dropped.
//
// The audio thread is the only thread that replaces a listed layer's `buffer` pointer; other
// threads work on the buffer reference a job or record carries, or read it through
// Layer::bufferCopy.
class LayerBufferExchange
{
public:
    // Allocator thread: takes the queued gain jobs and sends each on its way (above); releases
    // what the audio thread handed back. A job waits in the pending ring while the ring it would
    // go to is full.
    static void runQueuedGainJobs (AllocatorRings& rings, int shortJobSamples);

    // Allocator thread: offers a change of one loop (a record with `loop` set). Returns false,
    // keeping nothing, when the ring is full (try again on a later pass). The audio thread sets
    // the record's outcome once it has put the change in place or refused it.
    static bool offerLoopChange (AllocatorRings& rings, std::shared_ptr<PreparedLayerBuffer> record);

    // Allocator thread: sends a cut or a growth of layers (LayerReshaping); the caller found room
    // in the ring.
    static void offerReshape (AllocatorRings& rings, std::shared_ptr<PreparedLayerBuffer> record);

    // Allocator thread: releases the records and jobs the audio thread handed back.
    static void releaseHandedBack (AllocatorRings& rings);

    // Audio thread, at the start of a block, with the lock of `tracks` held: swaps in the prepared
    // buffers, applies the short gain jobs, asks for finished layers to be cut back to their
    // loop plus `blockSize` (none while it is 0), then fills the active track's loop snapshot
    // when the allocator thread asks for one. Never allocates and never frees.
    static void applyAtBlockStart (AllocatorRings& rings, const juce::OwnedArray<Track, juce::CriticalSection>& tracks,
                                   Track* activeTrack, int blockSize);

    // Audio thread, with the lock of `tracks` held: the loop among the tracks' loops and the
    // track that owns it; nullptr when it is gone.
    static Loop* findLoop (const Loop* wanted, const juce::OwnedArray<Track, juce::CriticalSection>& tracks, Track*& owner);

private:
    static bool changesNothing (const GainModifier& job);
    static bool isShort (const GainModifier& job, int shortJobSamples);
    template <typename Ring, typename Item>
    static void sendOut (AllocatorRings& rings, Ring& ring, Item item);
    static std::shared_ptr<PreparedLayerBuffer> makeRewrittenCopy (const GainModifier& job);
    static bool swapIntoLayers (const PreparedLayerBuffer& record, const juce::OwnedArray<Track, juce::CriticalSection>& tracks);
    static void swapIntoLoop (const PreparedLayerBuffer& record, std::vector<std::shared_ptr<Layer>>& layers);
    static bool applyLoopChange (const PreparedLayerBuffer& record, AllocatorRings& rings,
                                 const juce::OwnedArray<Track, juce::CriticalSection>& tracks);
    static bool loopStillAsCopied (const PreparedLayerBuffer& record, const AllocatorRings& rings, const Track& owner,
                                   const Loop& loop);
    static void keepOnlyFirstLayer (Loop& loop);
    static bool mergeOldestLayers (const PreparedLayerBuffer& record, AllocatorRings& rings, Track& owner, Loop& loop);
};
