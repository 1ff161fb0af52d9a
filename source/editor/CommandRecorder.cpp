/*
 * Turns parameter changes into a list of timed actions and plays such a list back into the same
 * parameters. While recording, the message thread appends straight to the list; other threads go
 * through a lock-free ring that is emptied at the end, when everything is sorted by time. Playback
 * runs from the timer: each step applies the actions that have come due, and a structural action
 * moves the start time so that the rest wait. Changes that arrive while a command plays are not
 * recorded.
 */
#include "editor/CommandRecorder.h"

#include <algorithm>
#include <array>

namespace
{
const std::array<const char*, 10> recorderToggleParameters { "record", "play", "mute", "solo", "click",
                                                             "monitor", "reverse", "trigger", "pauseAll", "muteAll" };
const std::array<const char*, 4> recorderStructuralParameters { "newTrack", "removeTrack", "newLoop", "removeLoop" };

template <size_t N>
bool recorderListHolds (const std::array<const char*, N>& list, const juce::String& parameterID)
{
    // Compares the text, not the pointers, since juce::String is on one side of the comparison.
    return std::any_of (list.begin(), list.end(), [&] (const char* id) { return parameterID == id; });
}
} // namespace

CommandRecorder::CommandRecorder (juce::AudioProcessorValueTreeState& state, Clock clockToUse, EngineSettled settled)
    : valueTreeState (state), clock (std::move (clockToUse)), engineSettled (std::move (settled))
{
    for (auto* parameter : valueTreeState.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameterIds.push_back (ranged->getParameterID());
}

CommandRecorder::~CommandRecorder()
{
    unregisterListeners();
    stopTimer();
}

bool CommandRecorder::isToggleParam (const juce::String& parameterID)
{
    return recorderListHolds (recorderToggleParameters, parameterID);
}

// None of these ids is in the toggle list, so applyAction treats them as triggers if they are bool
// parameters.
bool CommandRecorder::isStructuralAction (const juce::String& parameterID)
{
    return recorderListHolds (recorderStructuralParameters, parameterID);
}

void CommandRecorder::startRecording()
{
    if (isRecording.load())
        return;

    // Empties the ring first, so a change left over from earlier goes out with the clear below and
    // cannot turn up in the new take.
    takeForeignChanges();
    recordedActions.clear();
    recordStartMs.store (clock());

    for (const auto& id : parameterIds)
    {
        valueTreeState.addParameterListener (id, this);
        listenedParameterIds.push_back (id);
    }

    // Set last: a change that arrives while the listeners are still being added is ignored.
    isRecording.store (true);
}

std::vector<CommandRecorder::Action> CommandRecorder::stopRecording()
{
    unregisterListeners();
    isRecording.store (false);
    takeForeignChanges();

    // Changes from other threads arrive apart from the message thread's; time orders them.
    std::stable_sort (recordedActions.begin(), recordedActions.end(),
                      [] (const Action& a, const Action& b) { return a.timeMs < b.timeMs; });
    return std::exchange (recordedActions, {});
}

void CommandRecorder::unregisterListeners()
{
    for (const auto& id : listenedParameterIds)
        valueTreeState.removeParameterListener (id, this);

    listenedParameterIds.clear();
}

juce::int64 CommandRecorder::millisecondsSinceRecordStart() const
{
    // Cuts off the fraction, 12.9 ms becoming 12. Changes from the ring are cut the same way when
    // they are taken out, so both kinds sort in one unit.
    return (juce::int64) (clock() - recordStartMs.load());
}

int CommandRecorder::indexOfParameter (const juce::String& parameterID) const
{
    for (size_t i = 0; i < parameterIds.size(); ++i)
        if (parameterIds[i] == parameterID)
            return (int) i;

    return -1;
}

void CommandRecorder::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (! isRecording.load() || isPlaying.load())
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        recordedActions.push_back ({ millisecondsSinceRecordStart(), parameterID, newValue });
        return;
    }

    // Another thread (the audio thread) must neither allocate nor wait: it hands the change
    // over through the ring, or drops it when another such thread is handing one over.
    const juce::SpinLock::ScopedTryLockType producer (foreignProducerLock);
    const auto index = indexOfParameter (parameterID);

    // The ring allows a single producer, which the try-lock ensures. A full ring, at 4095 changes,
    // drops the new one.
    if (producer.isLocked() && index >= 0)
        foreignChanges.tryPush ({ clock() - recordStartMs.load(), index, newValue });
}

