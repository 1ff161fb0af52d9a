#include "engine/PluginProcessor.h"

#include "engine/LayerReshaping.h"
#include "core/GainModifier.h"

#include <algorithm>
#include <cmath>

// Drift correction, the per-block transport events of the current track and the recording of
// the active track into its layers.

namespace ProcessorRecording
{
    // Loop samples a block of output reads: fewer when the stretcher lengthens the loop.
    double timeRatioOf (const Track& track)
    {
        const auto* stretcher = track.timeStretcher != nullptr ? track.timeStretcher->stretcher.get() : nullptr;
        const auto ratio = stretcher != nullptr ? stretcher->getTimeRatio() : 1.0;
        return std::abs (ratio - 1.0) > 0.001 && ratio > 0.0 ? ratio : 1.0;
    }

    bool wrapsAtLoopEnd (RecordMode mode)
    {
        return mode == RecordMode::overdub || mode == RecordMode::fixed || mode == RecordMode::punch;
    }

    // Multiplies samples [start, start + length) of every channel by a linear ramp starting at
    // `from` and moving by `step` per sample; the part outside the buffer is left out.
    void rampInPlace (juce::AudioBuffer<float>& buffer, int start, int length, float from, float step)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);

            for (int k = 0; k < length; ++k)
                if (juce::isPositiveAndBelow (start + k, buffer.getNumSamples()))
                    samples[start + k] *= from + step * (float) k;
        }
    }
}

//==============================================================================
void KavrelAudioProcessor::correctDrift()
{
    auto& ctx = *context;

    if (ctx.skipRealignOnce.exchange (false))
        return;

    const auto position = ctx.getHostPosition();
    const auto tempo = ctx.bpm.load();
    const auto samplesPerMinute = (double) ctx.samplesPerMinute.load();

    if (! position.hasValue() || ! position->getIsPlaying() || tempo <= 0.0 || samplesPerMinute <= 0.0)
        return;

    const auto ppqNow = ctx.quarterNotesAt (position->getTimeInSamples().orFallback (0));
    // Judged where the block ends, so that a pass which ends in this block is pulled back in it
    // rather than a block late.
    const auto n = ctx.currentBlockSize.load();
    const auto sinceBar = ppqNow + n * tempo / samplesPerMinute - position->getPpqPositionOfLastBarStart().orFallback (0.0);
    const juce::ScopedLock lock (tracks.getLock());

    for (auto* track : tracks)
        considerDriftCorrection (*track, sinceBar, tempo, samplesPerMinute);
}

