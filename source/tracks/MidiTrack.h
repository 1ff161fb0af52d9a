#pragma once

#include "tracks/HostSynchronizer.h"
#include "tracks/MidiLoop.h"
#include "tracks/TrackBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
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

    // Each completes its change at once and asks for a refresh.
    void StartRecordingBefore() override;
    void StopRecordingBefore() override;
    void StartPlaybackBefore() override;
    void StopPlaybackBefore() override;
    void PausePlaybackBefore() override;
    void StartMuteBefore() override;
    void StopMuteBefore() override;
    void StartSoloBefore() override;
    void StopSoloBefore() override;
    // Frees the current loop's layers where it is called: callers hold the MIDI-track array's
    // lock, under which the audio thread reads the layers.
    void StartResetBefore() override;
    void StartReverse() override;
    void StopReverse() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    int getTrackType() const override;
    int getNextSynchronizationPoint (SnapMode mode) override;

    // The flags only: a MIDI track mirrors none of them into the shared parameters.
    void setMuteArmed (bool armed) override;
    void setSoloArmed (bool armed) override;
    void setStopArmed (bool armed) override;
    void setPlayArmed (bool armed) override;
    void setRecordingArmed (bool armed) override;
    void setReverseArmed (bool armed) override;

    bool isMuteArmed() override;
    bool isSoloArmed() override;
    bool isStopArmed() override;
    bool isPlayArmed() override;
    bool isRecordingArmed() override;
    bool isReverseArmed() override;
    bool isAutoTrigger() override;
    bool isMonitoring() override;
    SnapMode getSnapMode() override;
    RecordMode getRecordMode() override;

    void setActive (bool shouldBeActive) override;
    bool isActive() override;

    juce::OwnedArray<MidiLoop, juce::CriticalSection> loops;
    MidiLoop* currentLoop = nullptr;
    std::shared_ptr<std::vector<std::shared_ptr<MidiLayer>>> layers;
    // Samples recorded since the take started.
    int recordPosition = 0;
    // "TrackParams": the live values as root properties, and 19 "Parameter" children.
    juce::ValueTree params;
    std::atomic<bool>& editorOpen;
    int* currentLayerPtr = nullptr;
    std::atomic<float>* progressPtr = nullptr;
    // The output gain reached in the previous block; negative until the first block.
    double appliedGain = -1.0;
    juce::AudioProcessorValueTreeState& apvts;
    std::atomic<bool> active { false };
    std::shared_ptr<KavrelContext>& context;
    std::unique_ptr<HostSynchronizer> synchronizer;
    std::atomic<bool> muteArmed { false };
    std::atomic<bool> soloArmed { false };
    std::atomic<bool> stopArmed { false };
    std::atomic<bool> reverseArmed { false };
    std::atomic<bool> recordArmed { false };
    std::atomic<bool> playArmed { false };
    std::atomic<int> snapMode { 0 };
    std::atomic<float> outputGain { 0.5f };

private:
    static juce::ValueTree makeParameterTree (std::uint32_t trackIndex);
    bool liveFlag (const juce::Identifier& parameterID) const;
    void storeOutputLevel (float decibels);
    void setChildValue (const juce::String& parameterID, float newValue);
    void pushOutputLevel();
    void listen (bool shouldListen);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiTrack)
};
