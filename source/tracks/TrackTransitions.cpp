#include "tracks/Track.h"

#include "core/GainModifier.h"

#include "core/KavrelContext.h"

#include <cmath>

// The two halves of every transport change, the After queue and the end of a take.

//==============================================================================
// A queue that is full takes nothing more: growing it would allocate on the audio thread.
void Track::queueAfterHalf (AfterHalf half)
{
    {
        const juce::SpinLock::ScopedLockType lock (afterQueueLock);

        if (afterQueue.size() < afterQueue.capacity())
        {
            afterQueue.push_back (half);
            return;
        }
    }

    context->logWith ([] (std::string& line) { line.append ("After queue full: a transition was dropped"); });
}

bool Track::takeLastAfterHalf (AfterHalf& half)
{
    const juce::SpinLock::ScopedLockType lock (afterQueueLock);

    if (afterQueue.empty())
        return false;

    half = afterQueue.back();
    afterQueue.pop_back();
    return true;
}

void Track::drainAfterQueue()
{
    // The block has read the playhead, a fade-out under way too: a take waiting to start here
    // starts from the rewound one.
    if (rewindRequested.exchange (false) && ! isPlaying)
        *playhead = 0;

    startWaitingTake();

    for (AfterHalf half = nullptr; takeLastAfterHalf (half);)
        (this->*half)();
}

void Track::resetRealignment()
{
    realignment->resetToIdle();
}

//==============================================================================
void Track::StartRecordingBefore()
{
    // A take under way is not started twice (a resumed take may already have started when its
    // arming re-entered the record handling).
    if (isRecording)
        return;

    const auto mode = getRecordMode();

    // A new take discards the redo history, so no undone layer is overwritten or heard again.
    dropUndoneLayers();

    const auto startPosition = juce::jmax (loopPositionAt (recordStartOffset), 0);

    if (mode == RecordMode::overwrite)
    {
        // The loop is cut just behind the take's start, keeping one fade length of the old material.
        const auto cut = startPosition + context->fadeLength.load() + 1;

        if (cut < *loopLength)
            *loopLength = cut;
    }

    auto& list = *layers;

    if (list.empty())
    {
        if (mode == RecordMode::fixed)
            *loopLength = fixedLoopLength();

        recordTempo = context->bpm.load();
        currentLoop->AddLayer (false, context);

        if (! list.empty() && list.back() != nullptr)
            replaceLoopLayer (currentLoop->recordingLayer, list.back());
    }
    else
    {
        auto current = *currentLayerIndex;
        const auto count = (int) list.size();
        const auto addsLayer = mode == RecordMode::repeat || mode == RecordMode::append;

        if (addsLayer && juce::isPositiveAndBelow (current, count) && *loopLength > 0)
        {
            replaceLoopLayer (currentLoop->playbackLayer, list[(size_t) current]);
            currentLoop->AddLayer (true, context);
            replaceLoopLayer (currentLoop->recordingLayer, list.back());
        }
        else
        {
            if (! juce::isPositiveAndBelow (current, count))
                *currentLayerIndex = current = count - 1;

            replaceLoopLayer (currentLoop->playbackLayer, list[(size_t) current]);
            replaceLoopLayer (currentLoop->recordingLayer, list[(size_t) current]);
        }
    }

    isRecording = true;
    context->contentChanged.store (true, std::memory_order_relaxed);
    noSyncTakeWaiting = false;
    recordPosition = startPosition;
    recordingJustStarted = true;
    queueAfterHalf (&Track::StartRecordingAfter);
}

// fixedSize beats of the time signature, never longer than the longest take: a longer loop
// would be read past the end of its layers.
int Track::fixedLoopLength() const
{
    const auto tempo = context->bpm.load();
    const auto samplesPerMinute = (double) context->samplesPerMinute.load();
    const auto denominator = context->denominator.load();

    if (tempo <= 0.0 || samplesPerMinute <= 0.0 || denominator <= 0)
        return 0;

    const auto beats = samplesPerMinute * fixedSize.load() / tempo / denominator * 4.0;
    return (int) juce::jmin (beats, (double) context->maxRecordSamples.load());
}

int Track::loopPositionAt (int offset) const
{
    const auto length = *loopLength;

    if (! isPlaying || length <= 0)
        return *playhead;

    const auto position = *playhead + juce::jmax (0, offset - playbackStartOffset);
    return position >= length ? position - length : position;
}

