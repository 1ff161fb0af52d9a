#include "engine/AllocatorThread.h"

#include "engine/LayerBufferExchange.h"
#include "tracks/AudioQuantizer.h"
#include "tracks/Layer.h"
#include "tracks/Track.h"

#include <algorithm>

// The pointer is copied and published under the lock that guards its changes, so a track taken
// out of the list or replaced as the active one afterwards is seen here no more, and its owner
// sees it published until this pass ends. The audio thread swaps prepared buffers in and applies
// short gain jobs under the same lock: once none waits, layer buffers stay put until this thread
// offers the next one, and a copy made now misses no gain job queued before.
Track* AllocatorThread::takeActiveTrack (const AllocatorRings& rings, bool& layerBuffersSettled)
{
    const juce::ScopedLock lock (activeTrackLock);
    workingTrack.store (activeTrack);
    layerBuffersSettled = rings.preparedLayerBuffers.isEmpty() && rings.dueGainJobs.isEmpty()
                          && rings.pendingGainJobs.isEmpty();
    return activeTrack;
}

// Requests wait on a track whose loop is empty. The loop's fields are read only while a request
// is pending: the audio thread changes them as plain values. A step that hands a buffer to the
// audio thread ends the work for this pass: the later steps read layer buffers that may be
// swapped meanwhile.
void AllocatorThread::postProcess (Track& track, KavrelContext& ctx)
{
    if (! hasPendingRequest (track))
        return;

    if (track.currentLoop == nullptr || track.loopLength == nullptr || *track.loopLength <= 0)
        return;

    analyseTake (track, ctx);

    if (bounceInternally (track, ctx) || quantise (track, ctx))
        return;

    exportBounce (track, ctx);
    resizeLayers (track, ctx);
}

bool AllocatorThread::hasPendingRequest (const Track& track)
{
    return track.takeAnalysisPending.load() || track.bounceInternalRequested.load()
           || track.bounceExportRequested.load() || track.quantizePending.load() || track.layerResizePending.load();
}

