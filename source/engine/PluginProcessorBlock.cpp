#include "engine/PluginProcessor.h"

#include "core/BoundedMidi.h"
#include "engine/LayerBufferExchange.h"
#include "engine/MeasureBuffer.h"
#include "engine/NonFiniteOutputGuard.h"
#include "engine/ProcessorGain.h"

#include <limits>

namespace ProcessorBlock
{
    using PositionInfo = juce::AudioPlayHead::PositionInfo;
    using TimeSignature = juce::AudioPlayHead::TimeSignature;

    // A host answer counts only with both a tempo and a quarter-note position.
    bool isUsableHostPosition (const juce::Optional<PositionInfo>& position)
    {
        return position.hasValue() && position->getBpm().hasValue() && position->getPpqPosition().hasValue();
    }

    // The events at positions from `from` up to, not including, `to`, moved by `shift`.
    void copyEvents (const juce::MidiBuffer& source, juce::MidiBuffer& destination, int from, int to, int shift)
    {
        for (const auto metadata : source)
        {
            if (metadata.samplePosition < from)
                continue;

            if (metadata.samplePosition >= to)
                break;

            const auto moved = juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(),
                                             (juce::int64) metadata.samplePosition + shift);
            BoundedMidi::add (destination, metadata.data, metadata.numBytes, (int) moved);
        }
    }

    // Where a playing host is `samples` later: its sample time, its quarter notes and the start
    // of the bar they lie in. A stopped host stays where it is.
    PositionInfo advancedBy (PositionInfo position, int samples, double samplesPerMinute)
    {
        if (! position.getIsPlaying() || samplesPerMinute <= 0.0)
            return position;

        if (const auto time = position.getTimeInSamples())
            position.setTimeInSamples (*time + samples);

        if (const auto seconds = position.getTimeInSeconds())
            position.setTimeInSeconds (*seconds + samples * 60.0 / samplesPerMinute);

        const auto bpm = position.getBpm();
        const auto ppq = position.getPpqPosition();

        if (! (bpm.hasValue() && ppq.hasValue()))
            return position;

        const auto later = *ppq + samples * *bpm / samplesPerMinute;
        position.setPpqPosition (later);

        if (const auto barStart = position.getPpqPositionOfLastBarStart())
        {
            const auto signature = position.getTimeSignature().orFallback (TimeSignature { 4, 4 });
            const auto bar = signature.denominator > 0 ? signature.numerator * 4.0 / signature.denominator : 0.0;

            if (bar > 0.0 && later >= *barStart + bar)
                position.setPpqPositionOfLastBarStart (*barStart + std::floor ((later - *barStart) / bar) * bar);
        }

        return position;
    }
}

void KavrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    if (buffer.getNumSamples() == 0)
        return;

    blockBoundaries.fetch_add (1);
    renderBlock (buffer, midiMessages);
    blockBoundaries.fetch_add (1);
}

// The import flag is read once, right after the block's start was counted: a file import waits
// on that count, then changes loops until it lowers the flag, so a block that saw it clear has
// ended before the import starts, and no block touches a loop while it is set.
void KavrelAudioProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const auto importing = context->importInProgress.load();

    if (! importing)
        applyLayerBuffersPreparedOffTheAudioThread();

    // A block longer (or wider) than prepared is not resized for here: it leaves silent.
    if (! workingBuffersFit (buffer))
    {
        buffer.clear();
        return;
    }

    midiMappingPlayer.takePublishedTable();

    const auto numSamples = buffer.getNumSamples();

    if (midiMappingPlayer.nextMappedPosition (*this, midiMessages, 0, numSamples) < numSamples)
        renderInParts (buffer, midiMessages, importing);
    else
        renderBlockPart (buffer, midiMessages, importing, 0);
}

