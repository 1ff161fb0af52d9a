#include "tracks/Track.h"

#include "engine/KavrelContext.h"

#include <utility>

// Construction, the parameter tree of a new track and the synchronisation points. The
// parameter handling and arming, the transport transitions, and the loops, layers and undo
// live in TrackParameters.cpp, TrackTransitions.cpp and TrackLoops.cpp.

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

    listen (true);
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
    listen (false);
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
int Track::getNextSynchronizationPoint (SnapMode mode)
{
    if (isRecording)
        return recordingSynchronizer->getNextSynchronizationPoint (mode);

    if (isPlaying && *loopLength > 0)
        return playbackSynchronizer->getNextSynchronizationPoint (mode);

    return -1;
}

