#pragma once

#include "AllocatorThreadWakeup.h"
#include "RenderPassGate.h"
#include "SpscRing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Layer;
class Loop;
class MidiLayer;
class MeasureBuffer;
class GainModifier;
struct PreparedLayerBuffer;

struct WaveformRecord
{
    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    int loopLength = 0;
    int layerNumber = 0;
};

// A finished layer that holds more than its loop: the audio thread asks for it to be cut to
// `length` samples (see LayerReshaping).
struct LayerTrimRequest
{
    std::shared_ptr<Layer> layer;
    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    const Loop* loop = nullptr;
    int loopLength = 0;
    int length = 0;
};

// The rings between the audio thread (and the message thread's "No Sync" takes) and the
// allocator thread. Each ring has one producer and one consumer at any moment. The members that
// make, destroy or move whole loops are defined with the tracks, which know a loop's complete type.
class AllocatorRings
{
public:
    AllocatorRings();
    ~AllocatorRings();

    SpscRing<std::shared_ptr<WaveformRecord>, 201> freeWaveformRecords;
    SpscRing<std::shared_ptr<WaveformRecord>, 201> pendingWaveformRecords;
    SpscRing<std::string*, 10001> pendingLogLines;
    SpscRing<std::string*, 10001> freeLogStrings;
    SpscRing<std::shared_ptr<MeasureBuffer>, 51> freeMeterJobs;
    SpscRing<std::shared_ptr<MeasureBuffer>, 51> pendingMeterJobs;
    SpscRing<std::shared_ptr<GainModifier>, 201> freeGainJobs;
    SpscRing<std::shared_ptr<GainModifier>, 201> pendingGainJobs;
    SpscRing<std::shared_ptr<Layer>, 4> spareLayers;
    // Empty MIDI layers made in advance, so a MIDI take starts without allocating.
    SpscRing<std::shared_ptr<MidiLayer>, 4> spareMidiLayers;
    // Empty loops made in advance, for a new loop asked for off the message thread (a host's
    // change inside its audio callback).
    SpscRing<std::unique_ptr<Loop>, 4> spareLoops;
    // Layer audio is only ever changed where the audio thread cannot be reading it: whole-buffer
    // rewrites (gain over a buffer, a cut or growth, quantisation) are made on a copy that the audio thread
    // swaps in at the start of a block, and short gain jobs (fades) come back to the audio thread,
    // which applies them in place at the start of a block. See LayerBufferExchange.
    SpscRing<std::shared_ptr<PreparedLayerBuffer>, 201> preparedLayerBuffers;
    SpscRing<std::shared_ptr<PreparedLayerBuffer>, 201> swappedLayerBuffers;
    SpscRing<std::shared_ptr<GainModifier>, 201> dueGainJobs;
    SpscRing<std::shared_ptr<GainModifier>, 201> appliedGainJobs;
    // Finished layers of every track to cut back to their loop (audio thread to allocator thread).
    SpscRing<LayerTrimRequest, 257> layerTrimRequests;
    // Audio thread only: the track other than the active one whose layers it looks at next.
    int nextTrackToTrim = 0;
    // Audio thread: frames a block may still copy into cut layers (a cut is copied at its swap,
    // so no take can be writing the layer meanwhile); the longest layer that is cut at all.
    int trimCopyBudget = 0;
    static constexpr int trimCopyBlocks = 192;
    static constexpr int longestTrimmedLayerBlocks = 2880;
    // The active track's loop length, published by the audio thread at each block start: spare
    // layers are made long enough for it.
    std::atomic<int> activeLoopLength { 0 };
    // Gain jobs queued so far, counted by queueGainJob after the job is in the ring: a copy of a
    // loop made after this was read misses no job queued before it, and a changed count tells
    // the audio thread that the copy may have missed one.
    std::atomic<std::uint64_t> gainJobsQueued { 0 };
    // Records and short jobs the allocator thread has sent and not yet taken back: while any is
    // out, the audio thread may still be putting one in place.
    std::atomic<int> layerBuffersInFlight { 0 };
    // References to layers and loops that the engine lets go of on the audio thread; the
    // allocator thread releases them, so a 40 MB layer is never freed there. Several threads
    // retire (the audio thread, and the message thread for direct calls), one at a time.
    SpscRing<std::shared_ptr<Layer>, 1024> retiredLayers;
    SpscRing<std::unique_ptr<Loop>, 64> retiredLoops;