// A mapped message acts at its own sample: the block is rendered in parts, each beginning at
// one, and every part runs as a block of its own would. The parts' MIDI output is gathered
// back at the parts' places.
void KavrelAudioProcessor::renderInParts (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, bool importing)
{
    const auto numSamples = buffer.getNumSamples();
    blockOutputMidi.clear();

    for (int start = 0; start < numSamples;)
    {
        const auto end = midiMappingPlayer.nextMappedPosition (*this, midiMessages, start, numSamples);
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, end - start);

        // Stray events before the block's first sample or past its last stay with the first or last part.
        const auto from = start == 0 ? std::numeric_limits<int>::min() : start;
        const auto to = end < numSamples ? end : std::numeric_limits<int>::max();
        blockPartMidi.clear();
        ProcessorBlock::copyEvents (midiMessages, blockPartMidi, from, to, -start);

        if (start > 0 && ! importing)
            applyLayerBuffersPreparedOffTheAudioThread();

        renderBlockPart (part, blockPartMidi, importing, start);
        ProcessorBlock::copyEvents (blockPartMidi, blockOutputMidi, std::numeric_limits<int>::min(),
                                    std::numeric_limits<int>::max(), start);
        start = end;
    }

    midiMessages.clear();
    ProcessorBlock::copyEvents (blockOutputMidi, midiMessages, std::numeric_limits<int>::min(),
                                std::numeric_limits<int>::max(), 0);
}

void KavrelAudioProcessor::renderBlockPart (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages,
                                            bool importing, int offsetInBlock)
{
    const auto performedMappedActions = midiMappingPlayer.handleBlock (*this, midiMessages);
    blockPartOffset = offsetInBlock;
    updateTempoAndPosition (buffer.getNumSamples());
    clearOutputsWithoutInput (buffer);

    if (importing)
    {
        buffer.clear();
        return;
    }

    if (activeTrack == nullptr)
        return;

    if (performedMappedActions)
        startTakeAskedForByMidi();

    runHandedOverTrackRequests();

    captureInput (buffer);
    meterInput();

    const auto playing = transportIsPlaying();

    if (playing)
    {
        const auto events = playTransport();

        if (events.soloChanged)
            endSoloFades();
    }
    else
    {
        stopTransport();
        silenceWhileStopped();
    }

    const auto numSamples = buffer.getNumSamples();
    dumpBuffersOnRequest (buffer);
    processMidiTracks (midiMessages, numSamples);
    mixGroupBuses (numSamples);
    runMasterChain (numSamples);
    writeOutput (buffer);
    addMetronome (buffer, numSamples);
    drainAfterQueues();
    finishPendingTrackRequests();
    publishLoopPositions();
    meterOutput (buffer, numSamples);
    finishBlockOutput (midiMessages);
}

// A "No Sync" take asked for by a mapped message starts at the message's sample; one asked for
// from the window waits for the end of the block.
void KavrelAudioProcessor::startTakeAskedForByMidi()
{
    const juce::ScopedLock lock (tracks.getLock());

    if (activeTrack != nullptr)
        activeTrack->startWaitingTake();
}

// Undo, redo and loop removal, asked for on any thread, change the loops and layer lists this
// thread writes: their first halves run here, before the tracks play, so what they fade out
// still fades in this block.
void KavrelAudioProcessor::runHandedOverTrackRequests()
{
    const juce::ScopedLock lock (tracks.getLock());

    for (auto* track : tracks)
        track->runHandedOverRequests();
}

//==============================================================================
// The allocator thread never rewrites a buffer the audio thread may be reading: what it prepared
// is put in place here, between two blocks.
void KavrelAudioProcessor::applyLayerBuffersPreparedOffTheAudioThread()
{
    const juce::ScopedLock lock (tracks.getLock());
    LayerBufferExchange::applyAtBlockStart (*context->rings, tracks, activeTrack, context->blockSize.load());
}

bool KavrelAudioProcessor::workingBuffersFit (const juce::AudioBuffer<float>& buffer) const
{
    const auto channels = juce::jmax (context->numInputChannels.load(), 1);
    const auto samples = buffer.getNumSamples();
    const auto fits = [&] (const juce::AudioBuffer<float>& work) {
        return work.getNumSamples() >= samples && work.getNumChannels() >= channels;
    };

    return fits (*context->buffer) && fits (*context->inputBuffer) && buffer.getNumChannels() >= context->numInputChannels.load();
}

