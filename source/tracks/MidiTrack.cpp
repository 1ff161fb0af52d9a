#include "tracks/MidiTrack.h"

#include "core/HandlerLookup.h"
#include "core/MessageThreadCheck.h"
#include "core/ParameterWriteBacks.h"

#include "core/KavrelContext.h"
#include "core/ParameterDefinitions.h"
#include "tracks/MidiLayer.h"

#include <cmath>
#include <utility>

namespace MidiTrackParameters
{
    // Made once: an identifier made from text goes through JUCE's string pool, with its lock,
    // and the changes of a selected track arrive on the audio thread.
    namespace Ids
    {
        const juce::Identifier record { "record" };
        const juce::Identifier play { "play" };
        const juce::Identifier stop { "stop" };
        const juce::Identifier mute { "mute" };
        const juce::Identifier solo { "solo" };
        const juce::Identifier reset { "reset" };
        const juce::Identifier undo { "undo" };
        const juce::Identifier redo { "redo" };
        const juce::Identifier snap { "snap" };
        const juce::Identifier reverse { "reverse" };
        const juce::Identifier quantMode { "quantMode" };
        const juce::Identifier midiQuantStrength { "midiQuantStrength" };
        const juce::Identifier outputLevel { "outputLevel" };
        const juce::Identifier id { "id" };
        const juce::Identifier value { "value" };
    }

    // Stored output level of a track whose level never changed: the parameter table's default.
    constexpr double defaultOutputLevel = defaultLevelNormalised;
}

MidiTrack::MidiTrack (std::uint32_t trackIndex,
                      juce::AudioProcessorValueTreeState& parameterState,
                      std::shared_ptr<KavrelContext>& processorContext,
                      std::atomic<bool>& editorOpenFlag)
    : TrackBase (trackIndex),
      params (makeParameterTree (trackIndex)),
      editorOpen (editorOpenFlag),
      context (processorContext),
      synchronizer (std::make_unique<HostSynchronizer> (processorContext)),
      apvts (parameterState)
{
    playhead = &recordPosition;
    storedOutputLevel = (float) MidiTrackParameters::defaultOutputLevel;
    listen (true);
}

MidiTrack::~MidiTrack()
{
    setActive (false);
    listen (false);
    params = {};
    synchronizer.reset();
    layers.reset();
    currentLoop = nullptr;
    loops.clear();
}

juce::ValueTree MidiTrack::makeParameterTree (std::uint32_t trackIndex)
{
    juce::ValueTree tree ("TrackParams");
    tree.setProperty ("index", (int) trackIndex, nullptr);

    const std::pair<const char*, juce::var> children[] = {
        { "record", false },       { "play", false },         { "stop", false },
        { "reverse", false },      { "trigger", false },      { "reset", false },
        { "monitor", false },      { "mute", false },         { "solo", false },
        { "mode", 0 },             { "snap", 0 },             { "nextLoop", false },
        { "previousLoop", false }, { "newLoop", false },      { "removeLoop", false },
        { "loopSelect", 0 },       { "quantMode", 0 },        { "midiQuantStrength", 100.0 },
        { "outputLevel", MidiTrackParameters::defaultOutputLevel },
    };

    for (const auto& [id, value] : children)
        tree.appendChild (juce::ValueTree ("Parameter", { { "id", id }, { "value", value } }), nullptr);

    return tree;
}

void MidiTrack::AddLoop()
{
    loops.add (new MidiLoop (loops.size()));
}

void MidiTrack::ChangeLoopBefore (int loop)
{
    const juce::ScopedLock lock (loopLock);

    if (auto* target = juce::isPositiveAndBelow (loop, loops.size()) ? loops[loop] : nullptr)
    {
        currentLoop = target;
        layers = target->layers;
        currentLayerPtr = &target->currentLayer;
        loopLength = &target->length;
        playhead = &target->playhead;
        progressPtr = &target->progress;
    }

    needsRefresh = true;
}

