#include "tracks/Track.h"

#include "tracks/GainModifier.h"

#include "engine/KavrelContext.h"

#include <cmath>
#include <utility>

namespace TrackParameters
{
    // Copied into the shared parameters when the track is bound, in this order.
    const char* const pushed[] = { "record", "play", "stop", "reverse", "trigger", "monitor", "mute",
                                   "solo", "inputLevel", "outputLevel", "mode", "nextRecMode", "snap",
                                   "nextSnapMode", "incFixed", "bounce", "newLoop", "removeLoop",
                                   "loopSelect", "fixed" };

    // The identifiers the bound track listens to, in registration order.
    const char* const listened[] = { "record", "play", "stop", "reverse", "trigger", "mute", "solo",
                                     "monitor", "undo", "redo", "reset", "inputLevel", "outputLevel",
                                     "mode", "nextRecMode", "snap", "nextSnapMode", "incFixed", "bounce",
                                     "bounceMode", "nextLoop", "previousLoop", "newLoop", "removeLoop",
                                     "loopSelect", "fixed", "quantMode" };

    constexpr int fixedSizeWrap = 16;

    bool isLevel (const juce::String& parameterID)
    {
        return parameterID == "inputLevel" || parameterID == "outputLevel";
    }

    // A project's "TrackParams" may hold any number, or text: a stored value is brought into
    // its parameter's range (0 to 1 for the levels, which are stored normalised), and one that
    // is no finite number reads as the parameter's default.
    float legalised (const juce::RangedAudioParameter* parameter, bool storedNormalised, double stored)
    {
        if (parameter == nullptr)
            return std::isfinite (stored) ? (float) stored : 0.0f;

        const auto defaultValue = parameter->getDefaultValue();

        if (storedNormalised)
            return std::isfinite (stored) ? juce::jlimit (0.0f, 1.0f, (float) stored) : defaultValue;

        const auto& range = parameter->getNormalisableRange();
        return std::isfinite (stored) ? juce::jlimit (range.start, range.end, (float) stored)
                                      : parameter->convertFrom0to1 (defaultValue);
    }
}

Track::Track (std::uint32_t trackIndex,
              bool makeActive,
              juce::AudioProcessorValueTreeState& parameterState,
              std::shared_ptr<KavrelContext>& processorContext,
              std::atomic<bool>& editorOpenFlag)
    : TrackBase (trackIndex),
      editorOpen (editorOpenFlag),
      trackParams (makeParameterTree (trackIndex)),
      parameters (parameterState),
      context (processorContext),
      playbackSynchronizer (std::make_unique<InternalSynchronizer> (processorContext, &recordPosition)),
      recordingSynchronizer (std::make_unique<InternalSynchronizer> (processorContext, &recordPosition))
{
    afterQueue.reserve (reservedAfterHalves);
    playhead = &recordPosition;

    setActive (makeActive);

    setPlayArmed (false);
    setReverseArmed (false);
    setRecordingArmed (false);
    setMuteArmed (false);
    setSoloArmed (false);

    switchOffSharedFlag ("monitor");
    monitoring = readLiveFlag ("monitor");

    switchOffSharedFlag ("trigger");
    storeLiveValue ("trigger", false);
    autoTrigger = readLiveFlag ("trigger");

    snapMode = readLiveInt ("snap");
    recordMode = readLiveInt ("mode");
    inputGain = gainOfStoredLevel ("inputLevel");
    outputGain = gainOfStoredLevel ("outputLevel");

    AddLoop();
    RegisterLoop (loops.size() - 1);

    realignment = std::make_unique<Realignment> (context->blockSize.load(), context->sampleRate.load());
}

Track::~Track()
{
    RemoveAllLayers();
    setActive (false);
    realignment.reset();
    trackParams = {};
    currentLoop = nullptr;
    loops.clear();
}