//==============================================================================
void AllocatorThread::analyseTake (Track& track, KavrelContext& ctx)
{
    if (! track.takeAnalysisPending.load())
        return;

    const auto layer = track.takeAnalysisLayer;
    const auto* buffer = layer != nullptr ? layer->buffer.get() : nullptr;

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
// The merge is made on a copy of the first layer's buffer, and every layer above the first gets a
// silent buffer of its shape; the audio thread puts them all in place at one block start, so the
// loop never sounds twice. The next pass finds the merge in place and takes the other layers out
// of the list. A track that plays or records keeps the request waiting.
bool AllocatorThread::bounceInternally (Track& track, KavrelContext& ctx)
{
    if (! track.bounceInternalRequested.load() || track.isPlaying.load() || track.isRecording.load())
        return false;

    const auto& list = *track.layers;

    if (mergedBounce != nullptr && ! list.empty() && list.front()->buffer == mergedBounce)
    {
        dropMergedLayers (track);
        return false;
    }

    mergedBounce.reset();

    if (offerMergedLayers (track, ctx))
        return true;

    track.bounceInternalRequested = false;
    return false;
}

bool AllocatorThread::offerMergedLayers (Track& track, KavrelContext& ctx)
{
    const auto heard = heardLayers (track);
    const auto inputs = ctx.numInputChannels.load();
    const auto narrowNewest = ! heard.empty() && heard.back()->buffer->getNumChannels() < inputs;
    const auto mergeable = (int) heard.size() - 1 - (narrowNewest ? 1 : 0);

    if (mergeable <= 0)
        return false;

    const auto& first = *heard.front()->buffer;
    auto merged = std::make_shared<juce::AudioBuffer<float>> (first);
    const auto loopLength = *track.loopLength;

    for (size_t i = 1; i < heard.size(); ++i)
    {
        const auto& later = *heard[i]->buffer;
        const auto channels = juce::jmin (inputs, later.getNumChannels(), merged->getNumChannels());
        const auto length = juce::jmin (loopLength, later.getNumSamples(), merged->getNumSamples());

        for (int channel = 0; channel < channels; ++channel)
            merged->addFrom (channel, 0, later, channel, 0, length);
    }

    // With no room to hand them all over the merge is made again on a later pass.
    auto& rings = *ctx.rings;

    if (rings.preparedLayerBuffers.capacity() - rings.preparedLayerBuffers.size() < track.layers->size())
        return true;

    LayerBufferExchange::offerReplacement (rings, heard.front()->buffer, merged);
    offerSilenceAboveFirstLayer (track, rings);
    mergedBounce = std::move (merged);
    return true;
}

void AllocatorThread::offerSilenceAboveFirstLayer (const Track& track, AllocatorRings& rings)
{
    const auto& list = *track.layers;

    for (size_t i = 1; i < list.size(); ++i)
    {
        const auto& buffer = list[i]->buffer;

        if (buffer == nullptr)
            continue;

        auto silence = std::make_shared<juce::AudioBuffer<float>> (buffer->getNumChannels(), buffer->getNumSamples());
        silence->clear();
        LayerBufferExchange::offerReplacement (rings, buffer, std::move (silence));
    }
}

// The layers above the first leave the list newest first and are released here.
void AllocatorThread::dropMergedLayers (Track& track)
{
    auto& list = *track.layers;

    while (list.size() > 1)
    {
        list.pop_back();

        if (*track.currentLayerIndex >= (int) list.size())
            *track.currentLayerIndex = (int) list.size() - 1;
    }

    track.currentLoop->playbackLayer = list.front();
    track.currentLoop->recordingLayer = list.front();
    track.updateVisualizationBuffers();
    mergedBounce.reset();
    track.bounceInternalRequested = false;
    track.needsRefresh = true;
}

// Layers 0 to the current one that hold a buffer.
std::vector<std::shared_ptr<Layer>> AllocatorThread::heardLayers (const Track& track)
{
    std::vector<std::shared_ptr<Layer>> heard;
    const auto& list = *track.layers;
    const auto last = juce::jmin (*track.currentLayerIndex, (int) list.size() - 1);

    for (int i = 0; i <= last; ++i)
        if (list[(size_t) i] != nullptr && list[(size_t) i]->buffer != nullptr)
            heard.push_back (list[(size_t) i]);

    return heard;
}

//==============================================================================
// A track that records may be writing into one of the layers: the request waits, since a copy
// swapped in afterwards would lose what was recorded meanwhile.
bool AllocatorThread::quantise (Track& track, KavrelContext& ctx)
{
    if (! track.quantizePending.load() || track.isRecording.load() || track.recordingJustStarted.load())
        return false;

    if (track.onsetPositions.empty())
        analyseLoop (track, ctx);

    if (track.onsetPositions.empty())
    {
        track.quantizePending = false;
        return false;
    }

    auto offered = false;

    for (const auto& layer : heardLayers (track))
    {
        auto quantised = std::make_shared<juce::AudioBuffer<float>> (*layer->buffer);
        AudioQuantizer::quantize (*quantised, track.onsetPositions, track.quantizeGrid, track.quantizeStrength,
                                  *track.loopLength);

        if (LayerBufferExchange::offerReplacement (*ctx.rings, layer->buffer, std::move (quantised)))
            offered = true;
        else
            ctx.logMessage ("Quantisation of layer " + juce::String (layer->index) + " dropped: no room to hand it over");
    }

    track.needsRefresh = true;
    track.quantizePending = false;
    return offered;
}

// The mono sum of the heard layers over the loop, scaled by the first layer's channel count.
void AllocatorThread::analyseLoop (Track& track, KavrelContext& ctx)
{
    track.detectedTempo = 0.0;
    const auto& list = *track.layers;
    const auto current = *track.currentLayerIndex;

    if (! juce::isPositiveAndBelow (current, (int) list.size()))
        return;

    const auto length = *track.loopLength;
    const auto& first = list.front();
    const auto channels = first->buffer != nullptr ? first->buffer->getNumChannels() : 1;
    const auto heard = heardLayers (track);
    auto mono = mixLayers (heard, 1, length);

    for (const auto& layer : heard)
    {
        const auto& buffer = *layer->buffer;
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
// name, and an existing file is never overwritten.
void AllocatorThread::exportBounce (Track& track, KavrelContext& ctx)
{
    if (! track.bounceExportRequested.load() || track.bounceInternalRequested.load())
        return;

    const auto length = *track.loopLength;
    const auto channels = juce::jmax (1, ctx.numInputChannels.load());
    const auto mix = mixLayers (heardLayers (track), channels, length);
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

// Each channel that a layer and the mix both have, over the first min(layer length, length)
// samples, with gain 1.
juce::AudioBuffer<float> AllocatorThread::mixLayers (const std::vector<std::shared_ptr<Layer>>& layers, int channels,
                                                     int length)
{
    juce::AudioBuffer<float> mix (channels, juce::jmax (1, length));
    mix.clear();

    for (const auto& layer : layers)
    {
        const auto& buffer = *layer->buffer;
        const auto span = juce::jmin (length, buffer.getNumSamples());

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

//==============================================================================
// While a record mode that needs them waits, finished layers are grown to the longest take, on a
// copy that the audio thread puts in place. Nothing is reshaped while the track records, and the
// request is cleared once no layer needs growing.
void AllocatorThread::resizeLayers (Track& track, KavrelContext& ctx)
{
    if (! track.layerResizePending.load() || track.isRecording.load() || track.recordingJustStarted.load())
        return;

    const auto channels = juce::jmax (ctx.numInputChannels.load(), ctx.numOutputChannels.load());
    const auto longestTake = ctx.maxRecordSamples.load();
    auto offered = false;

    // Before the first preparation a reshape would drop every channel.
    if (channels < 1)
        return;

    for (const auto& layer : *track.layers)
    {
        if (layer == nullptr || layer->buffer == nullptr || ! layer->complete.load())
            continue;

        const auto& buffer = *layer->buffer;

        if (buffer.getNumSamples() >= longestTake && buffer.getNumChannels() == channels)
            continue;

        const auto length = juce::jmax (buffer.getNumSamples(), longestTake);

        if (LayerBufferExchange::offerReplacement (*ctx.rings, layer->buffer, reshapedCopy (buffer, channels, length)))
            offered = true;
    }

    if (! offered)
        track.layerResizePending = false;
}

// Keeps the channels and samples both shapes have; new space is silent, and a buffer marked
// clear stays marked.
std::shared_ptr<juce::AudioBuffer<float>> AllocatorThread::reshapedCopy (const juce::AudioBuffer<float>& buffer,
                                                                         int channels, int length)
{
    auto reshaped = std::make_shared<juce::AudioBuffer<float>> (channels, length);
    reshaped->clear();

    if (! buffer.hasBeenCleared())
        for (int channel = 0; channel < juce::jmin (channels, buffer.getNumChannels()); ++channel)
            reshaped->copyFrom (channel, 0, buffer, channel, 0, juce::jmin (length, buffer.getNumSamples()));

    return reshaped;
}