// Every shared parameter a selected MIDI track listens to, in the order it registers for them,
// and what a change of it does. Each handler is given the parameter's identifier and its value.
const MidiTrack::ParameterHandler MidiTrack::parameterHandlers[] {
    { &MidiTrackParameters::Ids::record, [] (MidiTrack& track, const juce::Identifier&, float value) {
          track.recordingArmed = value != 0.0f;

          // Arming a muted track for recording unmutes it at once.
          if (track.recordingArmed && track.isMuted)
          {
              track.muteArmed = false;
              track.isMuted = false;
          }

          // Without sync no point in the block ever comes: the take starts and ends with the request.
          if (track.getSnapMode() == SnapMode::noSync && track.recordingArmed != track.isRecording.load())
              track.recordingArmed ? track.StartRecordingBefore() : track.StopRecordingBefore();
      } },
    { &MidiTrackParameters::Ids::play, [] (MidiTrack& track, const juce::Identifier&, float value) { track.playArmed = value != 0.0f; } },
    { &MidiTrackParameters::Ids::stop, [] (MidiTrack& track, const juce::Identifier&, float value) {
          track.stopArmed = value != 0.0f;

          if (track.stopArmed && track.isPlaying)
              track.playArmed = false;

          if (track.stopArmed && track.isRecording)
              track.recordingArmed = false;
      } },
    { &MidiTrackParameters::Ids::mute, [] (MidiTrack& track, const juce::Identifier&, float value) { track.muteArmed = value != 0.0f; } },
    { &MidiTrackParameters::Ids::solo, [] (MidiTrack& track, const juce::Identifier&, float value) { track.soloArmed = value != 0.0f; } },
    { &MidiTrackParameters::Ids::reset, [] (MidiTrack& track, const juce::Identifier&, float) { track.StartResetBefore(); } },
    { &MidiTrackParameters::Ids::undo, [] (MidiTrack& track, const juce::Identifier&, float) { track.stepCurrentLayer (-1); } },
    { &MidiTrackParameters::Ids::redo, [] (MidiTrack& track, const juce::Identifier&, float) { track.stepCurrentLayer (1); } },
    { &MidiTrackParameters::Ids::snap, [] (MidiTrack& track, const juce::Identifier&, float mode) { track.snapMode = (int) mode; } },
    { &MidiTrackParameters::Ids::reverse, [] (MidiTrack& track, const juce::Identifier&, float value) { track.reverseArmed = value != 0.0f; } },
    { &MidiTrackParameters::Ids::quantMode, [] (MidiTrack& track, const juce::Identifier& id, float value) { track.setChildValue (id, value); } },
    { &MidiTrackParameters::Ids::midiQuantStrength, [] (MidiTrack& track, const juce::Identifier& id, float value) {
          track.setChildValue (id, value);
      } },
    { &MidiTrackParameters::Ids::outputLevel, [] (MidiTrack& track, const juce::Identifier&, float decibels) {
          track.storeOutputLevel (decibels);
      } },
};

const MidiTrack::ParameterHandler* MidiTrack::findParameterHandler (const juce::String& parameterID)
{
    return findHandlerFor (parameterHandlers, parameterID);
}

bool MidiTrack::listensTo (const juce::String& parameterID) const
{
    return active && findParameterHandler (parameterID) != nullptr;
}

void MidiTrack::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (ParameterWriteBacks::isReplaying())
        return;

    const auto* handler = findParameterHandler (parameterID);

    if (handler == nullptr)
        return;

    storeLiveValue (*handler->id, newValue);
    handler->handle (*this, *handler->id, newValue);

    // Every change but the output level's asks the views for a refresh.
    if (handler->id != &MidiTrackParameters::Ids::outputLevel)
        needsRefresh = true;
}

// Off the message thread a value only replaces one that is there: adding a property allocates.
// The track acts on the value it was given, never on what the tree holds.
void MidiTrack::storeLiveValue (const juce::Identifier& parameterID, float value)
{
    if (MessageThreadCheck::isMessageThread() || params.hasProperty (parameterID))
        params.setProperty (parameterID, (double) value, nullptr);
}