// `sinceBar`: the clock's quarter notes from its last bar start to the block's end. In every
// block, a loop that would end it half a sample or more off the clock's bars (or beats) is pulled
// back by whole samples: a loop whose length was rounded to whole samples gains or loses the
// fraction on every pass, and the correction keeps it from ever adding up.
void KavrelAudioProcessor::considerDriftCorrection (Track& track, double sinceBar, double tempo, double samplesPerMinute)
{
    const auto snap = track.getSnapMode();

    if (! (track.isPlaying || track.playbackFadeOutPending)
        || track.takeHasRunPastLoopEnd() || track.isReversed || snap == SnapMode::noSync
        || snap == SnapMode::hostLoop || track.playhead == nullptr || track.realignment->active)
        return;

    auto& ctx = *context;
    double period = 4.0 / ctx.denominator.load();

    if (snap == SnapMode::measure || snap == SnapMode::loop)
    {
        const auto signature = ctx.getHostPosition()->getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature { ctx.numerator.load(), ctx.denominator.load() });
        const auto denominator = signature.denominator > 0 ? signature.denominator : 4;
        period = signature.numerator / (denominator * 0.25);
    }

    if (! (period > 0.0))
        return;

    const auto playhead = *track.playhead;
    const auto loopLength = *track.loopLength;

    if (loopLength <= 0)
        return;

    // A stretched loop counts its own samples at the tempo it was recorded at.
    const auto ratio = ProcessorRecording::timeRatioOf (track);
    const auto loopSamplesPerQuarter = samplesPerMinute / (tempo * ratio);
    const auto carried = track.stretching ? track.stretchReadCarry : 0.0;
    const auto read = ctx.currentBlockSize.load() / ratio;
    const auto blockQuarters = ctx.currentBlockSize.load() * tempo / samplesPerMinute;

    // How far the loop lies behind the clock, in quarter notes, `ahead` loop samples into the block.
    const auto driftAt = [&] (double ahead, double gridQuarters) {
        const auto gridPhase = std::fmod (gridQuarters, period);
        const auto trackPhase = std::fmod (std::fmod (playhead + carried + ahead, (double) loopLength) / loopSamplesPerQuarter, period);
        auto drift = gridPhase - trackPhase;

        if (std::abs (drift) > period * 0.5)
            drift += gridPhase <= trackPhase ? period : -period;

        return drift;
    };

    // A loop whose length is a fraction of a sample off its bars changes its phase by that
    // fraction where it wraps, and a correction moves the whole block: a block that wraps is
    // judged halfway between its start and its end, so that neither side strays a sample.
    const auto wraps = playhead + carried + read >= (double) loopLength;
    const auto atEnd = driftAt (read, sinceBar);
    const auto drift = wraps ? 0.5 * (atEnd + driftAt (0.0, sinceBar - blockQuarters)) : atEnd;
    const auto correction = (int) std::lround (drift * loopSamplesPerQuarter);

    if (correction == 0 || (correction > 0 && playhead > loopLength - correction) || (correction < 0 && playhead < -correction))
        return;

    auto& record = *track.realignment;
    record.correction = correction;
    record.step = (correction > 0 ? 1 : -1) * juce::jmin (record.blockSize, std::abs (correction));
    record.blocksLeft = 1;
    record.fadeInGain = 0.0f;
    record.fadeOutGain = 1.0f;
    record.active = true;
    record.crossfading = true;
}

//==============================================================================
KavrelAudioProcessor::BlockEvents KavrelAudioProcessor::handleBlockEvents()
{
    BlockEvents events;
    auto* current = getCurrentTrack();

    if (current == nullptr)
        return events;

    int recordStart = -1, recordStop = -1, playStart = -1, playStop = -1, reverseStart = -1, reverseStop = -1;
    int muteAt = -1, soloAt = -1, loopChangeAt = -1;

    captureTrigger (recordStart);

    const auto snap = current->getSnapMode();
    auto sync = current->getNextSynchronizationPoint (snap);

    if (sync < 0)
        sync = hostSynchronizer->getNextSynchronizationPoint (snap);

    if (current->isRecording && ! current->isRecordingArmed())
        recordStop = sync;
    else if (! current->isRecording && current->isRecordingArmed())
    {
        if (current->isAutoTrigger() && ! current->triggerFired)
            recordStart = -1;
        else if (snap != SnapMode::noSync)
            recordStart = sync;
    }

    if (! current->isPlaying && current->isPlayArmed())
        playStart = sync;
    else if (isGlobalCommandPending (GlobalCommand::startAll) || isGlobalCommandPending (GlobalCommand::resumeAll))
        playStart = sync;
    else if (current->isPlaying && ! current->isPlayArmed())
        playStop = sync;
    else if (isGlobalCommandPending (GlobalCommand::stopAll) || isGlobalCommandPending (GlobalCommand::pauseAll))
        playStop = sync;

    if (! current->isReversed && current->isReverseArmed())
        reverseStart = sync;
    else if (current->isPlaying && current->isReversed && ! current->isReverseArmed())
        reverseStop = sync;

    if (current->loopChangePending)
        loopChangeAt = sync;

    if (current->isMuted != current->isMuteArmed() || isGlobalCommandPending (GlobalCommand::muteAll))
        muteAt = sync;

    if (current->isSoloed != current->isSoloArmed())
        soloAt = sync;

    fadeOutAheadOfTransitions (playStop, muteAt, loopChangeAt, soloAt);
    handlePlaybackEvent (playStart, playStop);
    handleRecordingEvent (recordStart, recordStop);
    handleReverseEvent (reverseStart, reverseStop);
    handleMuteEvent (muteAt);
    handleLoopChangeEvent (loopChangeAt);
    events.soloChanged = handleSoloEvent (soloAt);
    events.recordStopOffset = recordStop;
    return events;
}

