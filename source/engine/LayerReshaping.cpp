#include "engine/LayerReshaping.h"

#include "engine/LayerBufferExchange.h"

#include <new>

namespace LayerReshapingLimits
{
    // Cuts made in one allocator pass: each is a copy of one loop's length.
    constexpr int trimsPerPass = 64;
}

//==============================================================================
void LayerReshaping::askForTrims (AllocatorRings& rings, const juce::OwnedArray<Track, juce::CriticalSection>& tracks,
                                  Track* activeTrack, int blockSize)
{
    if (blockSize <= 0)
        return;

    if (activeTrack != nullptr && ! askForTrimsOf (rings, *activeTrack, blockSize))
        return;

    if (tracks.isEmpty())
        return;

    // A track that was active when its take ended was looked at then; the others in turn, in
    // case a layer was finished while the ring was full.
    rings.nextTrackToTrim = (rings.nextTrackToTrim + 1) % tracks.size();

    if (auto* other = tracks[rings.nextTrackToTrim]; other != nullptr && other != activeTrack)
        askForTrimsOf (rings, *other, blockSize);
}

// False when the ring is full: the rest waits for a later block.
bool LayerReshaping::askForTrimsOf (AllocatorRings& rings, Track& track, int blockSize)
{
    for (int i = 0; i < track.loops.size(); ++i)
    {
        const auto* loop = track.loops[i];

        if (loop == nullptr || loop->layers == nullptr || loop->length <= 0 || takeRecordsInto (track, loop))
            continue;

        const auto length = loop->length + blockSize;

        if (length > AllocatorRings::longestTrimmedLayerBlocks * juce::jmax (1, blockSize))
            continue;

        for (const auto& layer : *loop->layers)
        {
            if (layer == nullptr || layer->buffer == nullptr || ! layer->complete.load()
                || layer->trimAskedFor == layer->buffer.get() || layer->buffer->getNumSamples() <= length)
                continue;

            if (! rings.layerTrimRequests.tryPush ({ layer, layer->buffer, loop, loop->length, length }))
                return false;

            layer->trimAskedFor = layer->buffer.get();
            rings.wakeup.signal();
        }
    }

    return true;
}

bool LayerReshaping::takeRecordsInto (const Track& track, const Loop* loop)
{
    return loop == track.currentLoop
           && (track.isRecording.load() || track.recordingJustStarted.load() || track.recordStopPending.load());
}

//==============================================================================
// "Punch" writes into layers that hold the loop already; every other take grows the layer it
// writes before it gets there.
void LayerReshaping::askForGrowth (Track& track, const KavrelContext& ctx)
{
    if (! track.isRecording.load() || ! track.layerGrowth.isIdle() || track.currentLoop == nullptr || track.layers == nullptr)
        return;

    const auto& recording = track.currentLoop->recordingLayer;
    const auto mode = track.getRecordMode();

    if (recording == nullptr || recording->buffer == nullptr || mode == RecordMode::punch)
        return;

    const auto block = juce::jmax (1, ctx.blockSize.load());
    const auto longest = juce::jmax (0, ctx.maxRecordSamples.load()) + block;
    const auto headroom = juce::jmax (4 * block, (int) (growthHeadroomSeconds * ctx.sampleRate.load()));
    const auto loopLength = *track.loopLength;
    const auto position = track.recordPosition;
    const auto wraps = (mode == RecordMode::overdub || mode == RecordMode::fixed) && loopLength > 0;
    const auto needed = juce::jmin (longest, wraps ? loopLength + block : position + headroom);
    const auto length = recording->buffer->getNumSamples();
    const auto wanted = wraps ? needed : juce::jmin (longest, juce::jmax (needed + headroom, 2 * length));
    // "Repeat": the take's end repeats the layers below it over the take's length.
    const auto repeatsBelow = mode == RecordMode::repeat && loopLength > 0 && position + headroom > loopLength;
    const auto& list = *track.layers;
    const auto below = repeatsBelow ? juce::jmin (*track.currentLayerIndex, (int) list.size()) : 0;
    const auto isShort = [needed] (const std::shared_ptr<Layer>& layer) {
        return layer != nullptr && layer->buffer != nullptr && layer->buffer->getNumSamples() < needed;
    };

    auto anyBelowShort = false;

    for (int i = 0; i < below; ++i)
        anyBelowShort = anyBelowShort || (list[(size_t) i] != recording && isShort (list[(size_t) i]));

    if (! isShort (recording) && ! anyBelowShort)
        return;

    auto& growth = track.layerGrowth;
    growth.beginOffer();

    if (isShort (recording))
    {
        // Behind the window nothing is written again (a fade-out may reach back into it). From
        // there to the layer's end the audio thread may write while the copy is made, so the
        // allocator leaves that part alone and the audio thread copies it at the swap.
        growth.add (recording, position - ctx.fadeLength.load() - block, length);
    }

    for (int i = 0; i < below; ++i)
        if (list[(size_t) i] != recording && isShort (list[(size_t) i]))
            growth.add (list[(size_t) i], 0, 0);

    growth.offer (wanted, ctx.rings->gainJobsQueued.load());
    ctx.rings->wakeup.signal();
}