void MidiTrack::storeOutputLevel (float decibels)
{
    storedOutputLevel = apvts.getParameterRange ("outputLevel").convertTo0to1 (decibels);
    storeLiveValue (MidiTrackParameters::Ids::outputLevel, storedOutputLevel.load());
    outputGain = juce::Decibels::decibelsToGain (decibels, -100.0f);
}

void MidiTrack::setChildValue (const juce::Identifier& parameterID, float newValue)
{
    using namespace MidiTrackParameters;
    auto child = params.getChildWithProperty (Ids::id, parameterID.toString());

    if (child.isValid())
        child.setProperty (Ids::value, (double) newValue, nullptr);
}

// Playback plays layers 0 to the current one: undo and redo only move that bound.
void MidiTrack::stepCurrentLayer (int step)
{
    const juce::ScopedLock lock (loopLock);

    if (currentLayerPtr == nullptr || layers == nullptr)
        return;

    const auto target = *currentLayerPtr + step;

    if (juce::isPositiveAndBelow (target, (int) layers->size()))
    {
        *currentLayerPtr = target;
        context->contentChanged.store (true, std::memory_order_relaxed);
    }
}

int MidiTrack::getTrackType() const { return midiTrackType; }

//==============================================================================
void MidiTrack::startTakeAt (int offset)
{
    const juce::ScopedLock lock (loopLock);
    StartRecordingBefore();

    if (isRecording)
        recordPosition = -offset;
}

void MidiTrack::stopTakeAt (int offset)
{
    const juce::ScopedLock lock (loopLock);
    takeStopOffset = offset;
}

void MidiTrack::recordNotes (const juce::MidiBuffer& incoming, int numSamples)
{
    const auto stopOffset = std::exchange (takeStopOffset, -1);

    if (isRecording && currentLoop != nullptr && layers != nullptr && ! layers->empty())
        recordBlockPart (incoming, stopOffset >= 0 ? juce::jmin (stopOffset, numSamples) : numSamples);

    if (stopOffset >= 0 && isRecording)
    {
        StopRecordingBefore();

        // The playhead reaches the loop's start at the stop's sample.
        if (isPlaying && ! isReversed)
            *playhead = -stopOffset;
    }
}

void MidiTrack::recordBlockPart (const juce::MidiBuffer& incoming, int numSamples)
{
    auto& layer = *layers->back();

    for (const auto event : incoming)
    {
        if (event.numBytes < 3 || event.samplePosition >= numSamples)
            continue;

        const auto position = wrappedRecordPosition (event.samplePosition);

        // Before the take's first sample.
        if (position < 0)
            continue;

        const auto status = event.data[0] & 0xF0;
        const auto number = (int) event.data[1];
        const auto velocity = (int) event.data[2];

        if (status == 0x90 && velocity > 0)
            layer.addNote ({ number, (float) velocity * (1.0f / 127.0f), position, 0 });
        else if (status == 0x80 || status == 0x90)
            layer.closeHeldNote (number, position, currentLoop->length);
    }

    recordPosition += numSamples;

    // Like the playhead, so that an overdub stays in step with what plays.
    if (currentLoop->length > 0 && recordPosition >= currentLoop->length)
        recordPosition %= currentLoop->length;
}

// An event past the loop point of an overdub belongs in the loop's next pass: a loop shorter than
// the block passes its point more than once in it.
int MidiTrack::wrappedRecordPosition (int offset) const
{
    const auto position = recordPosition + offset;
    const auto length = currentLoop->length;
    return length > 0 && position >= length ? position % length : position;
}

//==============================================================================
void MidiTrack::StartRecordingBefore()
{
    const juce::ScopedLock lock (loopLock);
    std::shared_ptr<MidiLayer> spare;

    // Without a spare layer, or room for one, the take does not start; the armed flag asks again.
    if (currentLoop == nullptr || ! currentLoop->hasRoomForLayer() || context->rings == nullptr
        || ! context->rings->takeSpareMidiLayer (spare))
        return;

    currentLoop->AddPreparedLayer (std::move (spare), true);

    isRecording = true;
    takeStopOffset = -1;
    context->contentChanged.store (true, std::memory_order_relaxed);
    recordPosition = 0;
    needsRefresh = true;
}