void CommandRecorder::takeForeignChanges()
{
    ForeignChange change;

    while (foreignChanges.tryPop (change))
        recordedActions.push_back ({ (juce::int64) change.timeMs, parameterIds[(size_t) change.parameterIndex], change.value });
}

void CommandRecorder::playCommand (const Command& command)
{
    // The replay works on its own copy, so the caller's list may change meanwhile.
    playingCommand = command;
    nextActionIndex = 0;
    pauseUntilMs = 0.0;
    waitedForEngine = false;
    isPlaying.store (true);
    playStartMs = clock();
    startTimer (1);
}

void CommandRecorder::stopPlayback()
{
    stopTimer();
    isPlaying.store (false);
    playingCommand = {};
    nextActionIndex = 0;
    pauseUntilMs = 0.0;
}

void CommandRecorder::timerCallback() { replayStep(); }

void CommandRecorder::replayStep()
{
    if (! isPlaying.load())
    {
        stopPlayback();
        return;
    }

    if (pauseUntilMs > 0.0 && pauseStillRunning (clock()))
        return;

    const auto elapsed = clock() - playStartMs;
    const auto& actions = playingCommand.actions;

    // A late tick catches up by applying all due actions in order, but stops after a structural
    // one, because the elapsed time no longer holds once the pause has moved the start.
    while (nextActionIndex < (int) actions.size() && elapsed >= (double) actions[(size_t) nextActionIndex].timeMs)
    {
        const auto& action = actions[(size_t) nextActionIndex++];
        applyAction (action);

        if (isStructuralAction (action.parameterID))
        {
            startStructuralPause();
            break;
        }
    }

    if (nextActionIndex >= (int) actions.size())
        stopPlayback();
}

void CommandRecorder::startStructuralPause()
{
    pauseStartedMs = clock();
    pauseUntilMs = pauseStartedMs + structuralPauseMs;
    // Example: start 1000, structural action at 500, applied at 1500. The start becomes 1100, so
    // an action recorded at 510 is due at 1610, 10 ms after the pause ends at 1600.
    playStartMs += structuralPauseMs;
}

bool CommandRecorder::pauseStillRunning (double now)
{
    if (now < pauseUntilMs)
        return true;

    // Past the fixed pause, waits for the engine. In the example above, an engine settled at 1750
    // moves the start by another 150 to 1250, and the action at 510 falls due at 1760.
    if (engineSettled != nullptr && ! engineSettled() && now < pauseStartedMs + longestEngineWaitMs)
    {
        waitedForEngine = true;
        return true;
    }

    // Later actions keep their recorded distance from the structural one, however long the
    // engine took.
    if (waitedForEngine)
        playStartMs += now - pauseUntilMs;

    waitedForEngine = false;
    pauseUntilMs = 0.0;
    return false;
}

void CommandRecorder::applyAction (const Action& action)
{
    auto* parameter = valueTreeState.getParameter (action.parameterID);

    if (parameter == nullptr)
        return;

    // Recorded values are in the parameter's own range, while setValueNotifyingHost expects 0 to
    // 1.
    const auto target = parameter->convertTo0to1 (action.value);

    if (dynamic_cast<juce::AudioParameterBool*> (parameter) == nullptr)
    {
        parameter->setValueNotifyingHost (target);
        return;
    }

    const auto current = parameter->getValue();

    if (isToggleParam (action.parameterID))
    {
        if (current != target)
            parameter->setValueNotifyingHost (target);
        return;
    }

    // A trigger always makes a change its listeners see.
    if (current != target)
        parameter->setValueNotifyingHost (target);
    else
        parameter->setValueNotifyingHost (target >= 0.5f ? 0.0f : 1.0f);
}
