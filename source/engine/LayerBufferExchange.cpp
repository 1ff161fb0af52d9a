/*
 * Carries changed layer audio between the allocator thread, which makes and releases buffers, and
 * the audio thread, which puts them in place. A gain job leaves the pending ring either for the
 * due ring, to be applied in place, or as a rewritten copy in the prepared ring, which loop
 * changes and reshapes share. At the start of a block the audio thread empties both, marks each
 * record applied or refused and hands everything back through two return rings. The shared
 * in-flight count covers an item from before it is sent until the allocator thread lets it go.
 */
#include "engine/LayerBufferExchange.h"

#include "engine/AllocatorThread.h"
#include "engine/LayerReshaping.h"

void LayerBufferExchange::runQueuedGainJobs (AllocatorRings& rings, int shortJobSamples)
{
    // Emptying the return rings first lets the audio thread go on: it takes no prepared record or
    // due job while the matching return ring is full.
    releaseHandedBack (rings);

    // Which ring a job needs is known only once it is popped, so both must have room beforehand.
    while (! rings.dueGainJobs.isFull() && ! rings.preparedLayerBuffers.isFull())
    {
        // Counted before the job leaves the ring: the audio thread, finding the ring empty and
        // nothing in flight, knows that no copy of a layer is being made.
        rings.layerBuffersInFlight.fetch_add (1);
        std::shared_ptr<GainModifier> job;
        const auto taken = rings.pendingGainJobs.tryPop (job);

        if (taken && changesNothing (*job))
            job->buffer.reset();
        else if (taken && isShort (*job, shortJobSamples))
            sendOut (rings, rings.dueGainJobs, std::move (job));
        else if (taken)
            sendOut (rings, rings.preparedLayerBuffers, makeRewrittenCopy (*job));

        // sendOut has already added its own count for a job sent on, so with nothing else in
        // flight the total falls from 2 to 1 here and does not touch 0 in between.
        rings.layerBuffersInFlight.fetch_sub (1);

        if (! taken)
            break;
    }
}

bool LayerBufferExchange::offerLoopChange (AllocatorRings& rings, std::shared_ptr<PreparedLayerBuffer> record)
{
    // Room is tested here because sendOut does not report a failed push.
    if (record == nullptr || ! record->isLoopChange() || rings.preparedLayerBuffers.isFull())
        return false;

    sendOut (rings, rings.preparedLayerBuffers, std::move (record));
    return true;
}

// On a full ring the record would be lost without an outcome, and a growth already marked as sent
// would not be settled, hence the caller's duty to check for room.
void LayerBufferExchange::offerReshape (AllocatorRings& rings, std::shared_ptr<PreparedLayerBuffer> record)
{
    if (record != nullptr && record->isReshape())
        sendOut (rings, rings.preparedLayerBuffers, std::move (record));
}

template <typename Ring, typename Item>
void LayerBufferExchange::sendOut (AllocatorRings& rings, Ring& ring, Item item)
{
    rings.layerBuffersInFlight.fetch_add (1);

    if (! ring.tryPush (std::move (item)))
        rings.layerBuffersInFlight.fetch_sub (1);
}

void LayerBufferExchange::releaseHandedBack (AllocatorRings& rings)
{
    std::shared_ptr<PreparedLayerBuffer> record;

    while (rings.swappedLayerBuffers.tryPop (record))
    {
        // Let go before the count falls, so that 0 is not shown while this thread still holds the
        // buffers.
        record.reset();
        rings.layerBuffersInFlight.fetch_sub (1);
    }

    std::shared_ptr<GainModifier> job;

    while (rings.appliedGainJobs.tryPop (job))
    {
        // The buffer is dropped separately, so it is released here even if the job itself has
        // another holder.
        job->buffer.reset();
        job.reset();
        rings.layerBuffersInFlight.fetch_sub (1);
    }
}