void Track::settleFirstTake (int stopOffset)
{
    *loopLength = recordPosition;
    *playhead = 0;
    playbackStartOffset = stopOffset;
    firstTakeSettledInBlock = true;
}

void Track::StartRecordingAfter()
{
    notifyPlayState();
}

void Track::StopRecordingBefore()
{
    isRecording = false;

    if (getRecordMode() != RecordMode::punch)
        setRecordingArmed (false);

    recordStopPending = true;
    queueAfterHalf (&Track::StopRecordingAfter);
}

// The take becomes loop material: its end sets or extends the loop, a layer left over above it
// and a silent take are dropped, and its beat analysis is handed to the allocator thread.
void Track::StopRecordingAfter()
{
    // A take stopped while it still waited for its layer never began its pass: it recorded
    // nothing, though its position moved on.
    const auto takeLength = recordingJustStarted.load() ? 0 : recordPosition;
    const auto mode = getRecordMode();

    if (takeLength > *loopLength)
        extendLoopToTake (takeLength, mode);
    else if (firstTakeSettledInBlock)
        showLoopOfTake();

    firstTakeSettledInBlock = false;
    playedAfterTakeEnd = 0;

    requestTakeAnalysis (takeLength);

    if (mode != RecordMode::punch)
        setRecordingArmed (false);

    dropLeftOverLayer();
    dropSilentTake (takeLength);

    setStopArmed (false);
    recordStopPending = false;
    recordingJustStarted = false;
    triggerFired = false;
    notifyPlayState();
}

void Track::extendLoopToTake (int takeLength, RecordMode mode)
{
    const auto oldLength = *loopLength;

    if (mode == RecordMode::repeat && oldLength > 0)
        repeatLayersBelowTake (takeLength, oldLength);

    // The longer loop's next pass began where the take ended, inside the block.
    *loopLength = takeLength;
    *playhead = playedAfterTakeEnd % takeLength;
    showLoopOfTake();
}

void Track::showLoopOfTake()
{
    auto& list = *layers;
    const auto current = *currentLayerIndex;

    if (juce::isPositiveAndBelow (current, (int) list.size()))
        setActivePlaybackLayer (list[(size_t) current]);

    for (auto& layer : list)
        if (layer != nullptr)
            layer->makeVisualizationBuffer (*loopLength);

    updateVisualizationBuffers();
    currentLoop->updateFlattenedVisualizationBuffer();
}

// "Repeat": the layers below the take are repeated from their start to fill the new length.
void Track::repeatLayersBelowTake (int takeLength, int oldLength)
{
    const auto passes = takeLength / oldLength;
    const auto rest = takeLength - passes * oldLength;

    for (int pass = 1; pass <= passes; ++pass)
    {
        const auto copyLength = pass < passes ? oldLength : rest;

        if (copyLength == 0)
            continue;

        for (int i = 0; i < *currentLayerIndex && i < (int) layers->size(); ++i)
        {
            const auto& buffer = (*layers)[(size_t) i]->buffer;
            const auto destination = pass * oldLength;

            if (buffer == nullptr || destination + copyLength > buffer->getNumSamples())
                continue;

            for (int ch = 0; ch < juce::jmin (buffer->getNumChannels(), context->numInputChannels.load()); ++ch)
                buffer->copyFrom (ch, destination, *buffer, ch, 0, copyLength);

            const auto gain = context->overdubLayerGain.load();
            queueGainJob (*context->rings, buffer, 0, 0, gain, gain, GainModifier::constantOverBuffer);
        }
    }
}

void Track::requestTakeAnalysis (int takeLength)
{
    const auto& list = *layers;
    const auto current = *currentLayerIndex;

    if (takeLength <= 0 || quantMode.load() == (int) QuantMode::off || ! juce::isPositiveAndBelow (current, (int) list.size())
        || takeAnalysisPending.load())
        return;

    const auto& layer = list[(size_t) current];

    if (layer->buffer == nullptr || layer->buffer->getNumSamples() < takeLength)
        return;

    takeAnalysisLayer = layer;
    takeAnalysisBuffer = layer->buffer;
    takeAnalysisLength = takeLength;
    takeAnalysisPending = true;
}