//==============================================================================
void KavrelAudioProcessor::recordActiveTrack (int recordStopOffset)
{
    using namespace ProcessorRecording;

    auto* active = activeTrack;
    const auto& main = *context->buffer;

    if (active != nullptr)
        continuePunchOut (*active);

    if (active == nullptr || ! (active->isRecording || active->recordStopPending) || main.getNumSamples() == 0
        || active->layers == nullptr)
        return;

    auto& track = *active;
    auto& ctx = *context;
    const auto mode = track.getRecordMode();
    auto& currentLayer = *track.currentLayerIndex;
    const auto n = ctx.currentBlockSize.load();
    const auto maxRecordSamples = ctx.maxRecordSamples.load();

    if ((mode == RecordMode::overwrite || mode == RecordMode::punch) && currentLayer < 0 && ! track.layers->empty())
        currentLayer = 0;

    // A pass begins at its start offset in the block: main[from] is the take's first sample. A
    // take that had to wait for its layer starts at the next block's start.
    const auto startsPass = track.recordingJustStarted.load();
    const auto from = startsPass ? juce::jlimit (0, n, track.recordStartOffset) : 0;
    track.recordStartOffset = 0;

    const auto available = n - from;
    const auto remaining = maxRecordSamples - track.recordPosition;
    const auto stopAt = juce::jlimit (from, n, recordStopOffset);
    track.recordStopOffset = juce::jmin (stopAt - from, remaining);
    const auto count = juce::jmin (remaining, available);
    // A fade-out reaches back over what earlier blocks wrote: the whole fade length, however
    // short this block.
    const auto fade = ctx.fadeLength.load();

    if (startsPass && ! beginRecordingPass (track, mode, available))
    {
        keepWaitingTakeOnTime (track, mode, available);
        return;
    }

    auto layer = track.currentLoop->recordingLayer;

    if (layer == nullptr || layer->buffer == nullptr)
        return;

    const auto loopLength = *track.loopLength;
    const auto stopping = track.recordStopPending.load();
    const auto passPosition = track.recordPosition;
    // The pass reached the loop end with the last block and was faded out there: nothing of
    // this block belongs to it, and it is not faded a second time.
    const auto endedWithLastBlock = wrapsAtLoopEnd (mode) && loopLength > 0 && passPosition >= loopLength && ! startsPass;
    const auto toLoopEnd = juce::jmin (juce::jmax (loopLength - track.recordPosition, 0), count);
    // A take that stops at or before the loop end keeps nothing behind its stop.
    const auto wraps = wrapsAtLoopEnd (mode) && loopLength > 0 && available + track.recordPosition >= loopLength
                       && ! (stopping && track.recordStopOffset <= toLoopEnd);
    // While it records, a new top layer is not heard; in the block where its pass ends the
    // part this block wrote is not heard either.
    const auto takeWasHidden = loopLength > 0 && (int) mode <= (int) RecordMode::append && layer == track.layers->back();
    auto copied = count;

    if (wraps)
    {
        copied = startsPass ? 0 : toLoopEnd;

        if (loopLength == track.recordPosition)
            track.recordPosition = 0;
    }
    else if (endedWithLastBlock && stopping)
        copied = 0;

    if (startsPass || track.recordPosition == 0)
        track.recordFadeInPlayed = 0;

    const auto fadeOut = (stopping || wraps) && ! endedWithLastBlock ? fade : 0;
    auto& audio = *layer->buffer;
    const auto start = track.recordPosition;
    // A layer is never written past its end. Should its growth come too late, the take keeps its
    // timing and what did not fit is lost.
    const auto passed = copied;
    copied = juce::jlimit (0, juce::jmax (0, audio.getNumSamples() - start), copied);
    // "Punch" and "Overwrite" write over what the layer held: it is kept aside, so the take
    // crossfades into and out of it.
    const auto overwrites = mode == RecordMode::punch || mode == RecordMode::overwrite;

    if (overwrites)
        keepOverwrittenSamples (track, audio, start, copied);

    writeTakeSamples (track, audio, main, from, start, copied, overwrites);

    if (fadeOut > 0)
    {
        layer->complete = true;

        if (! wraps && stopping && loopLength > 0)
            endTakeInsideLoop (track, audio, start + track.recordStopOffset, start + copied,
                               juce::jmin (fadeOut, start + track.recordStopOffset), overwrites);
        else if ((wraps || (stopping && loopLength == 0)) && passPosition > fadeOut && ! startsPass)
        {
            // On this thread, before the pass is first heard. The fade-out ends where the pass
            // ends: at the loop end, or at the stop offset, behind which nothing of the block is
            // kept. The pass's head was faded in as it was written.
            const auto end = wraps ? loopLength : start + track.recordStopOffset;
            endTakeInsideLoop (track, audio, end, wraps ? end : start + copied, juce::jmin (ctx.fadeLength.load(), end), false);
        }
    }

    // A pass that ended at the block start holds nothing of this block: its head plays as it is.
    if (takeWasHidden && ((wraps && toLoopEnd > 0) || (stopping && ! wraps && ! endedWithLastBlock)))
        track.hiddenSegmentLayer = layer->index;

    auto advance = passed;
    const auto tail = available - toLoopEnd;

    if (wraps && tail > 0)
    {
        if (! wrapRecordingPass (track, loopLength - toLoopEnd, from + toLoopEnd, tail))
        {
            // The next pass begins once its layer comes, where the take is by then.
            track.recordPosition = 0;
            track.recordingJustStarted = true;
            keepWaitingTakeOnTime (track, mode, tail);
            return;
        }

        advance = tail;

        // The take stops in the new pass: nothing behind the stop is kept.
        if (stopping)
            advance = endTakeInNewPass (track, track.recordStopOffset - toLoopEnd, tail);
    }
    else if (stopping && ! wraps)
    {
        advance = track.recordStopOffset;
        track.playedAfterTakeEnd = n - (from + track.recordStopOffset);
        track.recordingJustStarted = false;
        track.recordStopPending = false;
        track.updateVisualizationBuffers();
    }
    else if (startsPass)
        track.recordingJustStarted = false;

    track.recordPosition += advance;

    if (stopping && ! wraps && loopLength == 0)
        track.settleFirstTake (stopAt);

    if (track.recordPosition >= maxRecordSamples)
    {
        track.StopRecordingAfter();
        track.isRecording = false;
        track.setRecordingArmed (false);
    }

    LayerReshaping::askForGrowth (track, ctx);
}