// The first take of an empty loop sets its length, and a loop with a length plays from its start.
void MidiTrack::StopRecordingBefore()
{
    const juce::ScopedLock lock (loopLock);

    if (currentLoop != nullptr && currentLoop->length == 0 && recordPosition > 0)
    {
        currentLoop->length = recordPosition;

        if (! layers->empty())
            layers->back()->lengthInSamples = recordPosition;
    }

    if (currentLoop != nullptr && currentLoop->length >= 1 && layers != nullptr && ! layers->empty())
        quantiseLastTake();

    isRecording = false;

    // The loop plays on after its take, so play is wanted too: the block's events would stop it otherwise.
    if (currentLoop != nullptr && currentLoop->length > 0)
    {
        isPlaying = true;
        playArmed = true;
        *playhead = 0;
    }

    needsRefresh = true;
}

// The grid of the shared "quantMode": quarter, sixteenth or thirty-second notes; 0 for none.
int MidiTrack::quantisationGrid() const
{
    const auto* mode = apvts.getRawParameterValue ("quantMode");
    const auto quarter = context->samplesPerQuarter.load();

    return quantGridLength (mode != nullptr ? (QuantMode) (int) mode->load() : QuantMode::off, quarter);
}

// Each note of the last layer moves towards its nearest grid line by the strength; a note
// exactly halfway moves forward. Lengths stay.
void MidiTrack::quantiseLastTake()
{
    const auto grid = quantisationGrid();

    if (grid <= 0)
        return;

    const auto* strengthValue = apvts.getRawParameterValue ("midiQuantStrength");
    const auto strength = juce::jlimit (0.0, 1.0, (strengthValue != nullptr ? (double) strengthValue->load() : 100.0) / 100.0);
    const auto half = grid / 2;
    auto& layer = *layers->back();
    const auto length = layer.lengthInSamples.load();

    layer.moveNoteStarts ([=] (int start) {
        const auto distance = half - (((start + half) % grid) + grid) % grid;
        auto moved = start + (int) std::trunc (distance * strength);

        if (length >= 1)
            moved %= length;

        return juce::jmax (0, moved);
    });

    layer.complete = true;
}

void MidiTrack::StartPlaybackBefore()
{
    if (loopLength == nullptr || *loopLength < 1)
        return;

    isPlaying = true;
    pausedByPauseAll = false;
    needsRefresh = true;
}

void MidiTrack::startPlaybackAt (int offset)
{
    const juce::ScopedLock lock (loopLock);
    const auto wasPlaying = isPlaying.load();
    StartPlaybackBefore();

    // The loop goes on from where it stands at that sample, not at the block's first one.
    if (! wasPlaying && isPlaying && ! isReversed && playhead != nullptr)
        *playhead -= offset;
}

void MidiTrack::stopPlaybackAt (int offset, bool pause)
{
    const juce::ScopedLock lock (loopLock);

    if (isPlaying && playhead != nullptr && offset > 0)
    {
        playedBeforeStop = offset;
        playheadBeforeStop = *playhead;
    }

    pause ? PausePlaybackBefore() : StopPlaybackBefore();
}

// The audio thread reads the playhead under loopLock; the window's and the commands' callers
// need not hold it.
void MidiTrack::StopPlaybackBefore()
{
    const juce::ScopedLock lock (loopLock);
    isPlaying = false;
    *playhead = 0;
    needsRefresh = true;
}

// Marking pausedByPauseAll is the global pause's own step.
void MidiTrack::PausePlaybackBefore()
{
    isPlaying = false;
    needsRefresh = true;
}

void MidiTrack::StartMuteBefore()
{
    isMuted = true;
    muteFadeOutPending = true;
    needsRefresh = true;
}