void LayerBufferExchange::applyAtBlockStart (AllocatorRings& rings, const juce::OwnedArray<Track, juce::CriticalSection>& tracks,
                                             Track* activeTrack, int blockSize)
{
    std::shared_ptr<PreparedLayerBuffer> record;
    bool handedBack = false;
    // Each trim takes its length off this budget but needs only a positive rest to start, so the
    // last one in a block may overrun it. A block size of 0 counts as 1.
    rings.trimCopyBudget = AllocatorRings::trimCopyBlocks * juce::jmax (1, blockSize);

    // The return ring is tested before the pop: a record with nowhere to go could lose its last
    // reference here and free memory on the audio thread.
    while (! rings.swappedLayerBuffers.isFull() && rings.preparedLayerBuffers.tryPop (record))
    {
        handedBack = true;
        const auto done = record->isReshape()      ? LayerReshaping::apply (*record, rings, tracks)
                          : record->isLoopChange() ? applyLoopChange (*record, rings, tracks)
                                                   : swapIntoLayers (*record, tracks);
        record->outcome.store (done ? PreparedLayerBuffer::applied : PreparedLayerBuffer::refused);
        // The record keeps the original alive until the allocator thread lets it go.
        rings.swappedLayerBuffers.tryPush (std::move (record));
    }

    std::shared_ptr<GainModifier> job;

    while (! rings.appliedGainJobs.isFull() && rings.dueGainJobs.tryPop (job))
    {
        job->apply();
        rings.appliedGainJobs.tryPush (std::move (job));
        handedBack = true;
    }

    // Comes after the records are applied, so a trim just refused, its mark cleared, can be asked
    // for again in this same block.
    LayerReshaping::askForTrims (rings, tracks, activeTrack, blockSize);

    const auto loopLength = activeTrack != nullptr && activeTrack->loopLength != nullptr ? *activeTrack->loopLength : 0;
    rings.activeLoopLength.store (loopLength);

    bool snapshotFilled = false;

    if (activeTrack != nullptr)
    {
        // Compared before and after, so the wakeup comes in the block that fills the snapshot and
        // not in each block it stays ready.
        const auto wasReady = activeTrack->loopSnapshot.isReady();
        activeTrack->loopSnapshot.publishIfRequested (*activeTrack);
        snapshotFilled = ! wasReady && activeTrack->loopSnapshot.isReady();
    }

    // The allocator thread sleeps until signalled: whatever it should act on soon wakes it here.
    if (handedBack || snapshotFilled || ! rings.pendingGainJobs.isEmpty()
        || (activeTrack != nullptr && AllocatorThread::hasOneShotRequest (*activeTrack)))
        rings.wakeup.signal();
}

bool LayerBufferExchange::changesNothing (const GainModifier& job)
{
    // The buffer's own state is not read here: the audio thread may be writing it.
    if (job.buffer == nullptr)
        return true;

    const auto ramps = job.kind == GainModifier::rampOverRange || job.kind == GainModifier::rampOverRangeToo;
    // A ramp from 1.0 to 0.5 is kept; a job that is not a ramp and starts at 1.0 is dropped
    // whatever its end gain holds.
    return job.startGain == 1.0f && (! ramps || job.endGain == 1.0f);
}

bool LayerBufferExchange::isShort (const GainModifier& job, int shortJobSamples)
{
    // The limit itself counts as short: with a limit of 512, a ramp over 512 samples is applied in
    // place and one over 513 gets a copy.
    return job.kind != GainModifier::constantOverBuffer && job.numSamples <= shortJobSamples;
}

std::shared_ptr<PreparedLayerBuffer> LayerBufferExchange::makeRewrittenCopy (const GainModifier& job)
{
    auto rewrite = job;
    rewrite.buffer = std::make_shared<juce::AudioBuffer<float>> (*job.buffer);
    rewrite.apply();

    auto record = std::make_shared<PreparedLayerBuffer>();
    // Index -1 and the empty layer are placeholders: swapIntoLayers finds its layers by the
    // original buffer.
    record->swaps.push_back ({ job.buffer, std::move (rewrite.buffer), -1, {}, 0, 0 });
    return record;
}

bool LayerBufferExchange::swapIntoLayers (const PreparedLayerBuffer& record, const juce::OwnedArray<Track, juce::CriticalSection>& tracks)
{
    for (auto* track : tracks)
        for (int loopIndex = 0; loopIndex < track->loops.size(); ++loopIndex)
            if (auto* loop = track->loops[loopIndex]; loop != nullptr && loop->layers != nullptr)
                swapIntoLoop (record, *loop->layers);

    // Counts as applied even if no layer held the original any more.
    return true;
}

void LayerBufferExchange::swapIntoLoop (const PreparedLayerBuffer& record, std::vector<std::shared_ptr<Layer>>& layers)
{
    for (const auto& swap : record.swaps)
        for (auto& layer : layers)
            if (layer != nullptr && layer->buffer == swap.original)
                layer->setBuffer (swap.replacement);
}

