#include "tracks/Track.h"

#include "core/KavrelContext.h"
#include "core/ParameterDefinitions.h"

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
      recordingSynchronizer (std::make_unique<InternalSynchronizer> (processorContext, &recordPosition)),
      clockSynchronizer (std::make_unique<HostSynchronizer> (processorContext))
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
    switchOffSharedFlag ("trigger");
    storeLiveValue ("trigger", false);
    takeStoredSettings();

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
    // The levels are stored normalised under the fader mapping: a fresh track plays at the
    // parameter table's default level.
    const juce::var level = (double) defaultLevelNormalised;

    // The "Parameter" children, which keep these values except for "bounceMode".
    const std::pair<const char*, juce::var> children[] = {
        { "record", false },       { "play", false },         { "stop", false },        { "reverse", false },
        { "trigger", false },      { "reset", false },        { "monitor", false },     { "mute", false },
        { "solo", false },         { "undo", false },         { "redo", false },        { "inputLevel", level },
        { "outputLevel", level },  { "mode", 0 },             { "nextRecMode", false }, { "snap", 1 },
        { "nextSnapMode", false }, { "incFixed", false },     { "bounce", 1 },          { "bounceMode", 0 },
        { "nextLoop", false },     { "previousLoop", false }, { "newLoop", false },     { "removeLoop", false },
        { "loopSelect", 0 },       { "fixed", 0 },
    };

    // The live values of a new track, in the order a saved project lists them. "bounce" is a
    // request like the other switches: stored on, binding the track would switch the shared one
    // on, and a host that missed that would send its next bounce as no change at all.
    const std::pair<const char*, juce::var> liveValues[] = {
        { "inputLevel", level },  { "outputLevel", level }, { "record", false },     { "play", false },
        { "stop", false },        { "reset", false },     { "reverse", false },      { "monitor", false },
        { "mute", false },        { "solo", false },      { "trigger", false },      { "mode", 0 },
        { "nextRecMode", false }, { "snap", 1 },          { "nextSnapMode", false }, { "incFixed", false },
        { "bounce", 0 },          { "nextLoop", false },  { "previousLoop", false }, { "newLoop", false },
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
// Bars and beats are the clock's, at their exact positions: counted in whole samples from the
// loop or the take, a bar whose length has a fraction would drift off the clock's bars, and a
// take would end short of its last bar.
int Track::getNextSynchronizationPoint (SnapMode mode)
{
    const auto recording = isRecording.load();

    if (! recording && ! (isPlaying && *loopLength > 0))
        return -1;

    if (mode == SnapMode::measure)
        return clockSynchronizer->getNextSynchronizationPoint (mode);

    if (mode == SnapMode::beat)
        return clockSynchronizer->samplesToNextLine (4.0 / juce::jmax (1, context->denominator.load()));

    return (recording ? recordingSynchronizer : playbackSynchronizer)->getNextSynchronizationPoint (mode);
}