juce::ValueTree Track::makeParameterTree (std::uint32_t trackIndex)
{
    // The "Parameter" children, which keep these values except for "bounceMode".
    const std::pair<const char*, juce::var> children[] = {
        { "record", false },       { "play", false },         { "stop", false },        { "reverse", false },
        { "trigger", false },      { "reset", false },        { "monitor", false },     { "mute", false },
        { "solo", false },         { "undo", false },         { "redo", false },        { "inputLevel", 0.7 },
        { "outputLevel", 0.5 },    { "mode", 0 },             { "nextRecMode", false }, { "snap", 1 },
        { "nextSnapMode", false }, { "incFixed", false },     { "bounce", 1 },          { "bounceMode", 0 },
        { "nextLoop", false },     { "previousLoop", false }, { "newLoop", false },     { "removeLoop", false },
        { "loopSelect", 0 },       { "fixed", 0 },
    };

    // The live values of a new track, in the order a saved project lists them. The levels are
    // stored normalised: 0.7 is -4 dB and 0.5 is -20 dB under the fader mapping.
    const std::pair<const char*, juce::var> liveValues[] = {
        { "inputLevel", 0.7f },   { "outputLevel", 0.5 }, { "record", false },       { "play", false },
        { "stop", false },        { "reset", false },     { "reverse", false },      { "monitor", false },
        { "mute", false },        { "solo", false },      { "trigger", false },      { "mode", 0 },
        { "nextRecMode", false }, { "snap", 1 },          { "nextSnapMode", false }, { "incFixed", false },
        { "bounce", 1 },          { "nextLoop", false },  { "previousLoop", false }, { "newLoop", false },
        { "removeLoop", false },  { "loopSelect", 0 },    { "fixed", 0 },
    };

    juce::ValueTree tree ("TrackParams");

    for (const auto& [id, value] : children)
        tree.appendChild (juce::ValueTree ("Parameter", { { "id", id }, { "value", value } }), nullptr);

    tree.setProperty ("index", (int) trackIndex, nullptr);

    for (const auto& [id, value] : liveValues)
        tree.setProperty (id, value, nullptr);

    return tree;
}

//==============================================================================
void Track::parameterChanged (const juce::String& parameterID, float newValue)
{
    storeLiveValue (parameterID, (double) newValue);

    if (parameterID == "inputLevel")
        inputGain = storeLevel (parameterID, newValue);
    else if (parameterID == "outputLevel")
        outputGain = storeLevel (parameterID, newValue);
    else if (parameterID == "record")
    {
        recordingArmed = readLiveFlag ("record");
        processRecordingChange();
    }
    else if (parameterID == "play")
    {
        playArmed = readLiveFlag ("play");
        notifyPlayState();
    }
    else if (parameterID == "stop")
    {
        stopArmed = readLiveFlag ("stop");

        if (stopArmed)
            processStopChange();
    }
    else if (parameterID == "monitor")
        monitoring = readLiveFlag ("monitor");
    else if (parameterID == "reverse")
        processReverseChange();
    else if (parameterID == "trigger")
        processTriggerChange();
    else if (parameterID == "mute")
    {
        muteArmed = readLiveFlag ("mute");
        processMuteChange();
    }
    else if (parameterID == "solo")
    {
        soloArmed = readLiveFlag ("solo");
        processSoloChange();
    }
    else if (parameterID == "undo")
        SetPreviousBefore();
    else if (parameterID == "redo")
        processNextChange();
    else if (parameterID == "reset")
        StartResetBefore();
    else if (parameterID == "mode")
        processRecModeChange();
    else if (parameterID == "nextRecMode")
        stepRecordMode();
    else if (parameterID == "snap")
        processSnapModeChange();
    else if (parameterID == "nextSnapMode")
        stepSnapMode();
    else if (parameterID == "incFixed")
        stepFixedSize();
    else if (parameterID == "bounceMode")
        storeBounceMode ((int) newValue);
    else if (parameterID == "bounce")
        processBounceChange();
    else if (parameterID == "nextLoop")
        requestLoopChange (loopChangeTarget + 1);
    else if (parameterID == "previousLoop")
        requestLoopChange (loopChangeTarget - 1);
    else if (parameterID == "newLoop")
        processNewLoop();
    else if (parameterID == "removeLoop")
        processRemoveLoop();
    else if (parameterID == "loopSelect")
        requestLoopChange ((int) newValue);
    else if (parameterID == "fixed")
        fixedSize = clampFixedSize ((int) newValue);
    else if (parameterID == "quantMode")
        processQuantModeChange();
}