//==============================================================================
bool LayerBufferExchange::applyLoopChange (const PreparedLayerBuffer& record, AllocatorRings& rings,
                                           const juce::OwnedArray<Track, juce::CriticalSection>& tracks)
{
    Track* owner = nullptr;
    auto* loop = findLoop (record.loop, tracks, owner);

    // A merge has its own tests, because it may go in during a take, which loopStillAsCopied
    // refuses.
    if (record.mergeOldestLayers)
        return loop != nullptr && mergeOldestLayers (record, rings, *owner, *loop);

    if (loop == nullptr || ! loopStillAsCopied (record, rings, *owner, *loop))
        return false;

    auto& list = *loop->layers;

    for (const auto& swap : record.swaps)
        list[(size_t) swap.layerIndex]->setBuffer (swap.replacement);

    if (record.keepOnlyFirstLayer)
    {
        const juce::SpinLock::ScopedLockType hold (loop->listLock);

        // With no room to retire the others the swaps are taken back: all or nothing.
        if (! rings.retireLayersFrom (list, 1))
        {
            for (const auto& swap : record.swaps)
                list[(size_t) swap.layerIndex]->setBuffer (swap.original);

            return false;
        }

        keepOnlyFirstLayer (*loop);
    }

    // After a bounce the list holds one layer, so a swap with index 1 or more no longer has a
    // place in it.
    for (const auto& swap : record.swaps)
        if (swap.layerIndex < (int) list.size())
            list[(size_t) swap.layerIndex]->makeVisualizationBuffer (loop->length);

    loop->updateFlattenedVisualizationBuffer();
    owner->needsRefresh = true;
    return true;
}

// The wanted pointer is only compared, not followed, so the loop may already be gone. The owner is
// set only when a loop is found, and a loop without layers counts as not found.
Loop* LayerBufferExchange::findLoop (const Loop* wanted, const juce::OwnedArray<Track, juce::CriticalSection>& tracks,
                                     Track*& owner)
{
    for (auto* track : tracks)
        for (int loopIndex = 0; loopIndex < track->loops.size(); ++loopIndex)
            if (auto* loop = track->loops[loopIndex]; loop == wanted && loop->layers != nullptr)
            {
                owner = track;
                return loop;
            }

    return nullptr;
}

// A take could be writing into a layer the copy was made from, or lose what it adds to the list.
bool LayerBufferExchange::loopStillAsCopied (const PreparedLayerBuffer& record, const AllocatorRings& rings,
                                             const Track& owner, const Loop& loop)
{
    if (owner.isRecording.load() || owner.recordingJustStarted.load()
        || rings.gainJobsQueued.load() != record.gainJobsQueuedAtCopy)
        return false;

    const auto& list = *loop.layers;

    // A bounce discards everything above the first layer, so a layer added since the copy would be
    // lost with them.
    if (record.keepOnlyFirstLayer
        && ((int) list.size() != record.expectedLayers || loop.currentLayer != record.expectedCurrentLayer))
        return false;

    // applyLoopChange indexes the list without further checks and relies on this one.
    for (const auto& swap : record.swaps)
        if (! juce::isPositiveAndBelow (swap.layerIndex, (int) list.size())
            || list[(size_t) swap.layerIndex] == nullptr || list[(size_t) swap.layerIndex]->buffer != swap.original)
            return false;

    return true;
}

// A take may run, but not in the merged layers, which must still hold what was copied. The
// layers leaving go to the allocator thread; nothing is allocated or freed here.
bool LayerBufferExchange::mergeOldestLayers (const PreparedLayerBuffer& record, AllocatorRings& rings, Track& owner, Loop& loop)
{
    auto& list = *loop.layers;
    const auto count = (int) record.swaps.size();

    // Every pass queues a gain for the layers below it; only one that changes them spoils the copy.
    const auto gainsChanged = rings.gainJobsQueued.load() != record.gainJobsQueuedAtCopy
                              && owner.context->overdubLayerGain.load() != 1.0f;

    // At least one layer must remain above the merged ones, the current one among them: merging 3
    // needs a list of 4 or more and a current index of at least 3. The retired ring must have room
    // for all merged layers.
    if (count < 2 || (int) list.size() <= count || loop.currentLayer < count || owner.currentLoop != &loop
        || gainsChanged || ! owner.layerGrowth.isIdle()
        || rings.retiredLayers.capacity() - rings.retiredLayers.size() < (size_t) count)
        return false;

    // Swaps must be in list order from the oldest layer, since swap i is checked against layer i.
    for (int i = 0; i < count; ++i)
    {
        const auto& swap = record.swaps[(size_t) i];
        const auto& layer = list[(size_t) i];

        if (layer != swap.layer || layer->buffer != swap.original || ! layer->complete.load()
            || layer == loop.recordingLayer || layer == loop.playbackLayer)
            return false;
    }

    owner.mergeOldestLayers (record.swaps[0].replacement, count);
    return true;
}

// The layers above the first are already retired; their empty places leave the list.
void LayerBufferExchange::keepOnlyFirstLayer (Loop& loop)
{
    auto& list = *loop.layers;
    // Shrinking a vector keeps its storage, so the list itself frees nothing here.
    list.resize (1);
    loop.currentLayer = 0;
    loop.playbackLayer = list.front();
    loop.recordingLayer = list.front();
}