void Track::dropLeftOverLayer()
{
    auto& current = *currentLayerIndex;

    if (current < 0 || current >= (int) layers->size() - 1)
        return;

    current += 1;
    removeLastLayer();
    current = juce::jmin (current, (int) layers->size() - 1);
}

// A silent take on a loop that has other layers is dropped; a silent first take stays.
void Track::dropSilentTake (int takeLength)
{
    auto& list = *layers;
    auto& current = *currentLayerIndex;

    if (list.size() < 2 || takeLength <= 0 || ! juce::isPositiveAndBelow (current, (int) list.size()))
        return;

    const auto& buffer = list[(size_t) current]->buffer;

    if (buffer == nullptr || ! isSilent (*buffer, juce::jmin (takeLength, buffer->getNumSamples())))
        return;

    removeLayerAt (current);
    current = juce::jmax (0, juce::jmin (current - 1, (int) list.size() - 1));
    setActivePlaybackLayer (list[(size_t) current]);

    for (auto& layer : list)
        layer->makeVisualizationBuffer (*loopLength);

    currentLoop->updateFlattenedVisualizationBuffer();
}

bool Track::isSilent (const juce::AudioBuffer<float>& buffer, int length)
{
    constexpr float threshold = 0.001f;
    const auto channels = buffer.getNumChannels();

    if (channels == 0 || buffer.hasBeenCleared() || length <= 0)
        return true;

    double levelSum = 0.0;

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* samples = buffer.getReadPointer (ch);
        double squares = 0.0;

        for (int i = 0; i < length; ++i)
            squares += (double) samples[i] * samples[i];

        levelSum += std::sqrt (squares / length);
    }

    return buffer.getMagnitude (0, length) < threshold && levelSum / channels < threshold;
}

void Track::StartPlaybackBefore()
{
    setPlayArmed (true);
    pausedByPauseAll = false;
    isPlaying = true;
    playbackFadeInPending = true;
    queueAfterHalf (&Track::StartPlaybackAfter);
    context->skipRealignOnce = true;
}

void Track::StartPlaybackAfter()
{
    if (isStopArmed())
        setStopArmed (false);

    playbackFadeInPending = false;
    notifyPlayState();
    resetRealignment();
}

void Track::StopPlaybackBefore()
{
    isPlaying = false;
    setPlayArmed (false);
    playbackFadeOutPending = true;
    queueAfterHalf (&Track::StopPlaybackAfter);
}

void Track::StopPlaybackAfter()
{
    *playhead = 0;
    playbackFadeOutPending = false;
    setStopArmed (false);

    if (auto observer = editorObserver (true))
        observer->askToUpdatePlayHead (0, isReversed);

    notifyPlayState();
    *loopProgress = 0.0f;
}

void Track::PausePlaybackBefore()
{
    if (! isPlaying)
        return;

    isPlaying = false;
    setPlayArmed (false);
    playbackFadeOutPending = true;
    queueAfterHalf (&Track::PausePlaybackAfter);
}

// pausedByPauseAll is marked by the global pause itself: a track paused with its own play
// control is not one that "resume all" restarts.
void Track::PausePlaybackAfter()
{
    isPlaying = false;
    playbackFadeOutPending = false;
    notifyPlayState();
    resetRealignment();
}

void Track::StartMuteBefore()
{
    muteFadeOutPending = true;
    queueAfterHalf (&Track::StartMuteAfter);
    setMuteArmed (true);
}

void Track::StartMuteAfter()
{
    muteFadeOutPending = false;
    isMuted = true;
    notifyPlayState();
    resetRealignment();
}

void Track::StopMuteBefore()
{
    unmuteFadeInPending = true;
    isMuted = false;
    queueAfterHalf (&Track::StopMuteAfter);
    setMuteArmed (false);
    context->skipRealignOnce = true;
}

void Track::StopMuteAfter()
{
    unmuteFadeInPending = false;
    notifyPlayState();
}

void Track::StartSoloBefore()
{
    soloFadeInPending = isPlaying && ! isMuted;
    queueAfterHalf (&Track::StartSoloAfter);
    setSoloArmed (true);
    context->skipRealignOnce = true;
}

void Track::StartSoloAfter()
{
    soloFadeInPending = false;
    isSoloed = true;
    notifyPlayState();
}

void Track::StopSoloBefore()
{
    soloFadeOutPending = isPlaying && ! isMuted;
    isSoloed = false;
    queueAfterHalf (&Track::StopSoloAfter);
    setSoloArmed (false);
}

