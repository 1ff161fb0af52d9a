#include "engine/AllocatorThread.h"

#include "engine/LayerBufferExchange.h"
#include "engine/LayerReshaping.h"
#include "tracks/AudioQuantizer.h"
#include "tracks/Layer.h"
#include "tracks/Track.h"

#include <algorithm>

// The track is announced as the one worked on, then the publication is read again: a track
// that was replaced as the active one (and may be removed next) before the announcement is
// seen here no more, and one replaced after it is waited for by its owner until this pass ends
// (waitUntilNotWorkingOn). All sequentially consistent; no lock, so the audio thread, which
// publishes the pointer, never waits for this thread.
bool AllocatorThread::takeActiveTrack (Track*& track)
{
    auto* published = publishedActiveTrack.load();
    workingTrack.store (published);

    if (publishedActiveTrack.load() != published)
    {
        workingTrack.store (nullptr);
        return false;
    }

    track = published;
    return true;
}

// The loop is read only through a snapshot that the audio thread fills between two blocks, and
// only while nothing this thread sent is still on its way: once every record and short job has
// come back, layer buffers stay put until this thread offers the next one. The count of queued
// gain jobs is read before that test, so a change of it tells the audio thread that a copy made
// here may have missed a job. One loop change is out at a time; the next waits for its outcome.
void AllocatorThread::postProcess (Track& track, KavrelContext& ctx)
{
    // A take that runs long comes first: its write position moves on while this thread works.
    LayerReshaping::prepareGrowth (track, *ctx.rings);

    if (! followLoopChange (track))
        return;

    auto& snapshot = track.loopSnapshot;

    if (! hasOneShotRequest (track))
    {
        snapshot.release();
        return;
    }

    auto& rings = *ctx.rings;
    const auto gainJobsSeen = rings.gainJobsQueued.load();

    if (! rings.pendingGainJobs.isEmpty() || rings.layerBuffersInFlight.load() != 0)
        return;

    if (! snapshot.isReady())
    {
        snapshot.request();
        return;
    }

    // Requests wait on a track whose loop is empty.
    if (snapshot.loop != nullptr && snapshot.loopLength > 0)
    {
        // The audio thread sums a take onto a listed layer: the copy is read on a later pass.
        if (! snapshot.beginReading())
            return;

        runRequests (track, snapshot, ctx, gainJobsSeen);
        snapshot.endReading();
    }

    snapshot.release();
}

void AllocatorThread::runRequests (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx,
                                   std::uint64_t gainJobsSeen)
{
    analyseTake (track, ctx);

    if (bounceInternally (track, snapshot, ctx, gainJobsSeen) || quantise (track, snapshot, ctx, gainJobsSeen)
        || mergeOldestLayers (track, snapshot, ctx, gainJobsSeen))
        return;

    exportBounce (track, snapshot, ctx);
}

bool AllocatorThread::hasOneShotRequest (const Track& track)
{
    return track.takeAnalysisPending.load() || track.bounceInternalRequested.load()
           || track.bounceExportRequested.load() || track.quantizePending.load()
           || track.oldestLayersMergeWanted.load();
}

//==============================================================================
// With no room in the ring nothing is kept: the change is made again on a later pass.
void AllocatorThread::offerLoopChange (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx,
                                       std::shared_ptr<PreparedLayerBuffer> change, LoopChange kind,
                                       std::uint64_t gainJobsSeen)
{
    change->loop = snapshot.loop;
    change->gainJobsQueuedAtCopy = gainJobsSeen;

    if (! LayerBufferExchange::offerLoopChange (*ctx.rings, change))
        return;

    loopChangeInFlight = std::move (change);
    loopChangeTrack = &track;
    loopChangeKind = kind;
}