//==============================================================================
bool LayerReshaping::nothingInFlight (const AllocatorRings& rings)
{
    return rings.pendingGainJobs.isEmpty() && rings.layerBuffersInFlight.load() == 0;
}

void LayerReshaping::prepareGrowth (Track& track, AllocatorRings& rings)
{
    auto& growth = track.layerGrowth;

    if (! growth.isOffered() || ! nothingInFlight (rings) || rings.preparedLayerBuffers.isFull())
        return;

    auto record = std::make_shared<PreparedLayerBuffer>();
    record->reshape = PreparedLayerBuffer::Reshape::growth;
    record->growingTrack = &track;
    record->gainJobsQueuedAtCopy = growth.gainJobsQueuedAtOffer;

    try
    {
        for (int i = 0; i < growth.numLayers; ++i)
        {
            const auto& original = growth.buffers[(size_t) i];
            const auto length = original->getNumSamples();

            if (growth.wantedLength <= length)
                continue;

            auto grown = std::make_shared<juce::AudioBuffer<float>> (original->getNumChannels(), growth.wantedLength);
            grown->clear();
            copyRange (*original, *grown, 0, growth.windowStarts[(size_t) i]);
            copyRange (*original, *grown, growth.windowEnds[(size_t) i], length);
            record->swaps.push_back ({ original, std::move (grown), -1, growth.layers[(size_t) i],
                                       growth.windowStarts[(size_t) i], growth.windowEnds[(size_t) i] });
        }
    }
    catch (const std::bad_alloc&)
    {
        // No memory now: the growth stays offered for the next pass.
        return;
    }

    // Marked before it is sent: the audio thread settles the slot once the record comes back.
    growth.markSent();
    LayerBufferExchange::offerReshape (rings, std::move (record));
}

void LayerReshaping::prepareTrims (AllocatorRings& rings)
{
    // Read before the test: a job queued after it makes the audio thread refuse the copies.
    const auto gainJobsSeen = rings.gainJobsQueued.load();

    if (! nothingInFlight (rings))
        return;

    LayerTrimRequest request;

    for (int made = 0; made < LayerReshapingLimits::trimsPerPass && ! rings.preparedLayerBuffers.isFull()
                       && rings.layerTrimRequests.tryPop (request);
         ++made)
    {
        auto record = std::make_shared<PreparedLayerBuffer>();
        record->reshape = PreparedLayerBuffer::Reshape::trim;
        record->loop = request.loop;
        record->trimmedLoopLength = request.loopLength;
        record->gainJobsQueuedAtCopy = gainJobsSeen;

        try
        {
            auto cut = std::make_shared<juce::AudioBuffer<float>> (request.buffer->getNumChannels(), request.length);
            cut->clear();
            record->swaps.push_back ({ request.buffer, std::move (cut), -1, request.layer, 0, 0 });
        }
        catch (const std::bad_alloc&)
        {
            // The layer keeps its buffer; the record without a replacement has it asked for again.
            record->swaps.push_back ({ request.buffer, nullptr, -1, request.layer, 0, 0 });
        }

        LayerBufferExchange::offerReshape (rings, std::move (record));
        request = {};
    }
}