// The stop falls behind the loop end: the new pass keeps the samples up to the stop, faded
// out, and the take ends there. Returns how far the pass got.
int KavrelAudioProcessor::endTakeInNewPass (Track& track, int stopInPass, int written)
{
    auto& audio = *track.currentLoop->recordingLayer->buffer;
    const auto end = juce::jlimit (0, written, stopInPass);
    const auto fadeOut = juce::jmin (context->fadeLength.load(), end);

    endTakeInsideLoop (track, audio, end, juce::jmin (written, audio.getNumSamples()), fadeOut, false);
    track.currentLoop->recordingLayer->complete = true;
    track.recordStopPending = false;
    track.updateVisualizationBuffers();
    return end;
}

// The take ends at `end`: faded out over the samples before it, and what the block wrote behind
// it is taken out again, so it is not heard in the loop. A take that wrote over the layer's own
// material is heard as it is written: it crossfades back into that material from `end` on.
void KavrelAudioProcessor::endTakeInsideLoop (Track& track, juce::AudioBuffer<float>& audio, int end, int writtenEnd,
                                              int fadeOut, bool overwrote)
{
    if (overwrote)
    {
        crossfadeBackAtPunchOut (track, audio, end, writtenEnd);
        return;
    }

    if (fadeOut > 0)
        ProcessorRecording::rampInPlace (audio, end - fadeOut, fadeOut, 1.0f, -1.0f / (float) fadeOut);

    if (end < writtenEnd)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.clear (ch, end, writtenEnd - end);
}

