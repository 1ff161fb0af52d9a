#pragma once

#include "core/Observer.h"
#include "core/SpscRing.h"
#include "tracks/BeatDetector.h"
#include "tracks/HostSynchronizer.h"
#include "tracks/InternalSynchronizer.h"
#include "tracks/Layer.h"
#include "tracks/Loop.h"
#include "tracks/LoopList.h"
#include "tracks/LayerGrowth.h"
#include "tracks/LoopSnapshot.h"
#include "tracks/NewestLayerSum.h"
#include "tracks/Realignment.h"
#include "tracks/TimeStretchRubberBand.h"
#include "tracks/TrackBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class KavrelContext;

// One audio track: its loops and their layers, its "TrackParams" tree of live values, its
// armed flags and modes, the queue of deferred "After" halves and the state the audio
// callback needs for gains, fades, recording and time-stretching. While active it is the
// track the shared per-track parameters control.
class Track : public TrackBase
{
public:
    using AfterHalf = void (Track::*)();

    // Requests made on the message thread between two blocks all queue here; with this much
    // room a queue that the audio thread appends to never grows.
    static constexpr int reservedAfterHalves = 64;

    Track (std::uint32_t trackIndex,
           bool makeActive,
           juce::AudioProcessorValueTreeState& parameterState,
           std::shared_ptr<KavrelContext>& processorContext,
           std::atomic<bool>& editorOpenFlag);
    ~Track() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    int getTrackType() const override;
    int getNextSynchronizationPoint (SnapMode mode) override;

    // The first halves: each sets the track's flags now and queues its second half.
    void StartRecordingBefore() override;
    void StopRecordingBefore() override;
    void StartPlaybackBefore() override;
    void StopPlaybackBefore() override;
    void PausePlaybackBefore() override;
    void StartMuteBefore() override;
    void StopMuteBefore() override;
    void StartSoloBefore() override;
    void StopSoloBefore() override;
    void StartResetBefore() override;
    void StartReverse() override;
    void StopReverse() override;
    // Switches to the loop given, wrapped into the track's loops; a running take goes on in it.
    void ChangeLoopBefore (int loop) override;

    // The second halves, run by drainAfterQueue at the end of the block.
    void StartRecordingAfter();
    void StopRecordingAfter();
    void StartPlaybackAfter();
    void StopPlaybackAfter();
    void StartMuteAfter();
    void StopMuteAfter();
    void StartSoloAfter();
    void StopSoloAfter();
    void StartResetAfter();
    void ChangeLoopAfter();
    void SetPreviousAfter();
    void SetNextAfter();
    void RemoveLoopAfter();

    // Audio thread, end of the block: runs the queued second halves, the last queued first,
    // each with the queue's lock released, so an entry queued by a running half runs right
    // after it. A rewind asked for by "stop", then a "No Sync" take that had to wait, come first.
    void drainAfterQueue();
    // Audio thread: starts a waiting "No Sync" take now, at a point of the block where a mapped
    // MIDI message asked for it.
    void startWaitingTake();

    // Each writes its flag back into the tree and, on the active track, into the shared
    // parameter, whose change re-enters parameterChanged on this thread before returning.
    void setMuteArmed (bool armed) override;
    void setSoloArmed (bool armed) override;
    void setStopArmed (bool armed) override;
    void setPlayArmed (bool armed) override;
    void setRecordingArmed (bool armed) override;
    void setReverseArmed (bool armed) override;

    bool isAutoTrigger() override;
    bool isMonitoring() override;
    SnapMode getSnapMode() override;
    RecordMode getRecordMode() override;

    void setActive (bool shouldBeActive) override;
    // Message thread: the monitor, trigger, snap, mode and level settings read again from the
    // stored parameters (after a project replaced them).
    void takeStoredSettings();
    bool isActive() override;

    // Set a mode or the fixed length and show it on the shared parameter.
    void setRecMode (int mode);
    void setSnapMode (int mode);
    void setFixedSize (int beats);