//==============================================================================
void KavrelAudioProcessor::captureInput (const juce::AudioBuffer<float>& buffer)
{
    auto& main = *context->buffer;
    auto& monitor = *context->inputBuffer;
    const auto numSamples = buffer.getNumSamples();
    const auto step = context->gainRampStep.load();
    const auto target = activeTrack->inputGain.load();

    main.clear();
    monitor.clear();

    for (int ch = 0; ch < context->numInputChannels.load(); ++ch)
    {
        activeTrack->currentInputGain = ProcessorGain::addWithRamp (main.getWritePointer (ch), buffer.getReadPointer (ch),
                                                                    numSamples, target, activeTrack->currentInputGain, step);

        const auto& source = context->postMixMonitoring.load() ? main : buffer;
        monitor.copyFrom (ch, 0, source, ch, 0, numSamples);
    }
}

void KavrelAudioProcessor::meterInput()
{
    const auto& monitor = *context->inputBuffer;
    const auto numSamples = context->currentBlockSize.load();

    if (! queueMeterJob (*context->rings, inputMeter, monitor, numSamples))
        inputMeter.measureBlock (monitor, numSamples);

    inputScope.write (monitor, numSamples);
}

bool KavrelAudioProcessor::transportIsPlaying() const
{
    const auto position = context->getHostPosition();
    return position.hasValue() && position->getIsPlaying();
}

//==============================================================================
// The host stopped: the take ends and every track stops, without playback in this block.
void KavrelAudioProcessor::stopTransport()
{
    auto* active = activeTrack;

    if (active->isRecording)
    {
        active->isRecording = false;
        active->setRecordingArmed (false);
        active->StopRecordingAfter();
    }

    {
        const juce::ScopedLock lock (tracks.getLock());

        for (auto* track : tracks)
        {
            // Nothing of the last fades is heard once the host plays again.
            track->fadeTailLength = 0;

            if (track->fadeTail != nullptr)
                track->fadeTail->clear();

            if (! track->isPlaying)
                continue;

            track->isPlaying = false;
            track->setPlayArmed (false);
            track->StopPlaybackAfter();
        }
    }

    {
        const juce::ScopedLock lock (midiTracks.getLock());

        for (auto* track : midiTracks)
        {
            if (! track->isPlaying)
                continue;

            track->isPlaying = false;
            track->setPlayArmed (false);
        }
    }

    if (active->loopChangePending)
        active->ChangeLoopBefore (active->loopChangeTarget);
}

KavrelAudioProcessor::BlockEvents KavrelAudioProcessor::playTransport()
{
    correctDrift();

    BlockEvents events;

    if (! trackChangeInProgress.load())
        events = handleBlockEvents();

    recordActiveTrack (events.recordStopOffset);
    applyMonitoring();
    playAudioTracks();
    finishNewestLayerSum();
    return events;
}

void KavrelAudioProcessor::silenceWhileStopped()
{
    context->buffer->clear();
    clearBuses();

    if (! activeTrack->isMonitoring())
        context->inputBuffer->clear();
}

void KavrelAudioProcessor::applyMonitoring()
{
    if (! activeTrack->isMonitoring())
        context->inputBuffer->clear();
}

// The fades a solo change started last exactly one block.
void KavrelAudioProcessor::endSoloFades()
{
    {
        const juce::ScopedLock lock (tracks.getLock());

        for (auto* track : tracks)
        {
            track->muteFadeOutPending = false;
            track->unmuteFadeInPending = false;
        }
    }

    const juce::ScopedLock lock (midiTracks.getLock());

    for (auto* track : midiTracks)
    {
        track->muteFadeOutPending = false;
        track->unmuteFadeInPending = false;
    }
}