// A refused change is made again from a fresh snapshot: its request is still set.
bool AllocatorThread::followLoopChange (Track& track)
{
    if (loopChangeInFlight == nullptr)
        return true;

    // Another track is active now: its change is no longer followed.
    if (loopChangeTrack != &track)
    {
        loopChangeInFlight.reset();
        return true;
    }

    const auto outcome = loopChangeInFlight->outcome.load();

    if (outcome == PreparedLayerBuffer::pending)
        return false;

    if (outcome == PreparedLayerBuffer::applied)
    {
        if (loopChangeKind == LoopChange::bounce)
            track.bounceInternalRequested = false;
        else if (loopChangeKind == LoopChange::quantisation)
            track.quantizePending = false;
    }

    loopChangeInFlight.reset();
    track.loopSnapshot.release();
    return false;
}

//==============================================================================
void AllocatorThread::analyseTake (Track& track, KavrelContext& ctx)
{
    if (! track.takeAnalysisPending.load())
        return;

    const auto* buffer = track.takeAnalysisBuffer.get();

    if (buffer != nullptr && buffer->getNumChannels() > 0)
    {
        const auto length = juce::jlimit (0, buffer->getNumSamples(), track.takeAnalysisLength);
        const auto channels = buffer->getNumChannels();
        juce::AudioBuffer<float> mono (1, juce::jmax (1, length));
        mono.copyFrom (0, 0, *buffer, 0, 0, length);

        for (int channel = 1; channel < channels; ++channel)
            mono.addFrom (0, 0, *buffer, channel, 0, length);

        if (channels > 1)
            mono.applyGain (1.0f / (float) channels);

        runDetector (track, mono.getReadPointer (0), length, ctx.sampleRate.load());

        if ((QuantMode) track.quantMode.load() == QuantMode::adjustBeat && track.detectedTempo > 0.0)
        {
            ctx.bpm = track.detectedTempo;
            track.recordTempo = track.detectedTempo;
        }
    }

    track.takeAnalysisLayer.reset();
    track.takeAnalysisBuffer.reset();
    track.takeAnalysisPending = false;
}

void AllocatorThread::runDetector (Track& track, const float* samples, int numSamples, int sampleRate)
{
    track.beatDetector.prepare (sampleRate, 0);
    track.beatDetector.processBlock (samples, numSamples);
    track.detectedTempo = track.beatDetector.tempo;
    track.onsetPositions = track.beatDetector.onsets;
}

//==============================================================================
// Only the layers heard take part: layers undone above the current one are dropped, not merged.
// The merge is made on a copy of the first layer's buffer; the audio thread puts it in place and
// takes the other layers out of the list at one block start, so the loop never sounds twice. A
// track that plays or records keeps the request waiting.
bool AllocatorThread::bounceInternally (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx,
                                        std::uint64_t gainJobsSeen)
{
    if (! track.bounceInternalRequested.load() || snapshot.playing || snapshot.recording)
        return false;

    const auto heard = heardLayers (snapshot);
    const auto inputs = ctx.numInputChannels.load();
    const auto narrowNewest = ! heard.empty() && snapshot.buffers[(size_t) heard.back()]->getNumChannels() < inputs;
    const auto mergeable = (int) heard.size() - 1 - (narrowNewest ? 1 : 0);

    if (mergeable <= 0 || heard.front() != 0 || ! snapshot.holdsEveryLayer())
    {
        if (! snapshot.holdsEveryLayer())
            ctx.logMessage ("Bounce of track " + juce::String (track.index) + " refused: too many layers");

        track.bounceInternalRequested = false;
        return false;
    }

    auto change = std::make_shared<PreparedLayerBuffer>();
    change->swaps.push_back ({ snapshot.buffers[0], mergeHeardLayers (snapshot, heard, inputs), 0, {}, 0, 0 });
    change->keepOnlyFirstLayer = true;
    change->expectedLayers = snapshot.numLayers;
    change->expectedCurrentLayer = snapshot.currentLayer;

    offerLoopChange (track, snapshot, ctx, std::move (change), LoopChange::bounce, gainJobsSeen);
    return true;
}