// The original's own clear mark is not read: the audio thread may be writing it.
void LayerReshaping::copyRange (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& to, int start, int end)
{
    const auto first = juce::jmax (0, start);
    const auto last = juce::jmin (end, from.getNumSamples(), to.getNumSamples());

    if (last <= first)
        return;

    for (int channel = 0; channel < juce::jmin (from.getNumChannels(), to.getNumChannels()); ++channel)
        juce::FloatVectorOperations::copy (to.getWritePointer (channel, first), from.getReadPointer (channel, first), last - first);
}

//==============================================================================
bool LayerReshaping::apply (const PreparedLayerBuffer& record, AllocatorRings& rings,
                            const juce::OwnedArray<Track, juce::CriticalSection>& tracks)
{
    if (record.reshape == PreparedLayerBuffer::Reshape::growth)
        return applyGrowth (record, rings, tracks);

    return applyTrim (record, rings, tracks);
}

// Refused when the loop or the layer changed since the cut was asked for, or a take writes the
// loop: the layer is then asked for again.
bool LayerReshaping::applyTrim (const PreparedLayerBuffer& record, AllocatorRings& rings,
                                const juce::OwnedArray<Track, juce::CriticalSection>& tracks)
{
    if (record.swaps.empty())
        return false;

    const auto& swap = record.swaps.front();
    Track* owner = nullptr;
    const auto* loop = LayerBufferExchange::findLoop (record.loop, tracks, owner);

    const auto fits = swap.replacement != nullptr && loop != nullptr && loop->length == record.trimmedLoopLength
                      && ! takeRecordsInto (*owner, loop)
                      && swap.layer->buffer == swap.original && rings.gainJobsQueued.load() == record.gainJobsQueuedAtCopy
                      && rings.trimCopyBudget > 0;

    if (! fits)
    {
        swap.layer->trimAskedFor = nullptr;
        return false;
    }

    // Copied here, where no take writes the layer; the allocator thread only made the room.
    copyRange (*swap.original, *swap.replacement, 0, swap.replacement->getNumSamples());
    rings.trimCopyBudget -= swap.replacement->getNumSamples();
    swap.layer->setBuffer (swap.replacement);
    return true;
}

// Put in place while the take still writes the layer it grew and has not passed the window;
// the window is copied here, where nothing else writes it.
bool LayerReshaping::applyGrowth (const PreparedLayerBuffer& record, const AllocatorRings& rings,
                                  const juce::OwnedArray<Track, juce::CriticalSection>& tracks)
{
    const auto ownerIndex = tracks.indexOf (record.growingTrack);

    if (ownerIndex < 0)
        return false;

    auto* owner = tracks.getUnchecked (ownerIndex);

    auto fits = owner->isRecording.load() && rings.gainJobsQueued.load() == record.gainJobsQueuedAtCopy;

    for (const auto& swap : record.swaps)
    {
        fits = fits && swap.layer->buffer == swap.original;

        if (swap.windowStart < swap.windowEnd)
            fits = fits && owner->currentLoop->recordingLayer == swap.layer && owner->recordPosition <= swap.windowEnd;
    }

    if (fits)
    {
        for (const auto& swap : record.swaps)
        {
            copyRange (*swap.original, *swap.replacement, swap.windowStart, swap.windowEnd);
            swap.layer->setBuffer (swap.replacement);
        }
    }

    owner->layerGrowth.settle();
    return fits && ! record.swaps.empty();
}
