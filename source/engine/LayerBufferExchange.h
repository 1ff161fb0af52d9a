#pragma once

#include "engine/AllocatorRings.h"
#include "tracks/GainModifier.h"
#include "tracks/Track.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// How layer audio is changed off the audio thread without the audio thread ever reading a buffer
// that is being rewritten or reallocated.
//
// - Whole-buffer rewrites (a gain over a whole layer, a resize, a quantisation) are made by the
//   allocator thread on a new buffer and offered as a PreparedLayerBuffer; at the start of the
//   next block the audio thread swaps it into every listed layer that still holds the original,
//   and hands the record back so the original is released on the allocator thread.
// - Short gain jobs (the fades at a loop end or a take's end, at most a block long) go back to
//   the audio thread, which applies them in place at the start of a block: no copy of a 120 s
//   layer for a few hundred samples.
// - Jobs that change nothing (a gain of 1) are dropped.
//
// The audio thread is the only thread that touches a listed layer's `buffer` pointer; other
// threads work on the buffer reference a job or record carries.
class LayerBufferExchange
{
public:
    // Allocator thread: takes the queued gain jobs and sends each on its way (above); releases
    // what the audio thread handed back. A job waits in the pending ring while the ring it would
    // go to is full.
    static void runQueuedGainJobs (AllocatorRings& rings, int shortJobSamples);

    // Allocator thread: offers a rewritten copy of a layer buffer. Returns false, keeping
    // nothing, when the ring is full (try again on a later pass).
    static bool offerReplacement (AllocatorRings& rings,
                                  std::shared_ptr<juce::AudioBuffer<float>> original,
                                  std::shared_ptr<juce::AudioBuffer<float>> replacement);

    // Allocator thread: releases the records and jobs the audio thread handed back.
    static void releaseHandedBack (AllocatorRings& rings);

    // Audio thread, at the start of a block, with the lock of `tracks` held: swaps in the prepared
    // buffers and applies the short gain jobs. Never allocates and never frees.
    static void applyAtBlockStart (AllocatorRings& rings, const juce::OwnedArray<Track, juce::CriticalSection>& tracks);

private:
    static bool changesNothing (const GainModifier& job);
    static bool isShort (const GainModifier& job, int shortJobSamples);
    static std::shared_ptr<PreparedLayerBuffer> makeRewrittenCopy (const GainModifier& job);
    static void swapIntoLayers (const PreparedLayerBuffer& record, const juce::OwnedArray<Track, juce::CriticalSection>& tracks);
};