void Track::processTriggerChange()
{
    autoTrigger = readLiveFlag ("trigger");

    // The threshold is looked for anew for the armed take.
    if (recordingArmed)
        triggerFired = false;

    context->debugBuffers = true;
}

// A mute request withdraws a pending or running record request; an unmute keeps it.
void Track::processMuteChange()
{
    setRecordingArmed (recordingArmed && ! muteArmed);
    notifyPlayState();
}

void Track::processSoloChange()
{
    notifyPlayState();
}

// Judged on the mode the track changes to. A loop that holds no take yet has no buffer to
// grow: spare layers already hold the longest take, and the allocator thread clears the
// request only for a loop with a length, so setting it there would refuse every take. Nor is
// it set when every layer already holds the longest take.
void Track::processRecModeChange()
{
    const auto mode = (RecordMode) readLiveInt ("mode");
    const auto growsLayers = mode == RecordMode::repeat || mode == RecordMode::append || mode == RecordMode::overwrite;

    layerResizePending = growsLayers && *loopLength > 0 && anyLayerShorterThanLongestTake();
    recordMode = (int) mode;
}

bool Track::anyLayerShorterThanLongestTake() const
{
    const auto longestTake = context->maxRecordSamples.load();

    for (const auto& layer : *layers)
        if (layer != nullptr && layer->getDataSizeInSamples() < longestTake)
            return true;

    return false;
}

void Track::processSnapModeChange()
{
    snapMode = readLiveInt ("snap");
}

void Track::processQuantModeChange()
{
    quantMode = readLiveInt ("quantMode");
}

void Track::processBounceChange()
{
    if (isRecording || isPlaying)
        return;

    const auto mode = (BounceMode) readBounceMode();

    if (mode == BounceMode::internal || mode == BounceMode::both)
        bounceInternalRequested = true;

    if (mode == BounceMode::exportToFile || mode == BounceMode::both)
        bounceExportRequested = true;
}

void Track::storeBounceMode (int mode)
{
    const juce::SpinLock::ScopedLockType lock (treeLock);
    auto child = trackParams.getChildWithProperty ("id", "bounceMode");

    if (child.isValid())
        child.setProperty ("value", mode, nullptr);
}

int Track::readBounceMode() const
{
    double stored = 0.0;
    {
        const juce::SpinLock::ScopedLockType lock (treeLock);
        stored = (double) trackParams.getChildWithProperty ("id", "bounceMode").getProperty ("value", 0);
    }

    return (int) TrackParameters::legalised (parameters.getParameter ("bounceMode"), false, stored);
}

void Track::requestLoopChange (int target)
{
    loopChangeTarget = target;
    loopChangePending = true;
}

void Track::stepRecordMode()
{
    const auto next = recordMode >= (int) RecordMode::punch ? (int) RecordMode::overdub : recordMode + 1;
    recordMode = next;
    setRecMode (next);
}

void Track::stepSnapMode()
{
    const auto next = snapMode >= (int) SnapMode::hostLoop ? (int) SnapMode::noSync : snapMode + 1;
    snapMode = next;
    setSnapMode (next);
}

// Sizes from 16 up wrap to 1, so the step never leaves the parameter's range.
void Track::stepFixedSize()
{
    const auto next = fixedSize >= TrackParameters::fixedSizeWrap ? 1 : fixedSize + 1;
    fixedSize = next;
    setFixedSize (next);
}

