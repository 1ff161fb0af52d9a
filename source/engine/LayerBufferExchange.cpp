#include "engine/LayerBufferExchange.h"

void LayerBufferExchange::runQueuedGainJobs (AllocatorRings& rings, int shortJobSamples)
{
    releaseHandedBack (rings);

    while (! rings.dueGainJobs.isFull() && ! rings.preparedLayerBuffers.isFull())
    {
        std::shared_ptr<GainModifier> job;

        if (! rings.pendingGainJobs.tryPop (job))
            break;

        if (changesNothing (*job))
            job->buffer.reset();
        else if (isShort (*job, shortJobSamples))
            rings.dueGainJobs.tryPush (std::move (job));
        else if (auto record = makeRewrittenCopy (*job))
            rings.preparedLayerBuffers.tryPush (std::move (record));
    }
}

bool LayerBufferExchange::offerReplacement (AllocatorRings& rings,
                                            std::shared_ptr<juce::AudioBuffer<float>> original,
                                            std::shared_ptr<juce::AudioBuffer<float>> replacement)
{
    if (original == nullptr || replacement == nullptr || rings.preparedLayerBuffers.isFull())
        return false;

    auto record = std::make_shared<PreparedLayerBuffer>();
    record->original = std::move (original);
    record->replacement = std::move (replacement);
    return rings.preparedLayerBuffers.tryPush (std::move (record));
}

void LayerBufferExchange::releaseHandedBack (AllocatorRings& rings)
{
    std::shared_ptr<PreparedLayerBuffer> record;

    while (rings.swappedLayerBuffers.tryPop (record))
        record.reset();

    std::shared_ptr<GainModifier> job;

    while (rings.appliedGainJobs.tryPop (job))
    {
        job->buffer.reset();
        job.reset();
    }
}

void LayerBufferExchange::applyAtBlockStart (AllocatorRings& rings, const juce::OwnedArray<Track, juce::CriticalSection>& tracks)
{
    std::shared_ptr<PreparedLayerBuffer> record;

    while (! rings.swappedLayerBuffers.isFull() && rings.preparedLayerBuffers.tryPop (record))
    {
        swapIntoLayers (*record, tracks);
        // The record keeps the original alive until the allocator thread lets it go.
        rings.swappedLayerBuffers.tryPush (std::move (record));
    }

    std::shared_ptr<GainModifier> job;

    while (! rings.appliedGainJobs.isFull() && rings.dueGainJobs.tryPop (job))
    {
        job->apply();
        rings.appliedGainJobs.tryPush (std::move (job));
    }
}

bool LayerBufferExchange::changesNothing (const GainModifier& job)
{
    // The buffer's own state is not read here: the audio thread may be writing it.
    if (job.buffer == nullptr)
        return true;

    const auto ramps = job.kind == GainModifier::rampOverRange || job.kind == GainModifier::rampOverRangeToo;
    return job.startGain == 1.0f && (! ramps || job.endGain == 1.0f);
}

bool LayerBufferExchange::isShort (const GainModifier& job, int shortJobSamples)
{
    return job.kind != GainModifier::constantOverBuffer && job.numSamples <= shortJobSamples;
}

std::shared_ptr<PreparedLayerBuffer> LayerBufferExchange::makeRewrittenCopy (const GainModifier& job)
{
    auto rewrite = job;
    rewrite.buffer = std::make_shared<juce::AudioBuffer<float>> (*job.buffer);
    rewrite.apply();

    auto record = std::make_shared<PreparedLayerBuffer>();
    record->original = job.buffer;
    record->replacement = std::move (rewrite.buffer);
    return record;
}

void LayerBufferExchange::swapIntoLayers (const PreparedLayerBuffer& record, const juce::OwnedArray<Track, juce::CriticalSection>& tracks)
{
    for (auto* track : tracks)
    {
        for (int loopIndex = 0; loopIndex < track->loops.size(); ++loopIndex)
        {
            auto* loop = track->loops[loopIndex];

            if (loop == nullptr || loop->layers == nullptr)
                continue;

            for (auto& layer : *loop->layers)
                if (layer != nullptr && layer->buffer == record.original)
                    layer->buffer = record.replacement;
        }
    }
}