std::shared_ptr<juce::AudioBuffer<float>> AllocatorThread::mergeHeardLayers (const LoopSnapshot& snapshot,
                                                                            const std::vector<int>& heard, int inputs)
{
    auto merged = std::make_shared<juce::AudioBuffer<float>> (*snapshot.buffers[(size_t) heard.front()]);

    for (size_t i = 1; i < heard.size(); ++i)
    {
        const auto& later = *snapshot.buffers[(size_t) heard[i]];
        const auto channels = juce::jmin (inputs, later.getNumChannels(), merged->getNumChannels());
        const auto length = juce::jmin (snapshot.loopLength, later.getNumSamples(), merged->getNumSamples());

        for (int channel = 0; channel < channels; ++channel)
            merged->addFrom (channel, 0, later, channel, 0, length);
    }

    return merged;
}

// Places of the layers 0 to the current one that hold a buffer.
std::vector<int> AllocatorThread::heardLayers (const LoopSnapshot& snapshot)
{
    std::vector<int> heard;
    const auto last = juce::jmin (snapshot.currentLayer, snapshot.numCopiedLayers() - 1);

    for (int i = 0; i <= last; ++i)
        if (snapshot.buffers[(size_t) i] != nullptr)
            heard.push_back (i);

    return heard;
}

//==============================================================================
// A loop near its most layers has its oldest merged into the first, so every take keeps a layer
// of its own and only the oldest passes lose their own undo steps. The merged layers must be
// heard and finished, with the playback layer above them, so none is being recorded or faded; a
// take may run meanwhile. The audio thread puts the merge in place at one block start, so the
// loop never sounds twice.
bool AllocatorThread::mergeOldestLayers (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx,
                                         std::uint64_t gainJobsSeen)
{
    if (! track.oldestLayersMergeWanted.load())
        return false;

    if (snapshot.numLayers < Loop::mergeThreshold)
    {
        track.oldestLayersMergeWanted = false;
        return false;
    }

    // A list longer than the snapshot is merged in steps, from the layers the snapshot holds.
    const auto count = juce::jmin (snapshot.numLayers - Loop::mergedDownTo + 1, snapshot.currentLayer,
                                   snapshot.numCopiedLayers());

    if (count < 2 || ! track.layerGrowth.isIdle())
        return false;

    int channels = 0, length = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto& buffer = snapshot.buffers[(size_t) i];

        if (buffer == nullptr || ! snapshot.complete[(size_t) i])
            return false;

        channels = juce::jmax (channels, buffer->getNumChannels());
        length = juce::jmax (length, buffer->getNumSamples());
    }

    auto sum = std::make_shared<juce::AudioBuffer<float>> (channels, length);
    sum->clear();
    auto change = std::make_shared<PreparedLayerBuffer>();

    for (int i = 0; i < count; ++i)
    {
        const auto& buffer = snapshot.buffers[(size_t) i];

        for (int channel = 0; channel < buffer->getNumChannels(); ++channel)
            sum->addFrom (channel, 0, *buffer, channel, 0, buffer->getNumSamples());

        change->swaps.push_back ({ buffer, nullptr, i, snapshot.layers[(size_t) i], 0, 0 });
    }

    change->swaps[0].replacement = std::move (sum);
    change->mergeOldestLayers = true;
    offerLoopChange (track, snapshot, ctx, std::move (change), LoopChange::oldestMerge, gainJobsSeen);
    return true;
}

//==============================================================================
// A track that records may be writing into one of the layers: the request waits, since a copy
// swapped in afterwards would lose what was recorded meanwhile.
bool AllocatorThread::quantise (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx,
                                std::uint64_t gainJobsSeen)
{
    if (! track.quantizePending.load() || snapshot.recording)
        return false;

    if (track.onsetPositions.empty())
        analyseLoop (track, snapshot, ctx);

    const auto heard = heardLayers (snapshot);

    if (track.onsetPositions.empty() || heard.empty())
    {
        track.quantizePending = false;
        return false;
    }

    auto change = std::make_shared<PreparedLayerBuffer>();

    for (const auto i : heard)
    {
        const auto& original = snapshot.buffers[(size_t) i];
        auto quantised = std::make_shared<juce::AudioBuffer<float>> (*original);
        AudioQuantizer::quantize (*quantised, track.onsetPositions, track.quantizeGrid, track.quantizeStrength,
                                  snapshot.loopLength);
        change->swaps.push_back ({ original, std::move (quantised), i, {}, 0, 0 });
    }

    offerLoopChange (track, snapshot, ctx, std::move (change), LoopChange::quantisation, gainJobsSeen);
    return true;
}