//==============================================================================
void Track::setMuteArmed (bool armed) { writeArmedFlag ("mute", muteArmed, armed); }
void Track::setSoloArmed (bool armed) { writeArmedFlag ("solo", soloArmed, armed); }
void Track::setStopArmed (bool armed) { writeArmedFlag ("stop", stopArmed, armed); }
void Track::setPlayArmed (bool armed) { writeArmedFlag ("play", playArmed, armed); }
void Track::setRecordingArmed (bool armed) { writeArmedFlag ("record", recordingArmed, armed); }
void Track::setReverseArmed (bool armed) { writeArmedFlag ("reverse", reverseArmed, armed); }

void Track::setRecMode (int mode) { writeNumber ("mode", recordMode, mode); }
void Track::setSnapMode (int mode) { writeNumber ("snap", snapMode, mode); }
void Track::setFixedSize (int beats) { writeNumber ("fixed", fixedSize, clampFixedSize (beats)); }

// The range of the parameter "fixed".
int Track::clampFixedSize (int beats)
{
    return juce::jlimit (1, 32, beats);
}

void Track::writeArmedFlag (const juce::String& parameterID, std::atomic<bool>& flag, bool armed)
{
    if (active)
    {
        auto* parameter = parameters.getParameter (parameterID);

        if (parameter != nullptr && (parameter->getValue() != 0.0f) != armed)
            parameter->setValueNotifyingHost (armed ? 1.0f : 0.0f);
    }

    storeLiveValue (parameterID, armed);
    flag = readLiveFlag (parameterID);
}

void Track::writeNumber (const juce::String& parameterID, std::atomic<int>& field, int number)
{
    if (active)
    {
        if (auto* parameter = parameters.getParameter (parameterID))
        {
            const auto normalised = parameter->convertTo0to1 ((float) number);

            if (parameter->getValue() != normalised)
                parameter->setValueNotifyingHost (normalised);
        }
    }

    storeLiveValue (parameterID, number);
    field = readLiveInt (parameterID);
}

void Track::switchOffSharedFlag (const juce::String& parameterID)
{
    if (! active)
        return;

    auto* parameter = parameters.getParameter (parameterID);

    if (parameter != nullptr && parameter->getValue() != 0.0f)
        parameter->setValueNotifyingHost (0.0f);
}

bool Track::isMuteArmed() { return muteArmed; }
bool Track::isSoloArmed() { return soloArmed; }
bool Track::isStopArmed() { return stopArmed; }
bool Track::isPlayArmed() { return playArmed; }
bool Track::isRecordingArmed() { return recordingArmed; }
bool Track::isReverseArmed() { return reverseArmed; }
bool Track::isAutoTrigger() { return autoTrigger; }
bool Track::isMonitoring() { return monitoring; }
SnapMode Track::getSnapMode() { return (SnapMode) snapMode.load(); }
RecordMode Track::getRecordMode() { return (RecordMode) recordMode.load(); }
int Track::getTrackType() const { return 0; }

//==============================================================================
// The stored values are copied before the track listens, so the copy never reaches the
// track's own handling.
void Track::setActive (bool shouldBeActive)
{
    if (shouldBeActive == active)
        return;

    if (shouldBeActive)
    {
        pushStoredValues();
        listen (true);
        active = true;
    }
    else
    {
        listen (false);
        active = false;
    }
}

bool Track::isActive() { return active; }

void Track::pushStoredValues()
{
    for (const auto* id : TrackParameters::pushed)
    {
        auto* parameter = parameters.getParameter (id);

        if (parameter == nullptr)
            continue;

        const auto stored = readLiveNumber (id);
        parameter->setValueNotifyingHost (TrackParameters::isLevel (id) ? stored : parameter->convertTo0to1 (stored));
    }
}

void Track::listen (bool shouldListen)
{
    for (const auto* id : TrackParameters::listened)
    {
        if (shouldListen)
            parameters.addParameterListener (id, this);
        else
            parameters.removeParameterListener (id, this);
    }
}

void Track::notifyPlayState()
{
    if (auto* observer = editorObserver (true))
        observer->askToUpdatePlayState ((int) index);
}

