#pragma once

#include "engine/AllocatorThread.h"
#include "engine/ClickGenerator.h"
#include "engine/HostGridAnchor.h"
#include "engine/InputScopeFeed.h"
#include "core/KavrelContext.h"
#include "core/LevelMeterSource.h"
#include "engine/MidiMapping.h"
#include "engine/MidiMappingPlayer.h"
#include "core/ParameterWriteBacks.h"
#include "core/ParameterDefinitions.h"
#include "core/SpscRing.h"
#include "project/PluginHost.h"
#include "core/PluginSlot.h"
#include "tracks/AudioToMidiConverter.h"
#include "tracks/MidiTrack.h"
#include "tracks/Track.h"
#include "tracks/TrackEventHandler.h"
#include "tracks/TrackGroup.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ProcessorPlayback
{
    struct TrackBlock;
}

class KavrelAudioProcessor : public juce::AudioProcessor,
                             public juce::AudioProcessorValueTreeState::Listener,
                             public TrackEventHandler
{
public:
    KavrelAudioProcessor();
    ~KavrelAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The due transport changes of the current track, each at an offset inside the block.
    void handleReverseEvent (int startOffset, int stopOffset) override;
    void handleRecordingEvent (int startOffset, int stopOffset) override;
    void handlePlaybackEvent (int startOffset, int stopOffset) override;
    void handleMuteEvent (int offset) override;
    bool handleSoloEvent (int offset) override;
    void handleLoopChangeEvent (int offset) override;
    void captureTrigger (int& recordStartOffset) override;

    // The stages of a block after the audio tracks have played (PluginProcessorMix.cpp), in
    // block order; each runs on the audio thread and allocates nothing.
    // The one-shot buffer dumps, when asked for while the active track waits for a trigger.
    void dumpBuffersOnRequest (juce::AudioBuffer<float>& buffer);
    // The MIDI tracks: transitions, recording, thru, playback into the outgoing MIDI, instruments.
    void processMidiTracks (juce::MidiBuffer& midiMessages, int numSamples);
    void mixGroupBuses (int numSamples);
    void runMasterChain (int numSamples);
    void addMetronome (juce::AudioBuffer<float>& buffer, int numSamples);
    void meterOutput (const juce::AudioBuffer<float>& buffer, int numSamples);
    // The host position to the editor; no MIDI leaves while no MIDI output is left.
    void finishBlockOutput (juce::MidiBuffer& midiMessages);
    // Channel 0 of the buffer into the log, one line per sample.
    void printBuffer (juce::AudioBuffer<float>* buffer, juce::String label);

    void init();
    void initGroups();
    void processAddToGroup (int trackIndex);

    // Track management. The message thread creates, selects and deselects; the end of a block
    // carries out a requested change of the active audio track and a requested removal.
    void addTrack (bool makeActive);
    void processNewMidiTrack();
    void askTrackChange (int trackIndex);
    // Any thread: sets a shared parameter as its button would. Off the message thread the
    // engine's listeners run here and the host and the window hear of it later (see
    // ParameterWriteBacks), so the audio thread posts no message.
    void writeParameter (juce::RangedAudioParameter& parameter, float normalised);
    void runEngineListeners (const juce::String& parameterID, float value);
    void selectMidiTrack (int midiTrackIndex);
    void deselectMidiTrack();
    // Message-thread forms (the end of a block has its own); a removed track is freed once the
    // audio thread can no longer hold it.
    void changeTrack (int trackIndex);
    void removeTrack (int trackIndex);
    TrackGroup* getActiveTrackGroup();

    // Message thread. Runs `change` while no audio block touches the tracks, the MIDI tracks or
    // the groups: the device callback is suspended and any other caller of processBlock held
    // off, waiting at most for the block in flight (PluginProcessorReset.cpp).
    void runWithTracksHeld (const std::function<void()>& change);
    // Message thread. Deselects the selected MIDI track and takes every MIDI track out of the
    // groups and the list; each is freed once no block can still hold it.
    void deleteAllMidiTracks();
    // Opening a project (PluginProcessorProjectReset.cpp), message thread. The reset leaves one
    // empty active audio track, no MIDI track, ten fresh groups and an empty master chain; the
    // work runs while the audio callback stays off the tracks.
    void resetForProject();

    // What a file import did, for the window to tell: an "Import Error" warning, or an "Audio to
    // MIDI" note when the conversion found nothing to add.
    struct ImportOutcome
    {
        enum class Kind
        {
            imported,
            nothingDone,
            importError,
            noNotes
        };

        Kind kind = Kind::nothingDone;
        juce::String message;
    };

    // Message thread. Reads an audio file at the engine's rate into a new layer of a loop of an
    // audio track, which becomes the track's current loop; an empty loop takes the file's length,
    // any other loop gets the file cut or padded to its own. The file is read while the engine
    // plays; the engine is held silent only while the loop changes (PluginProcessorImport.cpp).
    ImportOutcome importAudioFile (int trackIndex, int loopIndex, const juce::File& file);
    // Message thread. Turns an audio file into notes of a new layer of a MIDI track's current
    // loop; the MIDI track is selected and plays. Notes that start past the loop's end are left out.
    ImportOutcome importAudioAsMidi (int midiTrackIndex, const juce::File& file);

    // The two halves of each import, for a caller that reads and converts the file elsewhere.
    // Message thread. Why (track, loop) or the MIDI track takes no file now: an "Import Error"
    // (no such track or loop, a take under way), or for a MIDI track that is gone an outcome
    // with nothing to tell; none when it does.
    std::optional<ImportOutcome> refuseAudioImport (int trackIndex, int loopIndex);
    std::optional<ImportOutcome> refuseMidiImport (int midiTrackIndex);
    // Message thread. Audio already at the engine's rate and channel count, or a conversion's
    // result, goes in as importAudioFile and importAudioAsMidi put it; the target is checked
    // again while the engine is held.
    ImportOutcome placeImportedAudio (int trackIndex, int loopIndex, const juce::AudioBuffer<float>& audio);
    ImportOutcome placeConvertedNotes (int midiTrackIndex, const AudioToMidiConverter::Result& result);

    // The mapping table's rules: a mapping for a key already in the table replaces it in place,
    // one beyond the 128th is dropped; removing by action moves the last entry into each hole.
    void insertMidiMapping (const MidiMapping& mapping);
    void removeMidiMappingsWithAction (std::uint16_t action);
    void clearMidiMappings();

    // The learned MIDI mappings, in the order learned, and the entry being learned.
    MidiMapping midiMappings[maxMidiMappings] {};
    int numMidiMappings = 0;
    // The audio thread captures into the pending key while these say so (see MidiMappingPlayer).
    std::atomic<int> waitingForMidi { 0 };
    PendingMidiMapping pendingMapping {};
    std::atomic<int> pendingMessageCount { 0 };
    // MIDI map mode is on: incoming messages are learned, not played.
    std::atomic<bool> midiMapMode { false };

    PluginHost pluginHost;
    std::shared_ptr<KavrelContext> context;
    // activeGroup, selectedGroup, groups and the groups' member lists change only under the
    // lock of `tracks`; other threads read them under it.
    TrackGroup* activeGroup = nullptr;
    TrackGroup* selectedGroup = nullptr;
    // Written (by the end of a block) under both bindingLock and the lock of `tracks`; the
    // message thread reads it under either. Changed only through publishActiveTrack.
    Track* activeTrack = nullptr;
    // The same pointer for the allocator thread and the window, which read it without a lock.
    std::atomic<Track*> publishedActiveTrack { nullptr };
    juce::OwnedArray<Track, juce::CriticalSection> tracks;
    juce::OwnedArray<MidiTrack, juce::CriticalSection> midiTracks;
    std::atomic<int> selectedMidiTrack { -1 };
    std::atomic<bool> editorOpen { false };
    // The message thread's share of the engine: the host and the window hear the values the
    // audio thread wrote back, the mapped presses the audio thread handed over are pressed, and
    // what was retired (removed tracks and their layers among it) is freed, so nothing waits for
    // some later call. Every messageThreadTickMs on a timer of the engine's own, or, while an open
    // window takes the tick over, on the window's own clock.
    static constexpr int messageThreadTickMs = 10;
    void runMessageThreadTick();
    void takeOverMessageThreadTick (bool taken);
    std::atomic<bool> midiOutputLost { false };
    std::vector<std::unique_ptr<TrackGroup>> groups;
    std::vector<PluginSlot> masterChain;
    std::atomic<bool> masterChainBusy { false };
    KavrelMeters::LevelMeterSource inputMeter;
    // The input as the window's scrolling input view shows it.
    InputScopeFeed inputScope;
    KavrelMeters::LevelMeterSource outputMeter;
    std::atomic<int> pendingTrackChange { -1 };
    std::atomic<int> pendingTrackRemoval { -1 };
    std::atomic<bool> trackChangeInProgress { false };
    std::atomic<bool> anySolo { false };
    juce::int64 internalClock = 0;
    // The internal clock's quarter notes at `internalClockAnchor`, where its tempo last changed.
    double internalClockQuarters = 0.0;
    juce::int64 internalClockAnchor = 0;
    // Where the host's quarter notes lie on its sample timeline.
    HostGridAnchor hostGrid;
    double lastTempo = 0.0;
    int lastNumerator = 0;
    int lastDenominator = 0;
    juce::AudioProcessorValueTreeState parameters;
    juce::AudioBuffer<float> layerScratchBuffer;
    AllocatorThread allocatorThread;
    ParameterWriteBacks parameterWriteBacks { *this, [this] (const juce::String& parameterID, float value) {
                                                 runEngineListeners (parameterID, value);
                                             } };
    MidiMappingPlayer midiMappingPlayer { parameters };

private:
    void loadMetronomeSamples();
    void registerParameterListeners();
    void pushGlobalValuesToEngine();

    // The per-track settings a new first track takes over, normalised: levels, mode, snap, length.
    using TrackSettings = std::array<float, 5>;
    TrackSettings keepTrackSettings();
    void giveBackTrackSettings (const TrackSettings& kept);
    void applyGroupParameter (const juce::String& parameterID, float newValue);

    // The transport commands that act on every track.
    void processMuteAll (bool mute);
    void processStopAll();
    void processStartAll();
    void processPauseAll();
    void processResumeAll();
    void processResetAll();

    // Holds a small capture without touching the heap: it runs on the audio thread.
    using TrackOperation = juce::dsp::FixedSizeFunction<32, void (TrackBase*)>;
    // The selected MIDI track when one is selected, otherwise the active audio track.
    TrackBase* getCurrentTrack();
    bool liesInBlock (int offset) const;
    // On every member of the active group, audio first, when the current track is in a group;
    // otherwise on the current track alone.
    void applyToGroup (TrackBase& current, TrackOperation operation);
    // On every audio track and then every MIDI track, each array under its lock.
    void applyToAllTracks (TrackOperation operation);
    // The same from the message thread, the bound tracks last and outside the array locks.
    void applyToAllTracksBoundOutsideLocks (TrackOperation operation);
    void carryOutPlaybackStart (TrackBase& current, int offset);
    void carryOutPlaybackStop (TrackBase& current, int offset);
    static void stopTrackAt (TrackBase& track, int offset, bool pause);
    void switchSoloOn (TrackBase& current);
    void switchSoloOff (TrackBase& current);
    void fadeOutAheadOfTransitions (int playStop, int muteAt, int loopChangeAt, int soloAt);
    bool fallsInFadeAfterBlock (int offset) const;
    void fadeOutAheadOfStop (TrackBase& current, int offset);
    void fadeOutAheadOfMute (TrackBase& current, int offset);
    void fadeOutAheadOfSolo (TrackBase& current, int offset);
    void prepareChains (double sampleRate, int samplesPerBlock);
    void prepareMidiTrack (MidiTrack& track, double sampleRate, int samplesPerBlock);
    void prepareTrackStretcher (Track& track, int samplesPerBlock);
    void prepareStretcher (Track& track, int channels, int samplesPerBlock);
    void primeSpareStretcher (Track& track);
    void restockSpareStretchers();
    // Held while a track's stretchers are prepared: by a prepare or a new track, and by the
    // message thread restocking a spare. The audio thread never takes it.
    juce::CriticalSection stretcherPreparationLock;
    void restoreMidiMappings (const juce::XmlElement& mappings);
    void stopBeforeRemoval (TrackBase& track);

    // Under the lock of `tracks`: sets activeTrack and publishes it to the allocator thread.
    void publishActiveTrack (Track* track);
    Track* findTrackWithIndex (int trackIndex) const;
    MidiTrack* getSelectedMidiTrack();
    void releaseCurrentTrack();
    void switchActiveTrack (int trackIndex);
    void lookUpActiveGroup();
    Track* takeTrackOut (int trackIndex);
    void notifyTrackChange (int trackIndex);

    void selectAudioTrack (int trackIndex);
    void stepTrack (int step);
    void addTrackForEditor();
    void requestRemovalOfLastTrack();
    void removeLastMidiTrack();
    void selectGroupAt (int position);
    void addCurrentTrackToGroup();
    void removeCurrentTrackFromGroup();
    void takeOutOfGroups (const Track& track);
    void takeOutOfGroups (const MidiTrack& track);
    TrackGroup* findGroupOf (const Track* track) const;
    TrackGroup* findGroupOf (const MidiTrack* track) const;

    // What the per-block events hand on to the later stages.
    struct BlockEvents
    {
        int recordStopOffset = -1;
        bool soloChanged = false;
    };

    // One block, stage by stage (PluginProcessorBlock.cpp; recording and playback in
    // PluginProcessorRecording.cpp and PluginProcessorPlayback.cpp).
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages);
    void renderInParts (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, bool importing);
    void renderBlockPart (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, bool importing, int offsetInBlock);
    void startTakeAskedForByMidi();
    void runHandedOverTrackRequests();
    void applyLayerBuffersPreparedOffTheAudioThread();
    bool workingBuffersFit (const juce::AudioBuffer<float>& buffer) const;
    void captureInput (const juce::AudioBuffer<float>& buffer);
    void meterInput();
    bool transportIsPlaying() const;
    void stopTransport();
    BlockEvents playTransport();
    void silenceWhileStopped();
    void writeOutput (juce::AudioBuffer<float>& buffer);
    void drainAfterQueues();
    // Every loop's play-head, length and playing layer, as this block left them, for the other threads.
    void publishLoopPositions();

    void correctDrift();
    void considerDriftCorrection (Track& track, double sinceBar, double tempo, double samplesPerMinute);
    BlockEvents handleBlockEvents();
    void recordActiveTrack (int recordStopOffset);
    bool beginRecordingPass (Track& track, RecordMode mode, int available);
    void keepWaitingTakeOnTime (Track& track, RecordMode mode, int available);
    void endTakeInsideLoop (Track& track, juce::AudioBuffer<float>& audio, int end, int writtenEnd, int fadeOut, bool overwrote);
    void keepOverwrittenSamples (Track& track, const juce::AudioBuffer<float>& audio, int start, int length);
    void crossfadeBackAtPunchOut (Track& track, juce::AudioBuffer<float>& audio, int end, int writtenEnd);
    void continuePunchOut (Track& track);
    void writeTakeSamples (Track& track, juce::AudioBuffer<float>& audio, const juce::AudioBuffer<float>& main, int from, int start,
                           int length, bool overwrites);
    bool wrapRecordingPass (Track& track, int segmentStart, int tailStart, int tail);
    bool canSumOntoNewestLayer (const Track& track, int segmentStart, int tail) const;
    void finishNewestLayerSum();
    int endTakeInNewPass (Track& track, int stopInPass, int written);
    void queueWholeLayerGains (Track& track, int upToLayer);
    bool addRecordingLayer (Track& track);
    void applyMonitoring();
    void playAudioTracks();
    void clearBuses();
    void playTrack (Track& track);
    int decideStretching (Track& track, bool& stretches);
    bool decideAudibility (Track& track, ProcessorPlayback::TrackBlock& block);
    void renderTrack (Track& track, ProcessorPlayback::TrackBlock& block);
    int topHeardLayer (Track& track, const Layer& playbackLayer) const;
    void renderLayer (Track& track, const ProcessorPlayback::TrackBlock& block, Layer& layer);
    void decideFades (Track& track, ProcessorPlayback::TrackBlock& block);
    void fadeOutTowards (Track& track, ProcessorPlayback::TrackBlock& block, int end, bool atFadedSeam);
    bool loopStartsFromSilence (const Track& track, const ProcessorPlayback::TrackBlock& block, int delay) const;
    juce::AudioBuffer<float>* destinationOf (const Track& track);
    void mixFadeTail (Track& track);
    void keepForFadeTail (Track& track, int channel, const float* samples, int length);
    void finishThroughStretchBuffer (Track& track, const ProcessorPlayback::TrackBlock& block);
    int stretchTrack (Track& track, int count);
    void endSoloFades();

    void updateTempoAndPosition (int numSamples);
    void updateDerivedLengths (bool roundSamplesPerBeat);
    void anchorInternalClock();
    void applyTempoToStretchers (double tempo);
    void writeInternalPosition (int numSamples);
    void writeHostPosition (const juce::AudioPlayHead::PositionInfo& host);
    void clearOutputsWithoutInput (juce::AudioBuffer<float>& buffer);
    void finishPendingTrackRequests();
    void handOverRemovedTrack (int trackIndex);

    // The parts of processMidiTracks.
    void runMidiTransitions (int numSamples);
    void passMidiThru (const juce::MidiBuffer& incoming, int numSamples);
    bool isHeard (const MidiTrack& track) const;
    void playMidiTrack (MidiTrack& track, TrackGroup* group, int numSamples);
    void playMidiBlock (MidiTrack& track, TrackGroup* group, int position, int count);
    void playMidiRange (MidiTrack& track, TrackGroup* group, int start, int length, int shift, int numSamples);
    void sendMidiTrackEvent (MidiTrack& track, TrackGroup* group, const juce::MidiMessage& message, int position);
    void releaseSoundingNotes (MidiTrack& track, TrackGroup* group, int position);
    void advanceMidiPlayhead (MidiTrack& track, int numSamples);
    void runInstrument (MidiTrack& track, TrackGroup* group, int numSamples);
    void mixGroupBus (TrackGroup& group, int numSamples);

    void retire (std::shared_ptr<void> object);
    void releaseRetiredObjects();
    void waitForFirstSpareLayer();
    void showRestoredValuesToHost();
    void releaseEverythingRetired();

    void cleanup();
    void publishMidiMappings();

    ClickGenerator clickGenerator;
    bool lastGroupEditOnMidi = false;
    double globalGainCurrent = -1.0;
    juce::MidiBuffer outgoingMidi;
    juce::MidiBuffer layerEventMidi;
    juce::MidiBuffer instrumentInputMidi;
    // A block rendered in parts: the part's incoming MIDI, the block's gathered output, and
    // where in the block the part under way starts.
    juce::MidiBuffer blockPartMidi;
    juce::MidiBuffer blockOutputMidi;
    int blockPartOffset = 0;
    // One step when a block starts and one when it ends: odd while the audio thread is inside one.
    std::atomic<std::uint64_t> blockBoundaries { 0 };

    // Keeps the audio callback off the tracks for its lifetime: once made, no block is inside
    // them and none enters them until it is destroyed, on every way out of an import.
    class TrackHold
    {
    public:
        explicit TrackHold (KavrelAudioProcessor& owner);
        ~TrackHold();

    private:
        KavrelAudioProcessor& processor;

        JUCE_DECLARE_NON_COPYABLE (TrackHold)
    };

    void waitForSpareLayer() const;
    Track* findImportTrack (int trackIndex);
    MidiTrack* findImportMidiTrack (int midiTrackIndex);
    static std::vector<MidiNote> notesInsideLoop (const std::vector<MidiNote>& notes, int loopLength);
    void placeImportedNotes (MidiTrack& track, const AudioToMidiConverter::Result& result);
    // Audio tracks the end of a block took out, for the message thread to free.
    SpscRing<std::unique_ptr<Track>, 16> releasedTracks;
    // What the message thread took out of the audio thread's reach, with the block count read
    // right after; each is freed once the block under way then has ended. Message thread only.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<void>>> retiredObjects;
    juce::CriticalSection retiredObjectsLock;
    // Held while a track is bound to or released from the shared parameters. The message thread
    // waits for it; the end of a block only tries it and otherwise keeps the change pending.
    juce::SpinLock bindingLock;
    // The thread holding bindingLock through a BindingGuard, which may take it again.
    std::atomic<juce::Thread::ThreadID> bindingOwner { nullptr };

    // Holds bindingLock for its lifetime, when it could take it: the message thread waits for
    // it, any other thread (a host's audio callback) only tries it and goes without.
    class BindingGuard
    {
    public:
        explicit BindingGuard (KavrelAudioProcessor& owner);
        ~BindingGuard();
        bool isHeld() const { return taken || reentered; }

    private:
        KavrelAudioProcessor& processor;
        bool taken = false, reentered = false;

        JUCE_DECLARE_NON_COPYABLE (BindingGuard)
    };

    // A command that the thread it arrived on may not carry out: making or removing a track or
    // changing a group's members allocates or frees, and a change of the bound track needs
    // bindingLock, which another thread may hold. It is carried out on the message thread, as
    // a mapped press of the same command is; the parameter it names lives as long as the engine.
    struct HandedOverCommand
    {
        const juce::String* parameterID = nullptr;
        float value = 0.0f;
        // A state restored after the hand-over replaces what the command would change.
        juce::uint32 restoredStatesBefore = 0;
    };

    // Off the message thread: hands the command over and answers true (a full ring drops it, and
    // the log says so); on the message thread answers false.
    bool handOverToMessageThread (const juce::String& parameterID, float value);
    void runHandedOverCommands();
    // One global parameter or command, what a change of it does and where it may run: on any
    // thread, whole under a BindingGuard, or on the message thread (PluginProcessorCommands.cpp).
    struct CommandHandler
    {
        enum class Runs { anywhere, underBinding, onMessageThread };

        const juce::Identifier* id;
        Runs runs;
        void (*handle) (KavrelAudioProcessor& processor, float newValue);
    };

    static const CommandHandler commandHandlers[];
    static const CommandHandler* findCommandHandler (const juce::String& parameterID);
    void runCommand (const CommandHandler& handler, const juce::String& parameterID, float newValue);
    SpscRing<HandedOverCommand, 64> handedOverCommands;
    std::atomic<juce::uint32> restoredStates { 0 };
    juce::SpinLock handOverProducerLock;

    // The engine's own clock for runMessageThreadTick. One timer for its three jobs: each
    // dispatch wakes the timer thread and the message thread, whether or not it finds work.
    struct MessageThreadTick : public juce::Timer
    {
        explicit MessageThreadTick (KavrelAudioProcessor& owner) : processor (owner) {}
        void timerCallback() override { processor.runMessageThreadTick(); }
        KavrelAudioProcessor& processor;
    };

    MessageThreadTick messageThreadTick { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrelAudioProcessor)
};
