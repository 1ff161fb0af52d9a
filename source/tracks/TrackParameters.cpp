#include "tracks/Track.h"

#include "core/HandlerLookup.h"
#include "core/KavrelContext.h"
#include "core/MessageThreadCheck.h"
#include "core/ParameterWriteBacks.h"

#include <cmath>

// The track's parameter handling and arming: what a change of a shared parameter does, the
// arming setters that write back into the parameters, activation and the live values.

namespace TrackParameters
{
    constexpr int fixedSizeWrap = 16;

    // Made once: an identifier made from text looks it up in JUCE's string pool, which takes a
    // lock and may free, and the arming setters and parameter changes run on the audio thread.
    namespace Ids
    {
        const juce::Identifier record { "record" };
        const juce::Identifier play { "play" };
        const juce::Identifier stop { "stop" };
        const juce::Identifier reverse { "reverse" };
        const juce::Identifier trigger { "trigger" };
        const juce::Identifier mute { "mute" };
        const juce::Identifier solo { "solo" };
        const juce::Identifier monitor { "monitor" };
        const juce::Identifier undo { "undo" };
        const juce::Identifier redo { "redo" };
        const juce::Identifier reset { "reset" };
        const juce::Identifier inputLevel { "inputLevel" };
        const juce::Identifier outputLevel { "outputLevel" };
        const juce::Identifier mode { "mode" };
        const juce::Identifier nextRecMode { "nextRecMode" };
        const juce::Identifier snap { "snap" };
        const juce::Identifier nextSnapMode { "nextSnapMode" };
        const juce::Identifier incFixed { "incFixed" };
        const juce::Identifier bounce { "bounce" };
        const juce::Identifier bounceMode { "bounceMode" };
        const juce::Identifier nextLoop { "nextLoop" };
        const juce::Identifier previousLoop { "previousLoop" };
        const juce::Identifier newLoop { "newLoop" };
        const juce::Identifier removeLoop { "removeLoop" };
        const juce::Identifier loopSelect { "loopSelect" };
        const juce::Identifier fixed { "fixed" };
        const juce::Identifier quantMode { "quantMode" };
        const juce::Identifier id { "id" };
        const juce::Identifier value { "value" };

        // Copied into the shared parameters when the track is bound, in this order.
        const juce::Identifier* const pushed[] = { &record, &play, &stop, &reverse, &trigger, &monitor, &mute,
                                                   &solo, &inputLevel, &outputLevel, &mode, &nextRecMode, &snap,
                                                   &nextSnapMode, &incFixed, &bounce, &newLoop, &removeLoop,
                                                   &loopSelect, &fixed };
    }