// The observer to tell, or null while the editor is closed (or, when asked, the track is not
// the active one).
Observer* Track::editorObserver (bool onlyWhenActive) const
{
    if (! editorOpen || (onlyWhenActive && ! active))
        return nullptr;

    return context->observer.load();
}

//==============================================================================
void Track::storeLiveValue (const juce::Identifier& parameterID, const juce::var& value)
{
    const juce::SpinLock::ScopedLockType lock (treeLock);
    trackParams.setProperty (parameterID, value, nullptr);
}

juce::var Track::readLiveValue (const juce::Identifier& parameterID) const
{
    const juce::SpinLock::ScopedLockType lock (treeLock);
    return trackParams[parameterID];
}

// Live values may be bools, doubles, ints or, read back from a project, text.
bool Track::readLiveFlag (const juce::Identifier& parameterID) const
{
    return readLiveNumber (parameterID.toString()) != 0.0f;
}

int Track::readLiveInt (const juce::Identifier& parameterID) const
{
    return (int) readLiveNumber (parameterID.toString());
}

float Track::readLiveNumber (const juce::String& parameterID) const
{
    return TrackParameters::legalised (parameters.getParameter (parameterID), TrackParameters::isLevel (parameterID),
                                       (double) readLiveValue (parameterID));
}

// Keeps the level normalised, so the track shows the same level whenever it is bound again.
float Track::storeLevel (const juce::String& parameterID, float decibels)
{
    storeLiveValue (parameterID, (double) parameters.getParameterRange (parameterID).convertTo0to1 (decibels));
    return juce::Decibels::decibelsToGain (decibels, -100.0f);
}

float Track::gainOfStoredLevel (const juce::String& parameterID) const
{
    const auto normalised = readLiveNumber (parameterID);
    return juce::Decibels::decibelsToGain (parameters.getParameterRange (parameterID).convertFrom0to1 (normalised), -100.0f);
}

//==============================================================================
void Track::AddLoop()
{
    loops.add (std::make_unique<Loop> (loops.size()));
}

void Track::RegisterLoop (int loop)
{
    if (! juce::isPositiveAndBelow (loop, loops.size()))
        return;

    currentLoop = loops[loop];
    playhead = &currentLoop->playhead;
    loopLength = &currentLoop->length;
    currentLayerIndex = &currentLoop->currentLayer;
    loopProgress = &currentLoop->progress;
    layers = currentLoop->layers;
    currentLoop->playhead = 0;

    playbackSynchronizer->position = &currentLoop->playhead;
    playbackSynchronizer->target = &currentLoop->length;
    recordingSynchronizer->position = &recordPosition;
    recordingSynchronizer->target = &currentLoop->length;
}

void Track::processNewLoop()
{
    AddLoop();

    if (auto* observer = editorObserver (false))
        observer->askToCreateLoop();
}

// Every reference dropped here goes to the allocator thread: a reset runs on the audio thread.
void Track::RemoveAllLayers()
{
    auto& list = *currentLoop->layers;

    while (! list.empty())
    {
        retireLayer (list.back());
        list.pop_back();
    }

    currentLoop->currentLayer = -1;
    retireLayer (currentLoop->playbackLayer);
    retireLayer (currentLoop->recordingLayer);
}

int Track::getNextSynchronizationPoint (SnapMode mode)
{
    if (isRecording)
        return recordingSynchronizer->getNextSynchronizationPoint (mode);

    if (isPlaying && *loopLength > 0)
        return playbackSynchronizer->getNextSynchronizationPoint (mode);

    return -1;
}

//==============================================================================
void Track::processRecordingChange()
{
    if (isRecording && ! recordingArmed)
    {
        if (getSnapMode() == SnapMode::noSync)
            StopRecordingBefore();
    }
    else if (! isRecording && recordingArmed)
    {
        // Only a mute already carried out is lifted; a requested one is left alone.
        if (isMuted)
        {
            setMuteArmed (false);
            isMuted = false;
        }

        if (! autoTrigger && getSnapMode() == SnapMode::noSync)
            startNoSyncTake();
    }

    if (! stopArmed && ((! isPlaying && ! playbackFadeOutPending) || takeHasRunPastLoopEnd()))
    {
        setPlayArmed (true);
        notifyPlayState();
    }

    notifyPlayState();
}

