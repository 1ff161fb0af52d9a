#pragma once

#include "tracks/HostSynchronizer.h"
#include "tracks/MidiLoop.h"
#include "tracks/TrackBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

class KavrelContext;

// One MIDI track. Unlike an audio track it has no queue of deferred halves, it snaps to the
// host grid only, and while selected it listens to a subset of the shared parameters.
class MidiTrack : public TrackBase
{
public:
    // Made unbound and without a loop; the owner adds loop 0 and registers it.
    MidiTrack (std::uint32_t trackIndex,
               juce::AudioProcessorValueTreeState& parameterState,
               std::shared_ptr<KavrelContext>& processorContext,
               std::atomic<bool>& editorOpenFlag);
    ~MidiTrack() override;

    // Appends an empty loop; it does not become the current loop.
    void AddLoop();
    // Makes loop n current and binds the track's pointers to it; out of range changes nothing.
    void ChangeLoopBefore (int loop) override;

    // Each completes its change at once and asks for a refresh. A take starts only with a
    // spare MIDI layer from the allocator thread, so that starting one never allocates.
    void StartRecordingBefore() override;
    void StopRecordingBefore() override;
    void StartPlaybackBefore() override;
    void StopPlaybackBefore() override;
    void PausePlaybackBefore() override;
    void StartMuteBefore() override;
    void StopMuteBefore() override;
    void StartSoloBefore() override;
    void StopSoloBefore() override;
    // Not the audio thread: frees the current loop's layers, after letting go of loopLock.
    void StartResetBefore() override;
    void StartReverse() override;
    void StopReverse() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    // Selected and listening to this shared parameter.
    bool listensTo (const juce::String& parameterID) const;

    // Audio thread, at a synchronisation point inside the block: the take begins at that sample,
    // it ends there once the block's notes before it are recorded, playback starts there.
    void startTakeAt (int offset);
    void stopTakeAt (int offset);
    void startPlaybackAt (int offset);
    // The loop plays the block's notes before `offset`, then stops (or pauses) there.
    void stopPlaybackAt (int offset, bool pause);

    // Audio thread, with loopLock held: the block's note-ons and note-offs (any channel) go into
    // the last layer at the record position, which then advances by the block. A note held
    // across the loop point keeps its true length. A take due to end in the block ends here,
    // and its loop's first pass begins at the take's last sample.
    void recordNotes (const juce::MidiBuffer& incoming, int numSamples);
    int getTrackType() const override;
    int getNextSynchronizationPoint (SnapMode mode) override;

    bool isAutoTrigger() override;
    bool isMonitoring() override;
    SnapMode getSnapMode() override;
    RecordMode getRecordMode() override;

    void setActive (bool shouldBeActive) override;
    bool isActive() override;

    juce::OwnedArray<MidiLoop, juce::CriticalSection> loops;
    MidiLoop* currentLoop = nullptr;
    std::shared_ptr<std::vector<std::shared_ptr<MidiLayer>>> layers;
    // Samples recorded since the take started; negative before its first sample in the block it starts in.
    int recordPosition = 0;
    // A stop inside the block under way: the samples played before it and where the loop stood
    // at the block's start; under loopLock.
    int playedBeforeStop = 0;
    int playheadBeforeStop = 0;
    // "TrackParams": the live values as root properties, and 19 "Parameter" children.
    juce::ValueTree params;
    std::atomic<bool>& editorOpen;
    int* currentLayerPtr = nullptr;
    std::atomic<float>* progressPtr = nullptr;
    // The output gain reached in the previous block; negative until the first block.
    double appliedGain = -1.0;
    std::atomic<bool> active { false };
    std::shared_ptr<KavrelContext>& context;
    std::unique_ptr<HostSynchronizer> synchronizer;
    std::atomic<int> snapMode { 0 };
    std::atomic<float> outputGain { 0.5f };
    // The normalised level last heard, also where the tree could not take it.
    std::atomic<float> storedOutputLevel { 0.5f };
    // Held by the audio thread while it records and plays the track, and by every other thread
    // while it changes the loop binding, the layer list or the current layer.
    juce::CriticalSection loopLock;
    // Audio thread: the notes this track has sent without their note-off, and the loop they came
    // from, so that a stop, a mute or a loop change can release them.
    std::bitset<128> soundingNotes;
    const MidiLoop* soundingLoop = nullptr;

private:
    // Hands the shared parameters' changes to the track while it is the selected one.
    struct BoundListener : public juce::AudioProcessorValueTreeState::Listener
    {
        explicit BoundListener (MidiTrack& owner) : track (owner) {}
        void parameterChanged (const juce::String& parameterID, float newValue) override;
        MidiTrack& track;
    };

    juce::AudioProcessorValueTreeState& apvts;
    BoundListener boundListener { *this };

    // One shared parameter the track listens to and what a change of it does (MidiTrack.cpp).
    struct ParameterHandler
    {
        const juce::Identifier* id;
        void (*handle) (MidiTrack& track, const juce::Identifier& id, float newValue);
    };

    static const ParameterHandler parameterHandlers[];
    static const ParameterHandler* findParameterHandler (const juce::String& parameterID);
    // Where in the block the take under way ends, -1 when it goes on; under loopLock.
    int takeStopOffset = -1;

    static juce::ValueTree makeParameterTree (std::uint32_t trackIndex);
    void storeLiveValue (const juce::Identifier& parameterID, float value);
    void storeOutputLevel (float decibels);
    void setChildValue (const juce::Identifier& parameterID, float newValue);
    void pushOutputLevel();
    void listen (bool shouldListen);
    void stepCurrentLayer (int step);
    int quantisationGrid() const;
    void quantiseLastTake();
    void recordBlockPart (const juce::MidiBuffer& incoming, int numSamples);
    int wrappedRecordPosition (int offset) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiTrack)
};