    // Appends an empty loop; it does not become the current loop.
    void AddLoop();
    // Makes loop n current and binds the track's pointers and synchronizers to it.
    void RegisterLoop (int loop);
    // AddLoop, announced to the editor.
    void processNewLoop();
    // True when a loop was appended (see TrackLoops.cpp).
    bool addLoopHere();
    // Removes the last loop at the end of the block, leaving it first when it is current.
    // Audio thread, like SetPreviousBefore.
    void processRemoveLoop();
    // Undo: the playback layer fades out and the layer below it becomes the top one heard.
    // Audio thread: it reads and changes the layer list the audio thread writes.
    void SetPreviousBefore();
    // Redo: the next undone layer is heard again. Audio thread, like SetPreviousBefore.
    void processNextChange();
    // Any thread: an undo, a redo or a loop removal, handed to the audio thread, which runs its
    // first half at the start of its next block (or block part), before the track plays: each
    // reads and changes the loops and layer lists that thread writes.
    void requestUndo();
    void requestRedo();
    void requestLoopRemoval();
    // The strip's buttons, pressed on the message thread: the first half each one stands for
    // runs on the audio thread, which writes the layer lists and positions a take changes.
    enum class StripButton
    {
        record,
        play,
        mute,
        reset
    };
    void requestStripButton (StripButton button);
    // Audio thread, at the start of a block or block part: the first halves of the requests
    // handed over since, a "No Sync" take's end and the strip's buttons, then undos, redos and
    // removals.
    void runHandedOverRequests();
    // Audio thread: a spare layer becomes the current loop's new current layer. Returns the
    // loop's last layer afterwards: the new one, the previous last one when no spare was left,
    // or none for a loop without layers.
    std::shared_ptr<Layer> AddLayer (bool setCurrent);
    void setActivePlaybackLayer (std::shared_ptr<Layer> layer);
    void setActiveRecordingLayer (std::shared_ptr<Layer> layer);
    // The top layer heard; when none is set, the newest finished layer is settled as it.
    std::shared_ptr<Layer> getActivePlaybackLayer();
    // Rebuilds the recording layer's and the loop's waveforms.
    void updateVisualizationBuffers();
    // Drops every layer of the current loop.
    void RemoveAllLayers();
    // Audio thread: layer 0 of the current loop takes the sum of its `count` oldest layers, and
    // layers 1 to count - 1 leave the list (to the allocator thread); the layers above move down.
    void mergeOldestLayers (std::shared_ptr<juce::AudioBuffer<float>> sum, int count);
    // An "Append" or "Overwrite" take has run past the loop's end.
    bool takeHasRunPastLoopEnd() const;
    // Audio thread, stop block of a first take: the loop takes the take's length and its first
    // pass starts at the stop offset, in this very block.
    void settleFirstTake (int stopOffset);