// Behind the punch-out the input fades out as the layer's own material, kept aside as it was
// written over, fades back in; a crossfade that does not end in this block goes on in the next.
void KavrelAudioProcessor::crossfadeBackAtPunchOut (Track& track, juce::AudioBuffer<float>& audio, int end, int writtenEnd)
{
    const auto fade = context->fadeLength.load();
    const auto* kept = track.overwrittenSamples.get();
    const auto keptStart = track.overwrittenEnd - track.overwrittenLength;
    const auto last = juce::jmin (writtenEnd, audio.getNumSamples());

    for (int ch = 0; ch < audio.getNumChannels() && kept != nullptr && ch < kept->getNumChannels(); ++ch)
    {
        auto* samples = audio.getWritePointer (ch);

        for (auto x = juce::jmax (end, 0); x < last; ++x)
        {
            if (! juce::isPositiveAndBelow (x - keptStart, track.overwrittenLength))
                continue;

            const auto rise = juce::jmin (1.0f, (float) (x - end) / (float) fade);
            samples[x] = samples[x] * (1.0f - rise) + kept->getSample (ch, x - keptStart) * rise;
        }
    }

    track.punchOutLeft = juce::jmax (0, end + fade - last);
    track.punchOutPosition = last;
    track.punchOutLayer = track.currentLoop->recordingLayer.get();
}

// The next blocks of a punch-out's crossfade: the input over the layer's material, which is
// still in place there.
void KavrelAudioProcessor::continuePunchOut (Track& track)
{
    if (track.punchOutLeft <= 0)
        return;

    const auto* layer = track.currentLoop != nullptr ? track.currentLoop->recordingLayer.get() : nullptr;
    const auto fade = context->fadeLength.load();

    if (layer == nullptr || layer != track.punchOutLayer || layer->buffer == nullptr || fade <= 0)
    {
        track.punchOutLeft = 0;
        return;
    }

    const auto& main = *context->buffer;
    auto& audio = *layer->buffer;
    const auto length = juce::jmax (0, juce::jmin (track.punchOutLeft, context->currentBlockSize.load(),
                                                   juce::jmin (audio.getNumSamples(), *track.loopLength) - track.punchOutPosition));
    const auto done = fade - track.punchOutLeft;

    for (int ch = 0; ch < juce::jmin (context->numInputChannels.load(), audio.getNumChannels()); ++ch)
    {
        auto* samples = audio.getWritePointer (ch, track.punchOutPosition);
        const auto* input = main.getReadPointer (ch);

        for (int k = 0; k < length; ++k)
        {
            const auto rise = (float) (done + k) / (float) fade;
            samples[k] = input[k] * (1.0f - rise) + samples[k] * rise;
        }
    }

    track.punchOutPosition += length;
    track.punchOutLeft = length > 0 ? track.punchOutLeft - length : 0;
}

// What the take is about to write over, after the fade length just before it, so that a stop can
// crossfade back into the layer's material.
void KavrelAudioProcessor::keepOverwrittenSamples (Track& track, const juce::AudioBuffer<float>& audio, int start, int length)
{
    if (track.overwrittenSamples == nullptr)
        return;

    auto& kept = *track.overwrittenSamples;
    const auto fade = context->fadeLength.load();
    const auto carried = track.overwrittenEnd == start ? juce::jmin (track.overwrittenLength, fade) : 0;
    const auto added = juce::jlimit (0, juce::jmax (0, kept.getNumSamples() - carried), juce::jmin (length, audio.getNumSamples() - start));

    for (int ch = 0; ch < juce::jmin (audio.getNumChannels(), kept.getNumChannels()); ++ch)
    {
        auto* samples = kept.getWritePointer (ch);
        std::copy (samples + track.overwrittenLength - carried, samples + track.overwrittenLength, samples);

        if (added > 0)
            juce::FloatVectorOperations::copy (samples + carried, audio.getReadPointer (ch, start), added);
    }

    track.overwrittenLength = carried + added;
    track.overwrittenEnd = start + added;
}