// The mono sum of the heard layers over the loop, scaled by the first layer's channel count.
void AllocatorThread::analyseLoop (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx)
{
    track.detectedTempo = 0.0;

    if (! juce::isPositiveAndBelow (snapshot.currentLayer, snapshot.numLayers))
        return;

    const auto length = snapshot.loopLength;
    const auto& first = snapshot.buffers[0];
    const auto channels = first != nullptr ? first->getNumChannels() : 1;
    const auto heard = heardLayers (snapshot);
    auto mono = mixLayers (snapshot, heard, 1);

    for (const auto i : heard)
    {
        const auto& buffer = *snapshot.buffers[(size_t) i];
        const auto span = juce::jmin (length, buffer.getNumSamples());

        for (int channel = 1; channel < juce::jmin (channels, buffer.getNumChannels()); ++channel)
            mono.addFrom (0, 0, buffer, channel, 0, span);
    }

    if (channels >= 2 && ! heard.empty())
        mono.applyGain (1.0f / (float) channels);

    runDetector (track, mono.getReadPointer (0), length, ctx.sampleRate.load());
}

//==============================================================================
// A "Both" bounce is merged first, so the file holds the merged layer. The file is written under
// a temporary name and renamed when complete: a failed write leaves nothing under the final
// name, and an existing file is never overwritten. A take may be writing into a heard layer, so
// the export waits while the track records.
void AllocatorThread::exportBounce (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx)
{
    if (! track.bounceExportRequested.load() || track.bounceInternalRequested.load() || snapshot.recording)
        return;

    const auto channels = juce::jmax (1, ctx.numInputChannels.load());
    const auto mix = mixLayers (snapshot, heardLayers (snapshot), channels);
    const auto folder = getExportFolder();

    if (! folder.createDirectory())
        ctx.logMessage ("Export failed: cannot create " + folder.getFullPathName());
    else
    {
        const auto file = folder.getNonexistentChildFile ("bounce_track" + juce::String (track.index), ".wav", true);

        if (! writeWavFile (file, mix, ctx.sampleRate.load()))
            ctx.logMessage ("Export failed: cannot write " + file.getFullPathName());
    }

    track.bounceExportRequested = false;
}

// Each channel that a layer and the mix both have, over the first min(layer length, loop length)
// samples, with gain 1.
juce::AudioBuffer<float> AllocatorThread::mixLayers (const LoopSnapshot& snapshot, const std::vector<int>& layers,
                                                     int channels)
{
    juce::AudioBuffer<float> mix (channels, juce::jmax (1, snapshot.loopLength));
    mix.clear();

    for (const auto i : layers)
    {
        const auto& buffer = *snapshot.buffers[(size_t) i];
        const auto span = juce::jmin (snapshot.loopLength, buffer.getNumSamples());

        for (int channel = 0; channel < juce::jmin (channels, buffer.getNumChannels()); ++channel)
            mix.addFrom (channel, 0, buffer, channel, 0, span);
    }

    return mix;
}

bool AllocatorThread::writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& mix, int sampleRate)
{
    const juce::TemporaryFile temporary (file);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384);

    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, (unsigned int) mix.getNumChannels(), 16, {}, 0));

    if (writer == nullptr)
        return false;

    // The writer owns the stream now.
    stream.release();
    const auto written = writer->writeFromAudioSampleBuffer (mix, 0, mix.getNumSamples()) && writer->flush();
    writer.reset();

    return written && temporary.overwriteTargetFileWithTemporary();
}
