#pragma once

#include "core/PluginSlot.h"
#include "tracks/Synchronizer.h"
#include "tracks/TrackModes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// What the engine, the global commands, the allocator thread and the views share of every
// audio and MIDI track. The state below is read and written directly; the flags are atomic
// because the message thread and the audio thread both write them.
class TrackBase : public juce::AudioProcessorValueTreeState::Listener,
                  public Synchronizer
{
public:
    explicit TrackBase (std::uint32_t trackIndex) : index (trackIndex) {}
    ~TrackBase() override = default;

    // What getTrackType returns for each kind of track.
    static constexpr int audioTrackType = 0;
    static constexpr int midiTrackType = 1;

    virtual int getTrackType() const = 0;

    // The first half of each transport change, run when the change is due: an audio track
    // queues the second half for the end of the block, a MIDI track completes it at once.
    virtual void StartRecordingBefore() = 0;
    virtual void StopRecordingBefore() = 0;
    virtual void StartPlaybackBefore() = 0;
    virtual void StopPlaybackBefore() = 0;
    virtual void PausePlaybackBefore() = 0;
    virtual void StartMuteBefore() = 0;
    virtual void StopMuteBefore() = 0;
    virtual void StartSoloBefore() = 0;
    virtual void StopSoloBefore() = 0;
    // Clears the current loop.
    virtual void StartResetBefore() = 0;
    // Reverse switches in one step.
    virtual void StartReverse() = 0;
    virtual void StopReverse() = 0;
    virtual void ChangeLoopBefore (int loop) = 0;

    // The state the performer asked for; the audio thread compares it with the actual state.
    // These set the flag only; an audio track also writes it back into the shared parameters.
    virtual void setMuteArmed (bool armed) { muteArmed = armed; }
    virtual void setSoloArmed (bool armed) { soloArmed = armed; }
    virtual void setStopArmed (bool armed) { stopArmed = armed; }
    virtual void setPlayArmed (bool armed) { playArmed = armed; }
    virtual void setRecordingArmed (bool armed) { recordingArmed = armed; }
    virtual void setReverseArmed (bool armed) { reverseArmed = armed; }

    bool isMuteArmed() const { return muteArmed; }
    bool isSoloArmed() const { return soloArmed; }
    bool isStopArmed() const { return stopArmed; }
    bool isPlayArmed() const { return playArmed; }
    bool isRecordingArmed() const { return recordingArmed; }
    bool isReverseArmed() const { return reverseArmed; }

    virtual bool isAutoTrigger() = 0;
    virtual bool isMonitoring() = 0;
    virtual SnapMode getSnapMode() = 0;
    virtual RecordMode getRecordMode() = 0;

    // Binds the track to the shared per-track parameters (true) or releases it (false).
    virtual void setActive (bool shouldBeActive) = 0;
    virtual bool isActive() = 0;

    // Position among the tracks of its kind; every editor notification about the track carries it.
    std::uint32_t index;
    std::atomic<bool> muteArmed { false };
    std::atomic<bool> soloArmed { false };
    std::atomic<bool> stopArmed { false };
    std::atomic<bool> reverseArmed { false };
    std::atomic<bool> recordingArmed { false };
    std::atomic<bool> playArmed { false };
    std::atomic<bool> isRecording { false };
    std::atomic<bool> isPlaying { false };
    std::atomic<bool> isMuted { false };
    std::atomic<bool> isSoloed { false };
    std::atomic<bool> isReversed { false };
    std::atomic<bool> triggerFired { false };
    std::atomic<bool> pausedByPauseAll { false };
    std::atomic<bool> resumeRecordingAfterLoopChange { false };
    std::atomic<bool> muteFadeOutPending { false };
    std::atomic<bool> unmuteFadeInPending { false };
    std::atomic<bool> soloFadeInPending { false };
    std::atomic<bool> soloFadeOutPending { false };
    // Point into the current loop once one is registered.
    int* playhead = nullptr;
    int* loopLength = nullptr;
    // Where in the block under way a playback start, or a stop, takes effect (set by the event
    // handling with the Before half): an audio track is rendered from the start offset and up to
    // the stop offset (-1: to the block's end). The playback stage resets both after each block.
    int playbackStartOffset = 0;
    int playbackStopOffset = -1;
    // Where in the block under way a mute, unmute or solo change takes effect: a track it
    // silences fades out ending there, a track it brings in fades in from there (-1: none). The
    // playback stage resets it after each block.
    int audibilityChangeOffset = -1;
    std::atomic<bool> loopChangePending { false };
    std::atomic<int> loopChangeTarget { 0 };
    std::atomic<bool> needsRefresh { false };
    std::vector<PluginSlot> effectChain;
    // While set, the audio callback leaves the chain out.
    std::atomic<bool> chainBusy { false };
    // Render buffer of a MIDI track's instrument chain; an audio track leaves it empty.
    std::unique_ptr<juce::AudioBuffer<float>> instrumentBuffer;
};