// A take changes the layer list, the loop length and the record position, which the audio
// thread reads as plain values while it plays: it starts at the end of the block under way, on
// the audio thread, at most a block later.
void Track::startNoSyncTake()
{
    noSyncTakeWaiting = true;
}

void Track::startWaitingTake()
{
    if (! noSyncTakeWaiting)
        return;

    const auto stillWanted = recordingArmed && ! isRecording && ! autoTrigger && getSnapMode() == SnapMode::noSync;

    if (! stillWanted)
        noSyncTakeWaiting = false;
    else if (! layerResizePending)
        StartRecordingBefore();
}

bool Track::takeHasRunPastLoopEnd() const
{
    const auto mode = (RecordMode) recordMode.load();
    return isRecording && (mode == RecordMode::append || mode == RecordMode::overwrite) && recordPosition > *loopLength;
}

void Track::processStopChange()
{
    if (isPlaying)
    {
        setPlayArmed (false);
        notifyPlayState();
    }
    else
    {
        *playhead = 0;
    }

    // With stop armed the record handling never arms play.
    if (isRecording)
    {
        setRecordingArmed (false);
        processRecordingChange();
    }
}

void Track::processReverseChange()
{
    reverseArmed = readLiveFlag ("reverse");

    if (reverseArmed)
        StartReverse();
    else
        StopReverse();
}

