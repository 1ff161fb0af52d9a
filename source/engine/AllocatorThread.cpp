#include "engine/AllocatorThread.h"

#include "engine/MeasureBuffer.h"
#include "engine/LayerBufferExchange.h"
#include "engine/LayerReshaping.h"
#include "core/GainModifier.h"
#include "tracks/Layer.h"
#include "tracks/MidiLayer.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <string>
#include <utility>

AllocatorThread::AllocatorThread (std::shared_ptr<KavrelContext>& contextToUse,
                                  const std::atomic<Track*>& publishedActiveTrackToUse)
    : context (contextToUse),
      publishedActiveTrack (publishedActiveTrackToUse)
{
}

AllocatorThread::~AllocatorThread()
{
    stop();
}

void AllocatorThread::start()
{
    if (thread.joinable())
        return;

    running.store (true);
    thread = std::thread ([this] { run(); });
}

void AllocatorThread::stop()
{
    running.store (false);

    if (const auto ctx = context; ctx != nullptr && ctx->rings != nullptr)
        ctx->rings->wakeup.signal();

    if (thread.joinable())
        thread.join();
}

bool AllocatorThread::isWorkingOn (const void* object) const
{
    return object != nullptr && static_cast<const void*> (workingTrack.load()) == object;
}

void AllocatorThread::waitUntilNotWorkingOn (const void* object) const
{
    while (isWorkingOn (object))
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

juce::File AllocatorThread::getExportFolder()
{
    return getLogFile().getParentDirectory().getChildFile ("Exports");
}

juce::File AllocatorThread::getLogFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile ("Kavrel")
        .getChildFile ("Kavrel.log");
}

void AllocatorThread::run()
{
    if (auto ctx = context)
        openLog (*ctx);

    while (running.load())
    {
        // One reference per pass keeps the context alive until the pass ends.
        const auto ctx = context;
        auto next = NextPass::housekeeping;

        if (ctx != nullptr && ctx->rings != nullptr)
            next = runPass (*ctx);

        completedPasses.fetch_add (1);

        if (! running.load() || next == NextPass::now)
            continue;

        if (ctx != nullptr && ctx->rings != nullptr)
            ctx->rings->wakeup.waitFor (next == NextPass::soon ? retryPeriodMs : housekeepingPeriodMs);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (housekeepingPeriodMs));
    }
}

AllocatorThread::NextPass AllocatorThread::runPass (KavrelContext& ctx)
{
    const auto sparesMissing = stockSpareLayers (ctx);
    stockSpareMidiLayers (*ctx.rings);
    stockSpareLoops (*ctx.rings);
    ctx.rings->releaseRetired (ctx.renderPasses);

    LayerBufferExchange::releaseHandedBack (*ctx.rings);

    Track* track = nullptr;
    const auto trackTaken = takeActiveTrack (track);

    if (track != nullptr)
        postProcess (*track, ctx);

    workingTrack.store (nullptr);
    LayerReshaping::prepareTrims (*ctx.rings);
    handleLogLines (ctx);
    runGainJobs (*ctx.rings);
    runMeterJobs (ctx);

    if (sparesMissing)
        return NextPass::now;

    return trackTaken ? NextPass::housekeeping : NextPass::soon;
}

void AllocatorThread::openLog (KavrelContext& ctx)
{
    const auto file = getLogFile();

    // An existing file is not changed here; a missing one is made empty.
    if (! file.existsAsFile())
        file.create();

    // juce::FileLogger always writes a short header ("Log started: <time>") when it opens.
    ctx.log = std::make_shared<juce::FileLogger> (file, "Kavrel", maxLogFileBytes);
}

bool AllocatorThread::stockSpareLayers (KavrelContext& ctx)
{
    auto& rings = *ctx.rings;
    const auto channels = ctx.numInputChannels.load();

    // Before the first preparation nothing is made, and a set renewal stays set.
    if (channels == 0)
        return false;

    // The layers taken from the front of the ring since the last pass.
    while (spareLengths.size() > rings.spareLayers.size())
        spareLengths.pop_front();

    // Read first: should it change while the spare is made, the next pass renews.
    const auto rate = ctx.sampleRate.load();
    const auto samples = spareLength (ctx);
    const auto [shortest, longest] = spareLengths.empty() ? std::pair (samples, samples)
                                                          : std::pair (*std::min_element (spareLengths.begin(), spareLengths.end()),
                                                                       *std::max_element (spareLengths.begin(), spareLengths.end()));

    // Spares made for another channel count or sample rate no longer fit, nor spares shorter
    // than the active track's loop, nor spares longer than the longest take. Longer spares made
    // for a loop that is no longer active are used up: a take cuts its layer back anyway.
    // prepareToPlay asks for a renewal on a change of channels or block size; this also catches
    // a layer made while prepareToPlay was half-way through the new configuration.
    if (spareChannels >= 0
        && (channels != spareChannels || rate != spareRate || shortest < samples
            || longest > ctx.maxRecordSamples.load()))
        rings.renewSpares.store (true);

    if (rings.renewSpares.load())
    {
        // A taker inside takeSpareLayer: try again on the next pass.
        if (! rings.discardSparesForRenewal())
            return true;

        spareChannels = -1;
        spareLengths.clear();
        // The configuration read above may predate the renewal: the next pass reads it afresh.
        return true;
    }

    // At most one spare per pass, and only for a longest take of at least one second.
    if (rings.spareLayers.isFull() || ctx.maxRecordSamples.load() < ctx.sampleRate.load())
        return false;

    try
    {
        auto layer = std::make_shared<Layer> (channels, samples);

        if (rings.spareLayers.tryPush (std::move (layer)))
        {
            spareChannels = channels;
            spareRate = rate;
            spareLengths.push_back (samples);
        }
    }
    catch (const std::bad_alloc&)
    {
        // No memory for a layer now: the next housekeeping pass tries again.
        return false;
    }

    return ! rings.spareLayers.isFull();
}