void Track::StopSoloAfter()
{
    soloFadeOutPending = false;
    notifyPlayState();
}

void Track::StartReverse()
{
    isReversed = true;
    setReverseArmed (true);
    resetRealignment();
}

void Track::StopReverse()
{
    isReversed = false;
    setReverseArmed (false);
    resetRealignment();
}

//==============================================================================
void Track::StartResetBefore()
{
    // A take that has run past the loop's end keeps the loop playing.
    if ((isPlaying || playbackFadeOutPending) && ! takeHasRunPastLoopEnd())
        isPlaying = false;

    queueAfterHalf (&Track::StartResetAfter);
}

// The armed flags stay: a track still armed to record starts a fresh take.
void Track::StartResetAfter()
{
    context->contentChanged.store (true, std::memory_order_relaxed);
    *loopLength = 0;
    recordPosition = 0;
    *playhead = 0;
    RemoveAllLayers();
    isRecording = false;
    isMuted = false;
    *loopProgress = 0.0f;
    currentLoop->clearFlattenedVisualizationBuffer();

    if (auto observer = editorObserver (true))
        observer->askToUpdatePlayHead (0, isReversed);

    resetRealignment();
    restartTimeStretcher();
    recordTempo = 0.0;
}

// Runs on the audio thread: the primed spare takes the stretcher's place when there is one;
// otherwise the stretcher is reset and primed in place, and remakes its engine's parts when it
// next stretches. Either starts at ratio and pitch 1 as a new one would.
void Track::restartTimeStretcher()
{
    if (timeStretcher == nullptr)
        return;

    stretchDiscarded = 0;

    if (spareStretcherReady.load (std::memory_order_acquire))
    {
        std::swap (timeStretcher, spareStretcher);
        spareStretcherReady.store (false, std::memory_order_release);
        stretchStartDelay = timeStretcher->startDelay;

        if (stretchBuffer != nullptr)
            stretchBuffer->clear();

        return;
    }

    auto* stretcher = timeStretcher->stretcher.get();

    if (stretcher == nullptr)
    {
        stretchStartDelay = 0;
        return;
    }

    stretcher->reset();
    stretcher->setTimeRatio (1.0);
    stretcher->setPitchScale (1.0);

    if (stretchBuffer != nullptr && stretchBuffer->getNumChannels() >= timeStretcher->numChannels)
    {
        stretchBuffer->clear();
        const auto chunk = stretchBuffer->getNumSamples();

        for (auto pad = (int) stretcher->getPreferredStartPad(); pad > 0 && chunk > 0; pad -= chunk)
            stretcher->process (stretchBuffer->getArrayOfReadPointers(), (size_t) juce::jmin (pad, chunk), false);
    }

    stretchStartDelay = stretcher->getStartDelay();
}

//==============================================================================
void Track::ChangeLoopBefore (int loop)
{
    const auto count = juce::jmax (1, loops.size());
    loopChangeTarget = ((loop % count) + count) % count;
    queueAfterHalf (&Track::ChangeLoopAfter);

    if (isRecording)
    {
        StopRecordingBefore();
        resumeRecordingAfterLoopChange = true;
    }

    playbackFadeOutPending = true;
    loopChangePending = false;
}

void Track::ChangeLoopAfter()
{
    // A negative lead: the playback stage already changed the loop at the change's sample and
    // played the target loop from there.
    const auto changedInBlock = loopChangeLead < 0;

    if (! changedInBlock)
    {
        RegisterLoop (loopChangeTarget);

        // On the beat: the target loop began where the change was due, not at the block's end.
        if (*loopLength > 0)
            *playhead = loopChangeLead % *loopLength;

        playbackFadeInPending = true;
    }

    loopChangeLead = 0;
    playbackFadeOutPending = false;

    if (resumeRecordingAfterLoopChange)
    {
        setRecordingArmed (true);
        StartRecordingBefore();

        if (! isRecording && getSnapMode() == SnapMode::noSync)
            noSyncTakeWaiting = true;

        resumeRecordingAfterLoopChange = false;
    }

    if (auto observer = editorObserver (false))
    {
        observer->askToUpdatePlayHead (0, isReversed);
        observer->askToChangeLoop ((int) index, loopChangeTarget);
    }

    resetRealignment();
    context->skipRealignOnce = true;
    needsRefresh = true;
}