void MidiTrack::StopMuteBefore()
{
    isMuted = false;
    unmuteFadeInPending = true;
    needsRefresh = true;
}

void MidiTrack::StartSoloBefore()
{
    isSoloed = true;
    soloFadeInPending = true;
    needsRefresh = true;
}

void MidiTrack::StopSoloBefore()
{
    isSoloed = false;
    soloFadeOutPending = true;
    needsRefresh = true;
}

// Nothing is allocated or freed while the lock is held.
void MidiTrack::StartResetBefore()
{
    context->contentChanged.store (true, std::memory_order_relaxed);
    std::vector<std::shared_ptr<MidiLayer>> released;
    released.reserve (MidiLoop::reservedLayers);

    {
        const juce::ScopedLock lock (loopLock);

        if (currentLoop != nullptr)
        {
            released.swap (*currentLoop->layers);
            currentLoop->currentLayer = -1;
            currentLoop->playhead = 0;
            currentLoop->length = 0;
        }

        isRecording = false;
    }

    needsRefresh = true;
}

void MidiTrack::StartReverse()
{
    isReversed = true;
    needsRefresh = true;
}

void MidiTrack::StopReverse()
{
    isReversed = false;
    needsRefresh = true;
}

int MidiTrack::getNextSynchronizationPoint (SnapMode mode)
{
    return mode == SnapMode::noSync ? 0 : synchronizer->getNextSynchronizationPoint (mode);
}

bool MidiTrack::isAutoTrigger() { return false; }
bool MidiTrack::isMonitoring() { return false; }
SnapMode MidiTrack::getSnapMode() { return (SnapMode) snapMode.load(); }
RecordMode MidiTrack::getRecordMode() { return RecordMode::overdub; }

void MidiTrack::setActive (bool shouldBeActive)
{
    if (shouldBeActive == active)
        return;

    if (! shouldBeActive)
    {
        active = false;
        return;
    }

    recordingArmed = isRecording.load();
    playArmed = isPlaying.load();
    muteArmed = isMuted.load();
    soloArmed = isSoloed.load();

    if (auto* snap = apvts.getRawParameterValue ("snap"))
        snapMode = (int) snap->load();

    pushOutputLevel();
    active = true;
}

bool MidiTrack::isActive() { return active; }

// The shared parameter calls back only when its value changes, so the gain is applied here
// too: the shown level and the level heard must agree whatever the previous track showed.
void MidiTrack::pushOutputLevel()
{
    const auto stored = (double) params.getProperty (MidiTrackParameters::Ids::outputLevel, storedOutputLevel.load());
    // A level read from a project may lie outside the fader, or be no number at all.
    const auto normalised = std::isfinite (stored) ? juce::jlimit (0.0f, 1.0f, (float) stored)
                                                   : (float) MidiTrackParameters::defaultOutputLevel;
    auto* parameter = apvts.getParameter ("outputLevel");

    if (parameter == nullptr)
        return;

    outputGain = juce::Decibels::decibelsToGain (parameter->convertFrom0to1 (normalised), -100.0f);

    // Selecting a track may run on the audio thread: the host and the window hear of the level
    // from the message thread there (see ParameterWriteBacks).
    auto* writeBacks = context != nullptr ? context->parameterWriteBacks : nullptr;

    if (writeBacks == nullptr || ! writeBacks->writeSilently (*parameter, normalised))
        parameter->setValueNotifyingHost (normalised);
}

// Registered for the track's whole life, on the thread that makes and destroys it: adding and
// removing listeners allocates and frees, and a track is selected on the audio thread too.
// Only the selected track hears the changes.
void MidiTrack::listen (bool shouldListen)
{
    for (const auto& handler : parameterHandlers)
    {
        if (shouldListen)
            apvts.addParameterListener (handler.id->toString(), &boundListener);
        else
            apvts.removeParameterListener (handler.id->toString(), &boundListener);
    }
}

void MidiTrack::BoundListener::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (track.active)
        track.parameterChanged (parameterID, newValue);
}