int AllocatorThread::spareLength (const KavrelContext& ctx)
{
    const auto loop = ctx.rings->activeLoopLength.load() + ctx.blockSize.load();
    return juce::jmin (ctx.maxRecordSamples.load(), juce::jmax (ctx.spareLayerSamples(), loop));
}

void AllocatorThread::stockSpareMidiLayers (AllocatorRings& rings)
{
    while (! rings.spareMidiLayers.isFull())
        if (! rings.spareMidiLayers.tryPush (std::make_shared<MidiLayer> (0, context)))
            break;
}

// Numbered when a track takes one.
void AllocatorThread::stockSpareLoops (AllocatorRings& rings)
{
    while (! rings.spareLoops.isFull())
        if (! rings.spareLoops.tryPush (std::make_unique<Loop> (0)))
            break;
}

void AllocatorThread::handleLogLines (KavrelContext& ctx)
{
    auto& rings = *ctx.rings;
    std::string* line = nullptr;

    if (! ctx.loggingOn.load())
    {
        // Lines that wait while logging is off are released unwritten. The free strings stay.
        while (rings.pendingLogLines.tryPop (line))
            delete line;

        return;
    }

    const auto now = static_cast<juce::int64> (juce::Time::getMillisecondCounter());
    const auto last = ctx.lastLogWriteMs.load();

    // At most one batch every 2 ms (a counter that wrapped around counts as time passed).
    if (now >= last && now - last < 2)
        return;

    ctx.lastLogWriteMs.store (now);

    while (! rings.freeLogStrings.isFull())
    {
        auto fresh = std::make_unique<std::string>();
        fresh->reserve (KavrelContext::logLineCapacity);

        if (! rings.freeLogStrings.tryPush (fresh.get()))
            break;

        fresh.release();
    }

    // The batch goes to the file in one write; the file gets the same lines, each followed by a
    // line break, as with one logMessage call per line.
    // (Gathered in a std::string: appending to a juce::String copies it each time.)
    std::string batch;
    int lineCount = 0;

    while (rings.pendingLogLines.tryPop (line))
    {
        const std::unique_ptr<std::string> owned (line);

        if (! ctx.loggingOn.load())
            continue;

        if (lineCount++ > 0)
            batch += juce::newLine.getDefault();

        batch += *owned;
    }

    if (lineCount == 0)
        return;

    if (ctx.log == nullptr)
        openLog (ctx);

    ctx.log->logMessage (juce::String::fromUTF8 (batch.data(), static_cast<int> (batch.size())));
}

void AllocatorThread::runGainJobs (AllocatorRings& rings)
{
    while (! rings.freeGainJobs.isFull())
        if (! rings.freeGainJobs.tryPush (std::make_shared<GainModifier>()))
            break;

    // Never applied here: the audio thread may be reading the layer (see LayerBufferExchange).
    LayerBufferExchange::runQueuedGainJobs (rings, juce::jmax (1, context->blockSize.load()));
}

void AllocatorThread::runMeterJobs (KavrelContext& ctx)
{
    auto& rings = *ctx.rings;
    const auto inputs = ctx.numInputChannels.load();
    const auto blockSize = ctx.blockSize.load();
    // Without input channels or a block size the jobs get an empty buffer; the audio thread
    // then measures its blocks itself.
    const auto channels = inputs > 0 && blockSize > 0 ? juce::jmax (inputs, ctx.numOutputChannels.load()) : 0;
    const auto samples = channels > 0 ? blockSize : 0;

    while (! rings.freeMeterJobs.isFull())
        if (! rings.freeMeterJobs.tryPush (std::make_shared<MeasureBuffer> (channels, samples)))
            break;

    std::shared_ptr<MeasureBuffer> job;

    while (rings.pendingMeterJobs.tryPop (job))
    {
        job->measure();
        job->buffer.reset();
        job.reset();
    }
}