    LoopList loops;
    Loop* currentLoop = nullptr;
    // The current loop's own list, shared.
    std::shared_ptr<std::vector<std::shared_ptr<Layer>>> layers;
    // Where the next recorded sample goes; the recording synchronizer counts from it.
    int recordPosition = 0;
    // Gains reached at the end of the last block; negative while never applied.
    double currentInputGain = -1.0;
    double currentOutputGain = -1.0;
    std::atomic<bool> recordingJustStarted { false };
    std::atomic<bool> recordStopPending { false };
    std::atomic<bool> playbackFadeInPending { false };
    std::atomic<bool> playbackFadeOutPending { false };
    // Where in the block the take ends.
    int recordStopOffset = 0;
    // Samples of the stop block behind the end of a take.
    std::atomic<int> playedAfterTakeEnd { 0 };
    // How far into the block's end the target loop of a change already runs: from the
    // change's offset on.
    std::atomic<int> loopChangeLead { 0 };
    // Where in the block the take's first sample lies; set by the event handling before
    // StartRecordingBefore and used up by the first recorded block.
    int recordStartOffset = 0;
    // A layer whose samples from the playhead to the loop end are not heard in the block under
    // way: they hold this block's own input (a pass that wraps or ends here). -1: none.
    int hiddenSegmentLayer = -1;
    // A pass summed onto the layer below it, its list being full; finished once the block was heard.
    NewestLayerSum newestLayerSum;
    // A "No Sync" take was asked for; drainAfterQueue starts it at the end of the block.
    std::atomic<bool> noSyncTakeWaiting { false };
    // A "No Sync" take's end was asked for; the next block (or block part) ends it at its start,
    // before it records, so the take's last pass is faded out and finished.
    std::atomic<bool> noSyncTakeEndWaiting { false };
    // Written by the message thread only.
    SpscRing<StripButton, 16> stripButtonRequests;
    // Requests handed over and not yet run by the audio thread.
    std::atomic<int> undoRequests { 0 };
    std::atomic<int> redoRequests { 0 };
    std::atomic<int> loopRemovalRequests { 0 };
    // "stop" on a track that was not playing: drainAfterQueue rewinds it at the end of the
    // block, once the block (a fade-out under way too) has read the playhead.
    std::atomic<bool> rewindRequested { false };
    // Requests carried out and cleared by the allocator thread.
    std::atomic<bool> bounceInternalRequested { false };
    // Set by the audio thread when the current loop comes near its most layers; cleared by the
    // allocator thread once it holds fewer.
    std::atomic<bool> oldestLayersMergeWanted { false };
    std::atomic<bool> bounceExportRequested { false };
    // Published last: grid and strength are written before it.
    std::atomic<bool> quantizePending { false };
    int quantizeGrid = 0;
    float quantizeStrength = 100.0f;
    // Touched only under afterQueueLock.
    std::vector<AfterHalf> afterQueue;
    juce::SpinLock afterQueueLock;
    int* currentLayerIndex = nullptr;
    std::atomic<bool>& editorOpen;
    std::atomic<float>* loopProgress = nullptr;
    std::unique_ptr<Realignment> realignment;
    // Length of a take in "Fixed", in beats.
    std::atomic<int> fixedSize { 1 };
    // Every read and write holds treeLock, on any thread.
    juce::ValueTree trackParams;
    mutable juce::SpinLock treeLock;
    std::unique_ptr<TimeStretchRubberBand> timeStretcher;
    // A stretcher prepared and primed off the audio thread: a reset swaps it in, since a reset
    // stretcher remakes its engine's parts in the audio callback. Ready while it may be swapped
    // in; the message thread primes the one swapped out and sets it ready again.
    std::unique_ptr<TimeStretchRubberBand> spareStretcher;
    std::atomic<bool> spareStretcherReady { false };
    std::atomic<float> pitchScale { 1.0f };
    // Tempo at which the current loop was recorded; 0 when the loop was cleared.
    std::atomic<double> recordTempo { 120.0 };
    // The layers of a take that runs long, waiting to be grown (see LayerGrowth).
    LayerGrowth layerGrowth;
    // The current loop as the allocator thread sees it (see LoopSnapshot).
    LoopSnapshot loopSnapshot;
    // Analyses finished takes on the allocator thread.
    BeatDetector beatDetector;
    double detectedTempo = 0.0;
    std::vector<int> onsetPositions;
    std::shared_ptr<Layer> takeAnalysisLayer;
    // The layer's buffer when the take ended: the allocator thread reads this, never the
    // layer's own pointer, which the audio thread may swap meanwhile.
    std::shared_ptr<juce::AudioBuffer<float>> takeAnalysisBuffer;
    int takeAnalysisLength = 0;
    // Published last: the analysis layer, buffer and length are written before it.
    std::atomic<bool> takeAnalysisPending { false };
    std::unique_ptr<juce::AudioBuffer<float>> stretchBuffer;
    std::uint64_t stretchStartDelay = 0;
    std::uint64_t stretchDiscarded = 0;
    // The previous block went through the stretcher.
    bool stretching = false;
    // The part of a loop sample the stretched blocks have not read yet.
    double stretchReadCarry = 0.0;
    // The track was heard in its last played block: a solo or mute change fades only a track
    // whose audibility changes.
    bool heardInLastBlock = false;
    // Samples of a pass's recorded fade-in written so far (-1: none under way).
    int recordFadeInPlayed = -1;
    // What a "Punch" or "Overwrite" take wrote over, for layer positions up to overwrittenEnd.
    std::unique_ptr<juce::AudioBuffer<float>> overwrittenSamples;
    int overwrittenLength = 0;
    int overwrittenEnd = 0;
    // A punch-out's crossfade still to write in the next blocks, from punchOutPosition of the
    // layer it began in (compared, never followed).
    int punchOutLeft = 0;
    int punchOutPosition = 0;
    const Layer* punchOutLayer = nullptr;
    // Fades that outlast the block they begin in (audio thread only): the samples of the
    // track's fade-in, and of a layer's that redo brought back, played so far (-1: none).
    int fadeInPlayed = -1;
    int layerFadeInPlayed = -1;
    int layerFadeInIndex = -1;
    // A transition due less than a fade length after the block under way silences the track at
    // its sample, so its fade-out begins ahead of it: where it falls, counted from the block's
    // start (-1: none). Set by the event handling, reset after each block.
    int fadeOutAheadTo = -1;
    // The gain that fade-out reached by the end of the last block (1: none under way).
    float fadeOutAheadGain = 1.0f;
    // What a fade-out has still to play after its block, at the track's output gain.
    std::unique_ptr<juce::AudioBuffer<float>> fadeTail;
    int fadeTailLength = 0;
    // The track sounded in its last block, and in which direction.
    bool soundedLastBlock = false;
    bool soundedReversed = false;
    juce::AudioProcessorValueTreeState& parameters;
    std::atomic<bool> active { false };
    // The processor's own pointer, so the track always reads the current context.
    std::shared_ptr<KavrelContext>& context;
    std::unique_ptr<InternalSynchronizer> playbackSynchronizer;
    std::unique_ptr<InternalSynchronizer> recordingSynchronizer;
    std::unique_ptr<HostSynchronizer> clockSynchronizer;
    std::atomic<bool> monitoring { false };
    std::atomic<bool> autoTrigger { false };
    // Linear gains.
    std::atomic<float> inputGain { 0.0f };
    std::atomic<float> outputGain { 0.0f };
    std::atomic<int> snapMode { 0 };
    std::atomic<int> recordMode { 0 };
    std::atomic<int> quantMode { 0 };

private:
    // Hands the shared parameters' changes to the track while it is the bound one.
    struct BoundListener : public juce::AudioProcessorValueTreeState::Listener
    {
        explicit BoundListener (Track& owner) : track (owner) {}
        void parameterChanged (const juce::String& parameterID, float newValue) override;
        Track& track;
    };