//==============================================================================
void Track::queueAfterHalf (AfterHalf half)
{
    const juce::SpinLock::ScopedLockType lock (afterQueueLock);
    afterQueue.push_back (half);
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
    if (isRecording || layerResizePending)
        return;

    const auto mode = getRecordMode();

    // A new take discards the redo history, so no undone layer is overwritten or heard again.
    dropUndoneLayers();

    if (mode == RecordMode::overwrite)
    {
        // The loop is cut just behind the take's start, keeping one fade length of the old material.
        const auto cut = *playhead + context->fadeLength.load() + 1;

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
    noSyncTakeWaiting = false;
    recordPosition = juce::jmax (*playhead, 0);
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
    const auto takeLength = recordPosition;
    const auto mode = getRecordMode();

    if (takeLength > *loopLength)
        extendLoopToTake (takeLength, mode);

    requestTakeAnalysis (takeLength);

    if (mode != RecordMode::punch)
        setRecordingArmed (false);

    dropLeftOverLayer();
    dropSilentTake (takeLength);

    setStopArmed (false);
    recordStopPending = false;
    // A take stopped while it still waited for its layer never began its pass.
    recordingJustStarted = false;
    triggerFired = false;
    notifyPlayState();
}

void Track::extendLoopToTake (int takeLength, RecordMode mode)
{
    const auto oldLength = *loopLength;

    if (mode == RecordMode::repeat && oldLength > 0)
        repeatLayersBelowTake (takeLength, oldLength);

    *loopLength = takeLength;
    *playhead = 0;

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

    if (auto* observer = editorObserver (true))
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
    *loopLength = 0;
    recordPosition = 0;
    *playhead = 0;
    RemoveAllLayers();
    isRecording = false;
    isMuted = false;
    *loopProgress = 0.0f;
    currentLoop->clearFlattenedVisualizationBuffer();

    if (auto* observer = editorObserver (true))
        observer->askToUpdatePlayHead (0, isReversed);

    resetRealignment();
    restartTimeStretcher();
    recordTempo = 0.0;
}

// Runs on the audio thread, so the stretcher is reset and primed in place rather than made
// anew; the reset stretcher starts at ratio and pitch 1 as a new one would.
void Track::restartTimeStretcher()
{
    if (timeStretcher == nullptr)
        return;

    auto* stretcher = timeStretcher->stretcher.get();
    stretchDiscarded = 0;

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
    RegisterLoop (loopChangeTarget);
    playbackFadeInPending = true;
    playbackFadeOutPending = false;

    if (resumeRecordingAfterLoopChange)
    {
        setRecordingArmed (true);
        StartRecordingBefore();

        if (! isRecording && getSnapMode() == SnapMode::noSync)
            noSyncTakeWaiting = true;

        resumeRecordingAfterLoopChange = false;
    }

    if (auto* observer = editorObserver (false))
    {
        observer->askToUpdatePlayHead (0, isReversed);
        observer->askToChangeLoop ((int) index, loopChangeTarget);
    }

    resetRealignment();
    context->skipRealignOnce = true;
    needsRefresh = true;
}

void Track::processRemoveLoop()
{
    if (loops.size() < 2)
        return;

    queueAfterHalf (&Track::RemoveLoopAfter);

    if (currentLoop == loops.getLast())
        ChangeLoopBefore (currentLoop->index - 1);
}

// The removed loop, with the layers it holds, is destroyed on the allocator thread.
void Track::RemoveLoopAfter()
{
    if (loops.size() < 2)
        return;

    // Nowhere to hand it: it stays.
    if (context->rings == nullptr || context->rings->retiredLoops.isFull())
        return;

    if (currentLoop == loops.getLast())
        RegisterLoop (currentLoop->index - 1);

    auto removed = loops.removeLast();

    // Told before the loop can be freed: from then on no render pass starts drawing its thumbnail.
    if (auto* observer = editorObserver (false))
        observer->askToRemoveLoop();

    if (! context->rings->retireLoop (removed))
        loops.add (std::move (removed)); // the list kept its storage, so nothing allocates

    resetRealignment();
}

//==============================================================================
void Track::setActivePlaybackLayer (std::shared_ptr<Layer> layer)
{
    replaceLoopLayer (currentLoop->playbackLayer, std::move (layer));
}

void Track::setActiveRecordingLayer (std::shared_ptr<Layer> layer)
{
    replaceLoopLayer (currentLoop->recordingLayer, std::move (layer));
}

std::shared_ptr<Layer> Track::getActivePlaybackLayer()
{
    auto& list = *layers;

    if (list.empty())
        return {};

    if (currentLoop->playbackLayer != nullptr)
        return currentLoop->playbackLayer;

    // A pass still being recorded in the top layer is not heard yet.
    const auto count = (int) list.size();
    const auto settled = count >= 2 && ! list.back()->complete ? count - 2 : count - 1;
    *currentLayerIndex = settled;
    currentLoop->playbackLayer = list[(size_t) settled];
    return currentLoop->playbackLayer;
}

void Track::updateVisualizationBuffers()
{
    if (layers->empty() || currentLoop->recordingLayer == nullptr)
        return;

    currentLoop->recordingLayer->makeVisualizationBuffer (*loopLength);
    getActivePlaybackLayer();
    currentLoop->updateFlattenedVisualizationBuffer();
}

void Track::SetPreviousBefore()
{
    const auto heard = getActivePlaybackLayer();

    // The first layer cannot be undone.
    if (heard == nullptr || heard->buffer == nullptr || heard->index == 0)
        return;

    queueAfterHalf (&Track::SetPreviousAfter);
    heard->fadeOutPending = true;
}

// One undo is one step down. With a maximum undo depth the history above the new current
// layer is trimmed to that many undone layers; when that removes the layer that was current,
// the removal is the step (depth 0: one undo removes the top layer).
void Track::SetPreviousAfter()
{
    if (auto heard = currentLoop->playbackLayer)
        heard->fadeOutPending = false;

    auto& list = *layers;
    const auto current = *currentLayerIndex;

    if (current > 0)
    {
        const auto newCurrent = current - 1;
        const auto maxUndo = context->maxUndo.load();
        // Trimming a layer a take still writes into would leave the take without its layer.
        const auto trimmed = maxUndo >= 0 && ! isRecording && (int) list.size() > newCurrent + 1 + maxUndo;

        if (trimmed)
        {
            if (auto* observer = editorObserver (false))
                observer->askToChangeLayer ((int) index, currentLoop->playbackLayer != nullptr ? currentLoop->playbackLayer->index : current);

            while ((int) list.size() > newCurrent + 1 + maxUndo)
                removeLastLayer();
        }

        *currentLayerIndex = newCurrent;
    }

    const auto heard = *currentLayerIndex;

    if (juce::isPositiveAndBelow (heard, (int) list.size()))
        replaceLoopLayer (currentLoop->playbackLayer, list[(size_t) heard]);
}

// The top layer can be redone only once its pass is finished.
int Track::highestRedoableLayer() const
{
    const auto& list = *layers;
    const auto count = (int) list.size();
    return list.back()->complete ? count - 1 : count - 2;
}

void Track::processNextChange()
{
    if (layers->size() < 2)
        return;

    const auto highest = highestRedoableLayer();

    if (highest != 0 && *currentLayerIndex < highest)
        queueAfterHalf (&Track::SetNextAfter);
}

void Track::SetNextAfter()
{
    auto& list = *layers;

    if (list.size() < 2)
        return;

    const auto highest = highestRedoableLayer();

    if (highest == 0)
        return;

    if (*currentLayerIndex < highest)
        *currentLayerIndex += 1;

    if (juce::isPositiveAndBelow (*currentLayerIndex, (int) list.size()))
        replaceLoopLayer (currentLoop->playbackLayer, list[(size_t) *currentLayerIndex]);

    auto heard = currentLoop->playbackLayer;

    if (heard == nullptr)
        return;

    heard->fadeInPending = true;

    if (auto* observer = editorObserver (false))
        observer->askToChangeLayer ((int) index, heard->index);
}

//==============================================================================
bool Track::hasUndoneLayers() const
{
    const auto current = *currentLayerIndex;
    return current >= 0 && current < (int) layers->size() - 1;
}

void Track::dropUndoneLayers()
{
    while (hasUndoneLayers())
        removeLastLayer();
}

// The loop's own references to the layer go first, while the list still holds it, so the
// reference handed to the allocator thread is the audio thread's last.
void Track::removeLastLayer()
{
    auto& list = *layers;
    auto& last = list.back();

    if (currentLoop->playbackLayer == last)
        retireLayer (currentLoop->playbackLayer);

    if (currentLoop->recordingLayer == last)
        retireLayer (currentLoop->recordingLayer);

    retireLayer (last);
    list.pop_back();
}

// The loop's own references first, then the list's; the layers above move down one place.
void Track::removeLayerAt (int position)
{
    auto& list = *layers;
    auto& layer = list[(size_t) position];

    if (currentLoop->playbackLayer == layer)
        retireLayer (currentLoop->playbackLayer);

    if (currentLoop->recordingLayer == layer)
        retireLayer (currentLoop->recordingLayer);

    retireLayer (layer);
    list.erase (list.begin() + position);

    for (auto i = (size_t) position; i < list.size(); ++i)
        list[i]->index = (int) i;
}

void Track::replaceLoopLayer (std::shared_ptr<Layer>& slot, std::shared_ptr<Layer> layer)
{
    if (slot == layer)
        return;

    releaseLayerReference (slot);
    slot = std::move (layer);
}

// A layer still in the current loop's list survives this reference; one taken out of it may not.
void Track::releaseLayerReference (std::shared_ptr<Layer>& reference)
{
    if (reference == nullptr)
        return;

    const auto& list = *layers;
    const auto position = reference->index;
    const auto listed = juce::isPositiveAndBelow (position, (int) list.size()) && list[(size_t) position] == reference;

    if (listed)
        reference.reset();
    else
        retireLayer (reference);
}

void Track::retireLayer (std::shared_ptr<Layer>& reference)
{
    if (reference == nullptr)
        return;

    if (context != nullptr && context->rings != nullptr && context->rings->retireLayer (reference))
        return;

    // More than the ring holds was retired within one allocator pass: released here after all.
    reference.reset();
}