//==============================================================================
void KavrelAudioProcessor::writeOutput (juce::AudioBuffer<float>& buffer)
{
    auto& main = *context->buffer;
    const auto& monitor = *context->inputBuffer;
    const auto numSamples = buffer.getNumSamples();
    const auto target = context->globalMixGain.load();
    const auto step = context->gainRampStep.load();

    const auto inputs = context->numInputChannels.load();
    const auto mixChannels = juce::jmin (juce::jmax (inputs, 1), main.getNumChannels(), buffer.getNumChannels());

    for (int ch = 0; ch < mixChannels; ++ch)
    {
        buffer.clear (ch, 0, numSamples);

        if (ch < inputs)
            main.addFrom (ch, 0, monitor, ch, 0, numSamples);

        globalGainCurrent = ProcessorGain::addWithRamp (buffer.getWritePointer (ch), main.getReadPointer (ch), numSamples,
                                                        target, globalGainCurrent, step);
    }

    // A mono (or absent) input still plays on every output channel.
    const auto outputs = juce::jmin (context->numOutputChannels.load(), buffer.getNumChannels());

    for (int ch = mixChannels; ch < outputs && mixChannels > 0; ++ch)
        buffer.copyFrom (ch, 0, buffer, mixChannels - 1, 0, numSamples);

    NonFiniteOutputGuard::silenceNonFiniteBlock (buffer, numSamples, *context);
}

void KavrelAudioProcessor::drainAfterQueues()
{
    const juce::ScopedLock lock (tracks.getLock());

    for (auto* track : tracks)
        track->drainAfterQueue();
}

void KavrelAudioProcessor::publishLoopPositions()
{
    {
        const juce::ScopedLock lock (tracks.getLock());

        for (auto* track : tracks)
            for (int i = 0; i < track->loops.size(); ++i)
                if (auto* loop = track->loops[i])
                    loop->publishPosition();
    }

    const juce::ScopedLock lock (midiTracks.getLock());

    for (auto* track : midiTracks)
    {
        const juce::ScopedLock loopLock (track->loopLock);

        for (int i = 0; i < track->loops.size(); ++i)
            if (auto* loop = track->loops[i])
                loop->publishPosition();
    }
}

//==============================================================================
void KavrelAudioProcessor::updateTempoAndPosition (int numSamples)
{
    const juce::ScopedNoDenormals noDenormals;
    auto& ctx = *context;

    juce::Optional<ProcessorBlock::PositionInfo> host;

    if (auto* head = getPlayHead())
        host = head->getPosition();

    // A part of a block starts later than the position the host gave for the whole block.
    if (host.hasValue() && blockPartOffset > 0)
        host = ProcessorBlock::advancedBy (*host, blockPartOffset, (double) ctx.samplesPerMinute.load());

    const auto hostIsUsable = ProcessorBlock::isUsableHostPosition (host);

    if (ctx.bpm.load() <= 0.0)
        ctx.bpm = 120.0;

    if (ctx.denominator.load() < 1)
        ctx.denominator = 4;

    if (ctx.numerator.load() < 1)
        ctx.numerator = 4;

    if (hostIsUsable)
    {
        const auto signature = host->getTimeSignature().orFallback (ProcessorBlock::TimeSignature { 4, 4 });
        ctx.denominator = signature.denominator;
        ctx.numerator = signature.numerator;
    }

    updateDerivedLengths (false);

    const auto tempo = hostIsUsable ? *host->getBpm() : ctx.bpm.load();

    // A NaN tempo compares unequal, so it counts as a change.
    if (! (tempo == lastTempo) || ctx.numerator.load() != lastNumerator || ctx.denominator.load() != lastDenominator)
    {
        anchorInternalClock();
        ctx.bpm = tempo;
        applyTempoToStretchers (tempo);
        updateDerivedLengths (true);
        lastTempo = tempo;
        lastNumerator = ctx.numerator;
        lastDenominator = ctx.denominator;
    }

    ctx.currentBlockSize = numSamples;

    if (hostIsUsable)
        writeHostPosition (*host);
    else
        writeInternalPosition (numSamples);
}