    BoundListener boundListener { *this };

    // One shared parameter the track listens to and what a change of it does (TrackParameters.cpp).
    struct ParameterHandler
    {
        const juce::Identifier* id;
        void (*handle) (Track& track, const juce::Identifier& id, float newValue);
    };

    static const ParameterHandler parameterHandlers[];
    static const ParameterHandler* findParameterHandler (const juce::String& parameterID);

    // The first take set the loop's length in its stop block, so its first pass is heard from
    // the stop offset on; the end of the take then only shows it.
    bool firstTakeSettledInBlock = false;

    // Queued by PausePlaybackBefore only.
    void PausePlaybackAfter();
    // The loop position heard at `offset` in the block under way (the playhead while the loop
    // does not move).
    int loopPositionAt (int offset) const;

    static juce::ValueTree makeParameterTree (std::uint32_t trackIndex);

    void storeLiveValue (const juce::Identifier& parameterID, const juce::var& value);
    juce::var readLiveValue (const juce::Identifier& parameterID) const;
    bool readLiveFlag (const juce::Identifier& parameterID) const;
    int readLiveInt (const juce::Identifier& parameterID) const;
    float readLiveNumber (const juce::Identifier& parameterID) const;
    void settleLiveValues();
    float storeLevel (const juce::Identifier& parameterID, float decibels);
    float gainOfStoredLevel (const juce::Identifier& parameterID) const;

    void writeShared (juce::RangedAudioParameter& parameter, float normalised, bool handle);
    void writeArmedFlag (const juce::Identifier& parameterID, std::atomic<bool>& flag, bool armed);
    void writeNumber (const juce::Identifier& parameterID, std::atomic<int>& field, int number);
    void switchOffSharedFlag (const juce::String& parameterID);
    void pushStoredValues();
    void listen (bool shouldListen);
    void notifyPlayState();
    ObserverCall editorObserver (bool onlyWhenActive) const;

    void processRecordingChange();
    void processStopChange();
    void processReverseChange();
    void startNoSyncTake();
    void endWaitingNoSyncTake();
    void runStripButton (StripButton button);
    void processMuteChange();
    void processSoloChange();
    void processTriggerChange();
    void processRecModeChange();
    void processSnapModeChange();
    void processBounceChange();
    void storeBounceMode (int mode);
    int readBounceMode() const;
    void requestLoopChange (int target);
    void stepRecordMode();
    void stepSnapMode();
    void stepFixedSize();
    static int clampFixedSize (int beats);
    int fixedLoopLength() const;

    void queueAfterHalf (AfterHalf half);
    bool takeLastAfterHalf (AfterHalf& half);
    void resetRealignment();
    void restartTimeStretcher();

    void extendLoopToTake (int takeLength, RecordMode mode);
    void showLoopOfTake();
    void repeatLayersBelowTake (int takeLength, int oldLength);
    void requestTakeAnalysis (int takeLength);
    void dropLeftOverLayer();
    void dropSilentTake (int takeLength);
    static bool isSilent (const juce::AudioBuffer<float>& buffer, int length);
    void removeLayerAt (int position);

    bool hasUndoneLayers() const;
    void dropUndoneLayers();
    void removeLastLayer();
    std::shared_ptr<Layer> takeLastLayer (std::vector<std::shared_ptr<Layer>>& list);
    void replaceLoopLayer (std::shared_ptr<Layer>& slot, std::shared_ptr<Layer> layer);
    void releaseLayerReference (std::shared_ptr<Layer>& reference);
    void retireLayer (std::shared_ptr<Layer>& reference);
    int highestRedoableLayer() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Track)
};