// The block's input goes into the layer; a pass fades in over the whole fade length, on into the
// next blocks where it begins late in one, and crossfades from what it writes over.
void KavrelAudioProcessor::writeTakeSamples (Track& track, juce::AudioBuffer<float>& audio, const juce::AudioBuffer<float>& main,
                                             int from, int start, int length, bool overwrites)
{
    const auto fade = context->fadeLength.load();
    const auto played = track.recordFadeInPlayed;
    const auto head = played >= 0 && fade > 0 ? juce::jmin (fade - played, length) : 0;
    const auto* kept = overwrites ? track.overwrittenSamples.get() : nullptr;
    const auto keptStart = track.overwrittenEnd - track.overwrittenLength;

    for (int ch = 0; ch < juce::jmin (context->numInputChannels.load(), audio.getNumChannels()); ++ch)
    {
        audio.copyFrom (ch, start, main, ch, from, length);

        if (head <= 0)
            continue;

        audio.applyGainRamp (ch, start, head, (float) played / (float) fade, (float) (played + head) / (float) fade);

        if (kept == nullptr || ch >= kept->getNumChannels())
            continue;

        auto* samples = audio.getWritePointer (ch);

        for (int k = 0; k < head; ++k)
            if (juce::isPositiveAndBelow (start + k - keptStart, track.overwrittenLength))
                samples[start + k] += kept->getSample (ch, start + k - keptStart) * (1.0f - (float) (played + k) / (float) fade);
    }

    track.recordFadeInPlayed = head <= 0 || played + head >= fade ? -1 : played + head;
}

// A take that waits for its layer keeps its timing: once the layer comes, the take goes on where
// it would be by then, and what it would have recorded meanwhile is silent.
void KavrelAudioProcessor::keepWaitingTakeOnTime (Track& track, RecordMode mode, int available)
{
    const auto loopLength = *track.loopLength;
    track.recordPosition += available;

    if (ProcessorRecording::wrapsAtLoopEnd (mode) && loopLength > 0)
        track.recordPosition %= loopLength;
}

// The first block of a pass: which layer the pass writes into. False when a new layer was
// needed and none was prepared: nothing is recorded in this block and the next one tries again.
bool KavrelAudioProcessor::beginRecordingPass (Track& track, RecordMode mode, int available)
{
    auto& list = *track.layers;
    const auto current = *track.currentLayerIndex;
    const auto loopLength = *track.loopLength;
    const auto addsLayers = mode == RecordMode::overdub || mode == RecordMode::fixed || mode == RecordMode::repeat
                            || mode == RecordMode::append;

    if (addsLayers && (loopLength == 0 || available + track.recordPosition < loopLength))
    {
        queueWholeLayerGains (track, current);

        if (current >= 0 && current < (int) list.size() - 1)
        {
            list[(size_t) current]->complete = true;
            track.setActivePlaybackLayer (list[(size_t) current]);
            track.setActiveRecordingLayer (list[(size_t) current]);
            return true;
        }

        const auto& recording = track.currentLoop->recordingLayer;

        if (! list.empty() && recording != nullptr && ! recording->complete)
            return true;

        return addRecordingLayer (track);
    }

    const auto writesExisting = mode == RecordMode::append || mode == RecordMode::overwrite || mode == RecordMode::punch;

    if (writesExisting && juce::isPositiveAndBelow (current, (int) list.size()))
    {
        track.setActivePlaybackLayer (list[(size_t) current]);
        track.setActiveRecordingLayer (list[(size_t) current]);
    }

    return true;
}

// The block crosses the loop end: the finished pass is heard and the next pass starts at the
// loop start with the rest of the block, faded in. False when the next pass has no layer. With
// the layer list full, the finished pass is summed onto the layer below it rather than lost.
bool KavrelAudioProcessor::wrapRecordingPass (Track& track, int segmentStart, int tailStart, int tail)
{
    auto& list = *track.layers;
    auto& current = *track.currentLayerIndex;
    const auto& main = *context->buffer;

    track.updateVisualizationBuffers();
    const auto sumsOntoNewest = canSumOntoNewestLayer (track, segmentStart, tail) && track.loopSnapshot.holdReadersOff();

    // With a sum, the gains wait for it: no copy is made of a layer while it is summed onto.
    if (! sumsOntoNewest)
        queueWholeLayerGains (track, current);

    if (current >= 0 && current < (int) list.size() - 1)
    {
        list[(size_t) current]->complete = true;
        current += 1;
        track.setActivePlaybackLayer (list[(size_t) current]);
        track.setActiveRecordingLayer (list[(size_t) current]);
    }
    else if (sumsOntoNewest)
        track.newestLayerSum.begin (*list[list.size() - 2], *list.back(), segmentStart, *track.loopLength);
    else if (! addRecordingLayer (track))
        return false;

    track.recordPosition = 0;
    auto& audio = *track.currentLoop->recordingLayer->buffer;
    const auto written = juce::jmin (tail, audio.getNumSamples());

    track.recordFadeInPlayed = 0;
    writeTakeSamples (track, audio, main, tailStart, 0, written, false);
    track.recordingJustStarted = false;
    return true;
}