// The internal clock's bars stay where they are across a tempo change: its quarter notes so far
// are kept, counted at the tempo that played them, and the new tempo counts on from here.
void KavrelAudioProcessor::anchorInternalClock()
{
    const auto samplesPerMinute = static_cast<double> (context->samplesPerMinute.load());

    // Before the first tempo the clock counts from its start.
    if (! (lastTempo > 0.0 && samplesPerMinute > 0.0))
        return;

    internalClockQuarters += static_cast<double> (internalClock - internalClockAnchor) * lastTempo / samplesPerMinute;
    internalClockAnchor = internalClock;
}

// Truncated in steady blocks; in the block of a tempo or time-signature change the samples per
// beat are rounded instead.
void KavrelAudioProcessor::updateDerivedLengths (bool roundSamplesPerBeat)
{
    auto& ctx = *context;
    const auto tempo = ctx.bpm.load();
    const auto samplesPerMinute = static_cast<double> (ctx.samplesPerMinute.load());
    const auto denominator = ctx.denominator.load();

    if (! (tempo > 0.0 && samplesPerMinute > 0.0))
    {
        ctx.samplesPerQuarter = 0;
        ctx.samplesPerBeat = 0;
        return;
    }

    const auto perQuarter = samplesPerMinute / tempo;
    const auto perBeat = denominator > 0 ? perQuarter / denominator * 4.0 : 0.0;

    ctx.samplesPerQuarter = static_cast<int> (perQuarter);
    ctx.samplesPerBeat = static_cast<int> (roundSamplesPerBeat ? std::round (perBeat) : perBeat);
}

// Only the audio thread drives a track's stretcher: tempo and pitch controls change values
// that reach the stretchers here.
void KavrelAudioProcessor::applyTempoToStretchers (double tempo)
{
    const juce::ScopedLock lock (tracks.getLock());

    for (auto* track : tracks)
    {
        auto* stretcher = track->timeStretcher != nullptr ? track->timeStretcher->stretcher.get() : nullptr;

        if (stretcher == nullptr)
            continue;

        const auto recordTempo = track->recordTempo.load();
        const auto holdsLayers = track->layers != nullptr && ! track->layers->empty();

        // A tempo of 0 (or not a number) from a host would make the ratio infinite.
        if (recordTempo > 0.0 && holdsLayers && tempo > 0.0)
            stretcher->setTimeRatio (recordTempo / tempo);

        stretcher->setPitchScale (track->pitchScale.load());
    }
}

// The internal transport always plays; the copy holds the position of this block's first
// sample, as a host's play head does, and the clock then moves on by the block.
void KavrelAudioProcessor::writeInternalPosition (int numSamples)
{
    using namespace ProcessorBlock;

    auto& ctx = *context;

    auto position = ctx.getHostPosition().orFallback (PositionInfo {});
    const auto tempo = ctx.bpm.load();
    const auto samplesPerMinute = static_cast<double> (ctx.samplesPerMinute.load());
    const TimeSignature engineSignature { ctx.numerator.load(), ctx.denominator.load() };

    position.setBpm (tempo);
    position.setIsPlaying (true);
    position.setTimeInSamples (internalClock);

    const auto ppq = samplesPerMinute > 0.0
                         ? internalClockQuarters + static_cast<double> (internalClock - internalClockAnchor) * tempo / samplesPerMinute
                         : 0.0;
    // The bar follows the copy's own signature: the global control panel may have written it.
    const auto signature = position.getTimeSignature().orFallback (engineSignature);
    const auto denominator = signature.denominator > 0 ? signature.denominator : 4;
    const auto barLength = signature.numerator / (denominator * 0.25);
    const auto barStart = barLength > 0.0 ? std::floor (ppq / barLength) * barLength : 0.0;

    position.setPpqPosition (barStart);
    position.setPpqPositionOfLastBarStart (barStart);
    position.setTimeSignature (engineSignature);
    position.setIsLooping (false);
    ctx.quarterNoteOffset = samplesPerMinute > 0.0 ? ppq - static_cast<double> (internalClock) * tempo / samplesPerMinute : 0.0;
    ctx.setHostPosition (position);
    internalClock += numSamples;
}

