#pragma once

#include "core/SpscRing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

// Records every parameter change with its time as a grouped command and replays it on a 1 ms
// timer with the recorded timing. After an action that creates or removes a track or a loop
// the replay pauses until the engine has carried it out, so later actions address the new
// track list. Commands live in memory only.
class CommandRecorder : private juce::Timer, public juce::AudioProcessorValueTreeState::Listener
{
public:
    struct Action
    {
        juce::int64 timeMs = 0;
        juce::String parameterID;
        float value = 0.0f;
    };

    struct Command
    {
        juce::String name;
        std::vector<Action> actions;
    };

    using Clock = std::function<double()>;
    using EngineSettled = std::function<bool()>;

    static constexpr double structuralPauseMs = 100.0;
    // Without a running audio device the engine never carries a structural change out; the
    // replay then goes on after this long instead of waiting for ever.
    static constexpr double longestEngineWaitMs = 1000.0;

    // `engineSettled` tells whether the engine has no structural change pending; without it
    // the replay pauses the fixed time only.
    explicit CommandRecorder (juce::AudioProcessorValueTreeState& state,
                              Clock clock = &juce::Time::getMillisecondCounterHiRes,
                              EngineSettled engineSettled = {});
    ~CommandRecorder() override;

    void startRecording();
    std::vector<Action> stopRecording();

    void playCommand (const Command& command);
    void stopPlayback();

    // One replay step; the 1 ms timer calls it.
    void replayStep();
    void applyAction (const Action& action);

    // Runs on the thread that changed the parameter: the message thread, or the audio thread
    // when the engine writes a parameter back.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static bool isToggleParam (const juce::String& parameterID);
    static bool isStructuralAction (const juce::String& parameterID);

    std::atomic<bool> isRecording { false };
    std::atomic<bool> isPlaying { false };

private:
    // A change made off the message thread (the audio thread writing a parameter back), held
    // without allocation until the recording ends.
    struct ForeignChange
    {
        double timeMs = 0.0;
        int parameterIndex = -1;
        float value = 0.0f;
    };

    void timerCallback() override;

    juce::int64 millisecondsSinceRecordStart() const;
    int indexOfParameter (const juce::String& parameterID) const;
    void takeForeignChanges();
    void unregisterListeners();
    bool pauseStillRunning (double now);
    void startStructuralPause();

    juce::AudioProcessorValueTreeState& valueTreeState;
    const Clock clock;
    const EngineSettled engineSettled;

    // Every identifier of the processor, fixed at construction, so other threads can name a
    // parameter by index without touching a list the message thread changes.
    std::vector<juce::String> parameterIds;

    std::atomic<double> recordStartMs { 0.0 };
    std::vector<Action> recordedActions;
    std::vector<juce::String> listenedParameterIds;
    SpscRing<ForeignChange, 4096> foreignChanges;
    juce::SpinLock foreignProducerLock;

    double playStartMs = 0.0;
    Command playingCommand;
    int nextActionIndex = 0;
    double pauseUntilMs = 0.0;
    double pauseStartedMs = 0.0;
    bool waitedForEngine = false;
};