namespace
{
    // Read in this order: the allocator thread counts an item before it sends it and lets the
    // count go only after it took the item back, so a count read first is never too low.
    bool hasWorkOnItsWay (const AllocatorRings& rings)
    {
        const auto counted = rings.layerBuffersInFlight.load();
        const auto handedBack = (int) (rings.swappedLayerBuffers.size() + rings.appliedGainJobs.size());
        return counted > handedBack;
    }
}

// The pass's layer is the last of a full list; the one below it is finished and nothing off this
// thread holds a copy of it to swap in: no growth, gain job or prepared buffer is on its way
// (what was handed back is only let go). The loop snapshot's readers are held off by the caller.
// The tail the next pass writes now must not reach the part of the pass summed after the block.
bool KavrelAudioProcessor::canSumOntoNewestLayer (const Track& track, int segmentStart, int tail) const
{
    const auto& list = *track.layers;
    const auto& rings = *context->rings;
    const auto size = (int) list.size();

    if (size < 2 || track.currentLoop->hasRoomForLayer() || *track.currentLayerIndex != size - 1 || tail > segmentStart
        || track.newestLayerSum.isPending())
        return false;

    const auto& pass = list.back();
    const auto& newest = list[(size_t) size - 2];

    return pass == track.currentLoop->recordingLayer && pass->buffer != nullptr && pass->complete.load()
           && newest != nullptr && newest->buffer != nullptr && newest->complete.load() && track.layerGrowth.isIdle()
           && rings.pendingGainJobs.isEmpty() && ! hasWorkOnItsWay (rings);
}

// After the block was heard: the rest of the sum, the summed layer's waveform and the gains the
// wrap left for it.
void KavrelAudioProcessor::finishNewestLayerSum()
{
    auto* track = activeTrack;

    if (track == nullptr || ! track->newestLayerSum.isPending())
        return;

    auto* summed = track->newestLayerSum.finish();
    track->loopSnapshot.letReadersIn();
    summed->makeVisualizationBuffer (*track->loopLength);
    track->currentLoop->updateFlattenedVisualizationBuffer();
    queueWholeLayerGains (*track, summed->index);
}

// A new layer for the next pass. False when no prepared layer was left.
bool KavrelAudioProcessor::addRecordingLayer (Track& track)
{
    auto& list = *track.layers;
    const auto before = list.size();
    const auto& recording = track.currentLoop->recordingLayer;

    if (! list.empty() && recording != nullptr && ! recording->complete)
        return true;

    auto added = track.AddLayer (true);

    if (list.size() == before)
        return false;

    // The new pass is the top layer, as at the first pass: hidden while it is recorded, heard
    // once the take ends inside it.
    track.setActivePlaybackLayer (added);
    track.setActiveRecordingLayer (added);
    return true;
}

void KavrelAudioProcessor::queueWholeLayerGains (Track& track, int upToLayer)
{
    const auto& list = *track.layers;
    const auto gain = context->overdubLayerGain.load();

    // A gain of 1 changes nothing: queued, it would only keep the ring busy.
    if (gain == 1.0f)
        return;

    for (int j = 0; j <= upToLayer && j < (int) list.size(); ++j)
        if (list[(size_t) j]->buffer != nullptr)
            queueGainJob (*context->rings, list[(size_t) j]->buffer, 0, 0, gain, gain, GainModifier::constantOverBuffer);
}