// The quarter-note field holds the host's last bar start, the bar reference of the views and
// the metronome. The time in samples is the host's own where it gives one: derived from the
// quarter-note position it would be truncated, a sample low at many block starts. The bar
// start is the host's, so bars are counted from the host's bar.
void KavrelAudioProcessor::writeHostPosition (const juce::AudioPlayHead::PositionInfo& host)
{
    using namespace ProcessorBlock;

    auto& ctx = *context;
    auto position = ctx.getHostPosition().orFallback (PositionInfo {});
    const auto tempo = ctx.bpm.load();
    const auto samplesPerMinute = static_cast<double> (ctx.samplesPerMinute.load());
    const auto convertible = tempo > 0.0 && samplesPerMinute > 0.0;

    position.setBpm (host.getBpm());
    position.setEditOriginTime (host.getEditOriginTime());
    position.setIsPlaying (host.getIsPlaying());
    const auto derivedTime = convertible ? static_cast<juce::int64> (std::llround (*host.getPpqPosition() * samplesPerMinute / tempo))
                                         : juce::int64 { 0 };
    position.setTimeInSamples (host.getTimeInSamples().orFallback (derivedTime));
    position.setTimeSignature (host.getTimeSignature().orFallback (TimeSignature { 4, 4 }));
    position.setPpqPosition (host.getPpqPositionOfLastBarStart());

    if (const auto barStart = host.getPpqPositionOfLastBarStart())
        position.setPpqPositionOfLastBarStart (barStart);

    if (const auto loopPoints = host.getLoopPoints())
        position.setLoopPoints (loopPoints);

    position.setIsLooping (host.getIsLooping());
    // The host's bars are where its quarter notes say, whatever tempo its time in samples went
    // by, but not where a quarter-note position rounded to ticks would move them in every block.
    const auto time = *position.getTimeInSamples();
    ctx.quarterNoteOffset = hostGrid.follow (*host.getPpqPosition(), time, tempo, samplesPerMinute);
    ctx.setHostPosition (position);
}

void KavrelAudioProcessor::clearOutputsWithoutInput (juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = juce::jmin (context->currentBlockSize.load(), buffer.getNumSamples());
    const auto lastChannel = juce::jmin (context->numOutputChannels.load(), buffer.getNumChannels());

    for (auto channel = context->numInputChannels.load(); channel < lastChannel; ++channel)
        buffer.clear (channel, 0, numSamples);
}

//==============================================================================
// A pending removal of track 0 is never carried out here.
void KavrelAudioProcessor::finishPendingTrackRequests()
{
    if (pendingTrackChange.load() >= 0)
    {
        // While the message thread binds a track, the change waits for the next block.
        const BindingGuard binding (*this);

        if (binding.isHeld())
            switchActiveTrack (pendingTrackChange.load());
    }

    const auto removal = pendingTrackRemoval.load();

    if (removal > 0)
        handOverRemovedTrack (removal);
}

// The audio thread frees nothing: the removed track goes to the message thread. With no room
// in the ring the request waits for the message thread to empty it.
void KavrelAudioProcessor::handOverRemovedTrack (int trackIndex)
{
    if (releasedTracks.isFull())
        return;

    std::unique_ptr<Track> removed (takeTrackOut (trackIndex));

    if (removed == nullptr)
        return;

    // Told before the track can be freed: from then on no render pass starts drawing its thumbnails.
    if (editorOpen.load())
        if (auto observer = context->callObserver())
            observer->askToRemoveTrack (trackIndex);

    // The only producer found room above.
    const auto handedOver = releasedTracks.tryPush (std::move (removed));
    jassert (handedOver);
    juce::ignoreUnused (handedOver);
}
