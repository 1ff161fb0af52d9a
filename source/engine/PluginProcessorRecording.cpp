#include "engine/PluginProcessor.h"

#include "engine/LayerReshaping.h"
#include "tracks/GainModifier.h"

#include <cmath>

// Drift correction, the per-block transport events of the current track and the recording of
// the active track into its layers.

namespace ProcessorRecording
{
    bool stretcherIsNeutral (const Track& track)
    {
        const auto* stretcher = track.timeStretcher != nullptr ? track.timeStretcher->stretcher.get() : nullptr;

        return stretcher == nullptr
               || (std::abs (stretcher->getTimeRatio() - 1.0) <= 0.001 && std::abs (stretcher->getPitchScale() - 1.0) <= 0.001);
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
    const auto samplesPerQuarter = (juce::int64) ctx.samplesPerQuarter.load();

    if (! position.hasValue() || ! position->getIsPlaying() || tempo <= 0.0 || samplesPerMinute <= 0.0 || samplesPerQuarter <= 0)
        return;

    const auto now = position->getTimeInSamples().orFallback (0);
    const auto ppqNow = (double) now * tempo / samplesPerMinute;
    const auto nowSamples = (juce::int64) (ppqNow * samplesPerMinute / tempo);

    // Only the block that starts a quarter note.
    if (nowSamples % samplesPerQuarter >= ctx.fadeLength.load())
        return;

    const juce::ScopedLock lock (tracks.getLock());

    for (auto* track : tracks)
        considerDriftCorrection (*track, ppqNow, tempo, samplesPerMinute);
}

void KavrelAudioProcessor::considerDriftCorrection (Track& track, double ppqNow, double tempo, double samplesPerMinute)
{
    const auto snap = track.getSnapMode();

    if (! ProcessorRecording::stretcherIsNeutral (track) || ! (track.isPlaying || track.playbackFadeOutPending)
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
    const auto gridPhase = std::fmod (ppqNow, period);
    const auto trackPhase = std::fmod (playhead * tempo / samplesPerMinute, period);
    auto drift = gridPhase - trackPhase;

    if (std::abs (drift) > period * 0.5)
        drift += gridPhase <= trackPhase ? period : -period;

    // Rounded: truncated, a drift of 511.99 samples would leave one sample for good.
    const auto correction = (int) std::lround (drift * samplesPerMinute / tempo);

    if (std::abs (correction) < ctx.sampleRate.load() / 400 || (correction > 0 && playhead > loopLength - correction)
        || (correction < 0 && playhead < -correction))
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
    const auto fade = juce::jmin (ctx.fadeLength.load(), n);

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

    const auto fadeIn = startsPass || track.recordPosition == 0 ? fade : 0;
    const auto fadeOut = stopping || wraps ? fade : 0;
    auto& audio = *layer->buffer;
    const auto start = track.recordPosition;
    // A layer is never written past its end. Should its growth come too late, the take keeps its
    // timing and what did not fit is lost.
    const auto passed = copied;
    copied = juce::jlimit (0, juce::jmax (0, audio.getNumSamples() - start), copied);

    for (int ch = 0; ch < juce::jmin (ctx.numInputChannels.load(), audio.getNumChannels()); ++ch)
    {
        audio.copyFrom (ch, start, main, ch, from, copied);

        if (fadeIn > 0 && copied > 0)
        {
            const auto length = juce::jmin (fadeIn, copied);
            audio.applyGainRamp (ch, start, length, 0.0f, (float) length / (float) fadeIn);
        }
    }

    if (fadeOut > 0)
    {
        layer->complete = true;

        if (! wraps && stopping && loopLength > 0)
            endTakeInsideLoop (audio, start + track.recordStopOffset, start + copied, fadeOut);
        else if ((wraps || (stopping && loopLength == 0)) && passPosition > fadeOut && ! startsPass)
        {
            // Once, covering every channel; the fade-out ends where the pass ends: at the loop
            // end, or at the stop offset, behind which nothing of the block is kept.
            const auto end = wraps ? loopLength : start + track.recordStopOffset;

            if (! wraps)
                endTakeInsideLoop (audio, end, start + copied, 0);

            const auto fadeLength = ctx.fadeLength.load();
            queueGainJob (*ctx.rings, layer->buffer, end - fadeLength, fadeLength, 1.0f, 0.0f, GainModifier::rampOverRange);
            queueGainJob (*ctx.rings, layer->buffer, 0, fadeLength, 0.0f, 1.0f, GainModifier::rampOverRange);
        }
    }

    if (takeWasHidden && (wraps || stopping))
        track.hiddenSegmentLayer = layer->index;

    auto advance = passed;
    const auto tail = available - toLoopEnd;

    if (wraps && tail > 0)
    {
        if (! wrapRecordingPass (track, from + toLoopEnd, tail))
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

    endTakeInsideLoop (audio, end, juce::jmin (written, audio.getNumSamples()), fadeOut);
    track.currentLoop->recordingLayer->complete = true;
    track.recordStopPending = false;
    track.updateVisualizationBuffers();
    return end;
}

// The take ends at `end`: faded out over the samples before it (unless a gain job does that), and
// what the block wrote behind it is taken out again, so it is not heard in the loop.
void KavrelAudioProcessor::endTakeInsideLoop (juce::AudioBuffer<float>& audio, int end, int writtenEnd, int fadeOut)
{
    if (fadeOut > 0)
        ProcessorRecording::rampInPlace (audio, end - fadeOut, fadeOut, 1.0f, -1.0f / (float) fadeOut);

    if (end < writtenEnd)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.clear (ch, end, writtenEnd - end);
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
// loop start with the rest of the block, faded in. False when the next pass has no layer.
bool KavrelAudioProcessor::wrapRecordingPass (Track& track, int tailStart, int tail)
{
    auto& list = *track.layers;
    auto& current = *track.currentLayerIndex;
    const auto& main = *context->buffer;

    track.updateVisualizationBuffers();
    queueWholeLayerGains (track, current);

    if (current >= 0 && current < (int) list.size() - 1)
    {
        list[(size_t) current]->complete = true;
        current += 1;
        track.setActivePlaybackLayer (list[(size_t) current]);
        track.setActiveRecordingLayer (list[(size_t) current]);
    }
    else if (! addRecordingLayer (track))
        return false;

    track.recordPosition = 0;
    auto& audio = *track.currentLoop->recordingLayer->buffer;
    const auto written = juce::jmin (tail, audio.getNumSamples());
    const auto fade = juce::jmin (context->fadeLength.load(), written);

    for (int ch = 0; ch < juce::jmin (context->numInputChannels.load(), audio.getNumChannels()); ++ch)
    {
        audio.copyFrom (ch, 0, main, ch, tailStart, written);

        if (fade > 0)
            audio.applyGainRamp (ch, 0, fade, 0.0f, 1.0f);
    }

    track.recordingJustStarted = false;
    return true;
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

    for (int j = 0; j <= upToLayer && j < (int) list.size(); ++j)
        if (list[(size_t) j]->buffer != nullptr)
            queueGainJob (*context->rings, list[(size_t) j]->buffer, 0, 0, gain, gain, GainModifier::constantOverBuffer);
}