    // Signalled wherever work for the allocator thread appears (a spare taken, something retired
    // or handed back, a snapshot filled, a request or job waiting); it also runs a slower
    // housekeeping pass without one.
    AllocatorThreadWakeup wakeup;

    // Set when the spare layers no longer fit the audio configuration: by prepareToPlay on a
    // change of channels or block size, and by the allocator thread itself when the shape of its
    // spares (channels x maxRecordSamples) differs from the configuration. While it is set the
    // allocator thread owns spareLayers and takers treat the ring as empty (takeSpareLayer).
    std::atomic<bool> renewSpares { false };

    // Set by a taker for the short time it is inside takeSpareLayer.
    std::atomic<bool> spareTakerBusy { false };

    // The only way to take a spare layer (Loop::AddLayer, one taker at a time). Returns false,
    // leaving the layer unchanged, when the ring is empty or a renewal is pending. Real-time safe.
    bool takeSpareLayer (std::shared_ptr<Layer>& layer)
    {
        // Sequentially consistent on both sides: either this taker sees the renewal flag, or
        // discardSparesForRenewal sees the taker busy and waits for a later pass.
        spareTakerBusy.store (true);
        const bool taken = ! renewSpares.load() && spareLayers.tryPop (layer);
        spareTakerBusy.store (false, std::memory_order_release);
        return signalIf (taken);
    }

    // Any thread: a taker would find a spare now.
    bool hasSpareLayer() const { return ! renewSpares.load() && ! spareLayers.isEmpty(); }

    // Allocator thread, while renewSpares is set: releases every spare layer and clears the flag.
    // Returns false and changes nothing while a taker is inside takeSpareLayer.
    bool discardSparesForRenewal()
    {
        if (spareTakerBusy.load())
            return false;

        std::shared_ptr<Layer> layer;
        while (spareLayers.tryPop (layer))
            layer.reset();

        renewSpares.store (false);
        return true;
    }

    // The only way to take a spare MIDI layer: the audio thread and the message thread (a
    // strip's direct call) both start MIDI takes, one at a time. Real-time safe.
    bool takeSpareMidiLayer (std::shared_ptr<MidiLayer>& layer)
    {
        const juce::SpinLock::ScopedLockType lock (spareMidiTakerLock);
        return signalIf (spareMidiLayers.tryPop (layer));
    }

    // The only way to take a spare loop; a taker that finds another one inside, or the ring
    // empty, goes without. Real-time safe.
    bool takeSpareLoop (std::unique_ptr<Loop>& loop);

    // Moves the reference into retiredLayers. With the ring full it returns false and leaves
    // the reference where it is. Real-time safe.
    bool retireLayer (std::shared_ptr<Layer>& layer)
    {
        const juce::SpinLock::ScopedLockType lock (retireProducerLock);
        return signalIf (retiredLayers.tryPush (std::move (layer)));
    }

    // Moves the references from `first` to the end of the list into retiredLayers, all of them
    // or, when the ring has no room for all, none. Real-time safe.
    bool retireLayersFrom (std::vector<std::shared_ptr<Layer>>& list, size_t first)
    {
        const juce::SpinLock::ScopedLockType lock (retireProducerLock);

        if (first >= list.size() || retiredLayers.capacity() - retiredLayers.size() < list.size() - first)
            return first >= list.size();

        for (auto i = first; i < list.size(); ++i)
            retiredLayers.tryPush (std::move (list[i]));

        return signalIf (true);
    }

    // The same for a loop taken out of its track, with the layers it still holds.
    bool retireLoop (std::unique_ptr<Loop>& loop);

    // Allocator thread: releases everything retired so far. A retired loop waits until the
    // window let go of it; then only a render pass already under way can still draw it.
    void releaseRetired (const RenderPassGate& renderPasses = RenderPassGate());

private:
    bool signalIf (bool done) noexcept
    {
        if (done)
            wakeup.signal();

        return done;
    }

    template <typename Ring>
    static void deleteStrings (Ring& ring)
    {
        std::string* line = nullptr;
        while (ring.tryPop (line))
            delete line;
    }

    // The allocator thread's own: retired loops the window may still point to.
    std::vector<std::unique_ptr<Loop>> loopsTheWindowMayHold;

    juce::SpinLock retireProducerLock;
    juce::SpinLock spareMidiTakerLock;
    juce::SpinLock spareLoopTakerLock;

    JUCE_DECLARE_NON_COPYABLE (AllocatorRings)
};
