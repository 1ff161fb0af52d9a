#include "tracks/Track.h"

#include "engine/KavrelContext.h"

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

    // "record", "stop", "reverse", "undo", "redo", "reset" and "removeLoop" start transport
    // transitions; so far only their values are kept.
    if (parameterID == "inputLevel")
        inputGain = storeLevel (parameterID, newValue);
    else if (parameterID == "outputLevel")
        outputGain = storeLevel (parameterID, newValue);
    else if (parameterID == "play")
    {
        playArmed = readLiveFlag ("play");
        notifyPlayState();
    }
    else if (parameterID == "monitor")
        monitoring = readLiveFlag ("monitor");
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
    else if (parameterID == "loopSelect")
        requestLoopChange ((int) newValue);
    else if (parameterID == "fixed")
        fixedSize = (int) newValue;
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
// request only for a loop with a length, so setting it there would refuse every take.
void Track::processRecModeChange()
{
    const auto mode = (RecordMode) readLiveInt ("mode");
    const auto growsLayers = mode == RecordMode::repeat || mode == RecordMode::append || mode == RecordMode::overwrite;

    layerResizePending = growsLayers && *loopLength > 0;
    recordMode = (int) mode;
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
    const juce::SpinLock::ScopedLockType lock (treeLock);
    return (int) trackParams.getChildWithProperty ("id", "bounceMode").getProperty ("value", 0);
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
void Track::setFixedSize (int beats) { writeNumber ("fixed", fixedSize, beats); }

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

        const auto stored = (float) (double) readLiveValue (id);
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
    if (! (editorOpen && active))
        return;

    if (auto* observer = context->observer.load())
        observer->askToUpdatePlayState ((int) index);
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
    return (double) readLiveValue (parameterID) != 0.0;
}

int Track::readLiveInt (const juce::Identifier& parameterID) const
{
    return (int) (double) readLiveValue (parameterID);
}

// Keeps the level normalised, so the track shows the same level whenever it is bound again.
float Track::storeLevel (const juce::String& parameterID, float decibels)
{
    storeLiveValue (parameterID, (double) parameters.getParameterRange (parameterID).convertTo0to1 (decibels));
    return juce::Decibels::decibelsToGain (decibels, -100.0f);
}

float Track::gainOfStoredLevel (const juce::String& parameterID) const
{
    const auto normalised = (float) (double) readLiveValue (parameterID);
    return juce::Decibels::decibelsToGain (parameters.getParameterRange (parameterID).convertFrom0to1 (normalised), -100.0f);
}

//==============================================================================
void Track::AddLoop()
{
    loops.add (new Loop (loops.size()));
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

    if (! editorOpen)
        return;

    if (auto* observer = context->observer.load())
        observer->askToCreateLoop();
}

void Track::RemoveAllLayers()
{
    auto& list = *currentLoop->layers;

    while (! list.empty())
        list.pop_back();

    currentLoop->currentLayer = -1;
    currentLoop->playbackLayer.reset();
    currentLoop->recordingLayer.reset();
}

int Track::getNextSynchronizationPoint (SnapMode mode)
{
    if (isRecording)
        return recordingSynchronizer->getNextSynchronizationPoint (mode);

    if (isPlaying && *loopLength > 0)
        return playbackSynchronizer->getNextSynchronizationPoint (mode);

    return -1;
}