    bool isLevel (const juce::Identifier& parameterID)
    {
        return parameterID == Ids::inputLevel || parameterID == Ids::outputLevel;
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

//==============================================================================
// Every shared parameter the track listens to, in the order it registers for them, and what a
// change of it does. Each handler is given the parameter's identifier and its new value.
const Track::ParameterHandler Track::parameterHandlers[] {
    { &TrackParameters::Ids::record, [] (Track& track, const juce::Identifier& id, float) {
          track.recordingArmed = track.readLiveFlag (id);
          track.processRecordingChange();
      } },
    { &TrackParameters::Ids::play, [] (Track& track, const juce::Identifier& id, float) {
          track.playArmed = track.readLiveFlag (id);
          track.notifyPlayState();
      } },
    { &TrackParameters::Ids::stop, [] (Track& track, const juce::Identifier& id, float) {
          track.stopArmed = track.readLiveFlag (id);

          if (track.stopArmed)
              track.processStopChange();
      } },
    { &TrackParameters::Ids::reverse, [] (Track& track, const juce::Identifier&, float) { track.processReverseChange(); } },
    { &TrackParameters::Ids::trigger, [] (Track& track, const juce::Identifier&, float) { track.processTriggerChange(); } },
    { &TrackParameters::Ids::mute, [] (Track& track, const juce::Identifier& id, float) {
          track.muteArmed = track.readLiveFlag (id);
          track.processMuteChange();
      } },
    { &TrackParameters::Ids::solo, [] (Track& track, const juce::Identifier& id, float) {
          track.soloArmed = track.readLiveFlag (id);
          track.processSoloChange();
      } },
    { &TrackParameters::Ids::monitor, [] (Track& track, const juce::Identifier& id, float) { track.monitoring = track.readLiveFlag (id); } },
    { &TrackParameters::Ids::undo, [] (Track& track, const juce::Identifier&, float) { track.requestUndo(); } },
    { &TrackParameters::Ids::redo, [] (Track& track, const juce::Identifier&, float) { track.requestRedo(); } },
    { &TrackParameters::Ids::reset, [] (Track& track, const juce::Identifier&, float) { track.StartResetBefore(); } },
    { &TrackParameters::Ids::inputLevel, [] (Track& track, const juce::Identifier& id, float decibels) {
          track.inputGain = track.storeLevel (id, decibels);
      } },
    { &TrackParameters::Ids::outputLevel, [] (Track& track, const juce::Identifier& id, float decibels) {
          track.outputGain = track.storeLevel (id, decibels);
      } },
    { &TrackParameters::Ids::mode, [] (Track& track, const juce::Identifier&, float) { track.processRecModeChange(); } },
    { &TrackParameters::Ids::nextRecMode, [] (Track& track, const juce::Identifier&, float) { track.stepRecordMode(); } },
    { &TrackParameters::Ids::snap, [] (Track& track, const juce::Identifier&, float) { track.processSnapModeChange(); } },
    { &TrackParameters::Ids::nextSnapMode, [] (Track& track, const juce::Identifier&, float) { track.stepSnapMode(); } },
    { &TrackParameters::Ids::incFixed, [] (Track& track, const juce::Identifier&, float) { track.stepFixedSize(); } },
    { &TrackParameters::Ids::bounce, [] (Track& track, const juce::Identifier&, float) { track.processBounceChange(); } },
    { &TrackParameters::Ids::bounceMode, [] (Track& track, const juce::Identifier&, float mode) { track.storeBounceMode ((int) mode); } },
    { &TrackParameters::Ids::nextLoop, [] (Track& track, const juce::Identifier&, float) {
          track.requestLoopChange (track.loopChangeTarget + 1);
      } },
    { &TrackParameters::Ids::previousLoop, [] (Track& track, const juce::Identifier&, float) {
          track.requestLoopChange (track.loopChangeTarget - 1);
      } },
    { &TrackParameters::Ids::newLoop, [] (Track& track, const juce::Identifier&, float) { track.processNewLoop(); } },
    { &TrackParameters::Ids::removeLoop, [] (Track& track, const juce::Identifier&, float) { track.requestLoopRemoval(); } },
    { &TrackParameters::Ids::loopSelect, [] (Track& track, const juce::Identifier&, float loop) { track.requestLoopChange ((int) loop); } },
    { &TrackParameters::Ids::fixed, [] (Track& track, const juce::Identifier&, float beats) { track.fixedSize = clampFixedSize ((int) beats); } },
    { &TrackParameters::Ids::quantMode, [] (Track& track, const juce::Identifier& id, float mode) {
          track.quantMode = (int) TrackParameters::legalised (track.parameters.getParameter (id), false, mode);
      } },
};

const Track::ParameterHandler* Track::findParameterHandler (const juce::String& parameterID)
{
    return findHandlerFor (parameterHandlers, parameterID);
}

void Track::parameterChanged (const juce::String& parameterID, float newValue)
{
    const auto* handler = findParameterHandler (parameterID);

    if (handler == nullptr)
        return;

    storeLiveValue (*handler->id, (double) newValue);
    handler->handle (*this, *handler->id, newValue);
}

void Track::processTriggerChange()
{
    autoTrigger = readLiveFlag (TrackParameters::Ids::trigger);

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

// No take waits for its layers to grow to the longest take: a take that runs past the loop's
// end grows them ahead of its write position (LayerReshaping).
void Track::processRecModeChange()
{
    recordMode = (int) readLiveInt (TrackParameters::Ids::mode);
}

void Track::processSnapModeChange()
{
    snapMode = readLiveInt (TrackParameters::Ids::snap);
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
    using namespace TrackParameters;
    const juce::SpinLock::ScopedLockType lock (treeLock);
    auto child = trackParams.getChildWithProperty (Ids::id, Ids::bounceMode.toString());

    if (child.isValid())
        child.setProperty (Ids::value, mode, nullptr);
}

int Track::readBounceMode() const
{
    double stored = 0.0;
    {
        using namespace TrackParameters;
        const juce::SpinLock::ScopedLockType lock (treeLock);
        stored = (double) trackParams.getChildWithProperty (Ids::id, Ids::bounceMode.toString()).getProperty (Ids::value, 0);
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
void Track::setMuteArmed (bool armed) { writeArmedFlag (TrackParameters::Ids::mute, muteArmed, armed); }
void Track::setSoloArmed (bool armed) { writeArmedFlag (TrackParameters::Ids::solo, soloArmed, armed); }
void Track::setStopArmed (bool armed) { writeArmedFlag (TrackParameters::Ids::stop, stopArmed, armed); }
void Track::setPlayArmed (bool armed) { writeArmedFlag (TrackParameters::Ids::play, playArmed, armed); }
void Track::setRecordingArmed (bool armed) { writeArmedFlag (TrackParameters::Ids::record, recordingArmed, armed); }
void Track::setReverseArmed (bool armed) { writeArmedFlag (TrackParameters::Ids::reverse, reverseArmed, armed); }

void Track::setRecMode (int mode) { writeNumber (TrackParameters::Ids::mode, recordMode, mode); }
void Track::setSnapMode (int mode) { writeNumber (TrackParameters::Ids::snap, snapMode, mode); }
void Track::setFixedSize (int beats) { writeNumber (TrackParameters::Ids::fixed, fixedSize, clampFixedSize (beats)); }

// The range of the parameter "fixed".
int Track::clampFixedSize (int beats)
{
    return juce::jlimit (1, 32, beats);
}

void Track::writeArmedFlag (const juce::Identifier& parameterID, std::atomic<bool>& flag, bool armed)
{
    if (active)
    {
        auto* parameter = parameters.getParameter (parameterID.toString());

        if (parameter != nullptr && (parameter->getValue() != 0.0f) != armed)
            writeShared (*parameter, armed ? 1.0f : 0.0f, true);
    }

    storeLiveValue (parameterID, armed);
    flag = readLiveFlag (parameterID);
}

void Track::writeNumber (const juce::Identifier& parameterID, std::atomic<int>& field, int number)
{
    if (active)
    {
        if (auto* parameter = parameters.getParameter (parameterID.toString()))
        {
            const auto normalised = parameter->convertTo0to1 ((float) number);

            if (parameter->getValue() != normalised)
                writeShared (*parameter, normalised, true);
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
        writeShared (*parameter, 0.0f, true);
}

bool Track::isAutoTrigger() { return autoTrigger; }
bool Track::isMonitoring() { return monitoring; }
SnapMode Track::getSnapMode() { return (SnapMode) snapMode.load(); }
RecordMode Track::getRecordMode() { return (RecordMode) recordMode.load(); }
int Track::getTrackType() const { return audioTrackType; }

//==============================================================================
// The stored values are copied before the track listens, so the copy never reaches the
// track's own handling.
void Track::setActive (bool shouldBeActive)
{
    if (shouldBeActive == active)
        return;

    if (shouldBeActive)
        pushStoredValues();

    active = shouldBeActive;
}

bool Track::isActive() { return active; }

// The settings the engine reads from the track itself, whether or not it is the bound track.
void Track::takeStoredSettings()
{
    settleLiveValues();

    using namespace TrackParameters;
    monitoring = readLiveFlag (Ids::monitor);
    autoTrigger = readLiveFlag (Ids::trigger);
    snapMode = readLiveInt (Ids::snap);
    recordMode = readLiveInt (Ids::mode);
    inputGain = gainOfStoredLevel (Ids::inputLevel);
    outputGain = gainOfStoredLevel (Ids::outputLevel);
}

// A project's values come as text: they become numbers here, so that a store on the audio thread
// overwrites a number and frees nothing.
void Track::settleLiveValues()
{
    const juce::SpinLock::ScopedLockType lock (treeLock);

    for (const auto& handler : parameterHandlers)
    {
        const auto& id = *handler.id;
        const auto& stored = trackParams[id];

        if (! stored.isString())
            continue;

        const auto text = stored.toString().trim();
        const auto whole = text.containsOnly ("-0123456789") && text.isNotEmpty();
        trackParams.setProperty (id, whole ? juce::var (text.getIntValue()) : juce::var (text.getDoubleValue()), nullptr);
    }
}

void Track::pushStoredValues()
{
    for (const auto* id : TrackParameters::Ids::pushed)
    {
        const auto& parameterID = id->toString();
        auto* parameter = parameters.getParameter (parameterID);

        if (parameter == nullptr)
            continue;

        // The track does not listen yet: only the window and the host follow.
        const auto stored = readLiveNumber (*id);
        writeShared (*parameter, TrackParameters::isLevel (*id) ? stored : parameter->convertTo0to1 (stored), false);
    }
}

// Registered for the track's whole life, on the thread that makes and destroys it: adding and
// removing listeners allocates and frees, and a track change binds tracks on the audio thread.
// Only the bound track hears the changes.
void Track::listen (bool shouldListen)
{
    for (const auto& handler : parameterHandlers)
    {
        if (shouldListen)
            parameters.addParameterListener (handler.id->toString(), &boundListener);
        else
            parameters.removeParameterListener (handler.id->toString(), &boundListener);
    }
}

// A write-back the engine handled already is replayed to the host and the window only.
void Track::BoundListener::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (track.active && ! ParameterWriteBacks::isReplaying())
        track.parameterChanged (parameterID, newValue);
}

// What the bound listener would do, off the message thread without notifying (see
// ParameterWriteBacks); on the message thread the parameter notifies as usual.
void Track::writeShared (juce::RangedAudioParameter& parameter, float normalised, bool handle)
{
    auto* writeBacks = context != nullptr ? context->parameterWriteBacks : nullptr;

    if (writeBacks == nullptr || ! writeBacks->writeSilently (parameter, normalised))
    {
        parameter.setValueNotifyingHost (normalised);
        return;
    }

    if (handle && active)
        parameterChanged (parameter.paramID, parameter.convertFrom0to1 (normalised));
}

void Track::notifyPlayState()
{
    if (auto observer = editorObserver (true))
        observer->askToUpdatePlayState ((int) index);
}

// The observer to tell, or null while the editor is closed (or, when asked, the track is not
// the active one).
ObserverCall Track::editorObserver (bool onlyWhenActive) const
{
    return context->callObserver (editorOpen && (! onlyWhenActive || active));
}

//==============================================================================
// Off the message thread a value only replaces one that is there: adding a property allocates.
// The values a fresh tree lacks are read back nowhere but in the handling of the change itself.
void Track::storeLiveValue (const juce::Identifier& parameterID, const juce::var& value)
{
    const juce::SpinLock::ScopedLockType lock (treeLock);

    if (MessageThreadCheck::isMessageThread() || trackParams.hasProperty (parameterID))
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
    return readLiveNumber (parameterID) != 0.0f;
}

int Track::readLiveInt (const juce::Identifier& parameterID) const
{
    return (int) readLiveNumber (parameterID);
}

// Takes the identifier, never text: one made from text on the audio thread would go through
// JUCE's string pool, with its global lock and its collections.
float Track::readLiveNumber (const juce::Identifier& parameterID) const
{
    return TrackParameters::legalised (parameters.getParameter (parameterID.toString()),
                                       TrackParameters::isLevel (parameterID), (double) readLiveValue (parameterID));
}

// Keeps the level normalised, so the track shows the same level whenever it is bound again.
float Track::storeLevel (const juce::Identifier& parameterID, float decibels)
{
    storeLiveValue (parameterID, (double) parameters.getParameterRange (parameterID.toString()).convertTo0to1 (decibels));
    return juce::Decibels::decibelsToGain (decibels, -100.0f);
}

float Track::gainOfStoredLevel (const juce::Identifier& parameterID) const
{
    const auto normalised = readLiveNumber (parameterID);
    return juce::Decibels::decibelsToGain (parameters.getParameterRange (parameterID.toString()).convertFrom0to1 (normalised), -100.0f);
}

//==============================================================================
void Track::processRecordingChange()
{
    // A take that ends here no longer runs past the loop end: its record position, which the
    // audio thread writes, is not read.
    auto takeEnds = false;

    if (isRecording && ! recordingArmed)
    {
        if (getSnapMode() == SnapMode::noSync)
        {
            noSyncTakeEndWaiting = true;
            takeEnds = true;
        }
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

    if (! stopArmed && ((! isPlaying && ! playbackFadeOutPending) || (! takeEnds && takeHasRunPastLoopEnd())))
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

// Still wanted only while the take runs unarmed: arming again in between keeps it going.
void Track::endWaitingNoSyncTake()
{
    if (noSyncTakeEndWaiting.exchange (false) && isRecording && ! recordingArmed && getSnapMode() == SnapMode::noSync)
        StopRecordingBefore();
}

// The strip's rules, read where the track's state is written.
void Track::runStripButton (StripButton button)
{
    switch (button)
    {
        case StripButton::record:
            if (isRecording)
            {
                StopRecordingBefore();
                return;
            }

            if (isMuted)
                StopMuteBefore();

            StartRecordingBefore();
            return;

        case StripButton::play:
            isPlaying ? StopPlaybackBefore() : StartPlaybackBefore();
            return;

        case StripButton::mute:
            isMuted ? StopMuteBefore() : StartMuteBefore();
            return;

        case StripButton::reset:
            StartResetBefore();
            return;
    }
}

void Track::startWaitingTake()
{
    if (! noSyncTakeWaiting)
        return;

    const auto stillWanted = recordingArmed && ! isRecording && ! autoTrigger && getSnapMode() == SnapMode::noSync;

    if (! stillWanted)
        noSyncTakeWaiting = false;
    else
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
        rewindRequested = true;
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
    reverseArmed = readLiveFlag (TrackParameters::Ids::reverse);

    if (reverseArmed)
        StartReverse();
    else
        StopReverse();
}
