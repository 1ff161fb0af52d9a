/*
 * Turns note-ons and controller messages into parameter changes and commands by looking them up in
 * a table of mappings. publish stores a new table under a spin lock and raises its version, and
 * takePublishedTable copies it into the live table, which is then searched without the lock.
 * handleBlock gives a message first to learning, if a control is waiting, and otherwise, outside
 * map mode, to playMessage, which runs perform for the mappings with its key. Presses that must
 * happen on the message thread are queued there and carried out later by pressHandedOverButtons.
 */
#include "engine/MidiMappingPlayer.h"

#include "engine/PluginProcessor.h"
#include "engine/TempoAndPitchSteps.h"

#include <cmath>

namespace MappingPlayerTables
{
    // The parameter each action stands for, indexed by the action.
    const std::array<const char*, numMidiActionsWithParameters> actionParameterIds {
        "record", "play", "stop", "mute", "solo", "monitor", "reverse", "reset",
        "nextTrack", "previousTrack", "newTrack", "removeTrack",
        "nextLoop", "previousLoop", "newLoop", "removeLoop",
        "muteAll", "stopAll", "startAll", "pauseAll", "resetAll",
        "addToGroup", "removeFromGroup", "nextSnapMode", "nextRecMode", "click", "bounce", "trigger",
        "incFixed", "undo", "redo",
        "globalMix", "clickLevel", "inputLevel", "outputLevel",
        "latency", "snap", "mode", "selectGroup", "trackSelect", "loopSelect", "fixed"
    };

    // These are positions in the table above and must move with it: "newTrack" is entry 10 and
    // "bounce" entry 26.
    constexpr std::uint16_t newTrackAction = 10, removeTrackAction = 11, newLoopAction = 14, removeLoopAction = 15;
    constexpr std::uint16_t addToGroupAction = 21, removeFromGroupAction = 22, bounceAction = 26;
    // Splits the table: entries 0 to 30 are pressed like buttons, while entries 31 ("globalMix")
    // to 41 ("fixed") take the message's value.
    constexpr std::uint16_t firstValueAction = 31;
    constexpr std::uint16_t tempoUpAction = 42, tempoDownAction = 43;
    constexpr std::uint16_t pitchUpAction = 44, pitchDownAction = 45;
    constexpr std::uint16_t previousGroupAction = 46, nextGroupAction = 47;

}

MidiMappingPlayer::MidiMappingPlayer (juce::AudioProcessorValueTreeState& state)
{
    // Looked up once, so playing a message needs no search by name. An id the state does not know
    // leaves a null entry, which the users of this table test for.
    for (size_t action = 0; action < parameterForAction.size(); ++action)
        parameterForAction[action] = state.getParameter (MappingPlayerTables::actionParameterIds[action]);

    selectGroupParameter = state.getParameter ("selectGroup");
}

void MidiMappingPlayer::publish (const MidiMapping* mappings, int count)
{
    const juce::SpinLock::ScopedLockType lock (publishedLock);
    // The clamp keeps the copy within the fixed arrays: a count of 200 publishes 128 entries, a
    // negative one none.
    publishedCount = juce::jlimit (0, maxMidiMappings, count);
    std::copy (mappings, mappings + publishedCount, published.begin());
    // Raised after the copy and with the lock still held, so a reader that then gets the lock
    // finds the table belonging to this version.
    publishedVersion.fetch_add (1, std::memory_order_release);
}

void MidiMappingPlayer::takePublishedTable()
{
    // The usual case, an unchanged table, is settled by one atomic read without touching the lock.
    if (publishedVersion.load (std::memory_order_acquire) == liveVersion)
        return;

    // Only tries the lock, so the caller never waits for a publish in progress. On failure
    // liveVersion stays old, and the next call tries again.
    const juce::SpinLock::ScopedTryLockType lock (publishedLock);

    if (! lock.isLocked())
        return;

    liveCount = publishedCount;
    std::copy (published.begin(), published.begin() + liveCount, live.begin());
    // Read again under the lock, because another publish may have come in since the first check;
    // the number recorded is that of the table just copied.
    liveVersion = publishedVersion.load (std::memory_order_relaxed);
}

bool MidiMappingPlayer::isLearnable (const juce::MidiMessage& message)
{
    // A note-on with velocity 0 counts as a note-off in JUCE, so releasing a key is neither
    // learned nor played.
    return message.isNoteOn() || message.isController();
}

// Only channel, kind and number make the key. Controller 7 on channel 1 has the same key at value
// 0 as at 127.
MidiMapping MidiMappingPlayer::keyOf (const juce::MidiMessage& message)
{
    MidiMapping key;
    key.channel = static_cast<std::uint8_t> (message.getChannel());
    key.type = message.isController() ? controllerType : noteType;
    key.number = static_cast<std::uint8_t> (message.isController() ? message.getControllerNumber() : message.getNoteNumber());
    return key;
}

bool MidiMappingPlayer::matchesAMapping (const juce::MidiMessage& message) const
{
    const auto key = keyOf (message);

    for (int i = 0; i < liveCount; ++i)
        if (live[(size_t) i].hasSameKey (key))
            return true;

    return false;
}

// Finds the first mapped message strictly after `after` and before `end`, or returns `end`. With
// mapped messages at 0, 64 and 200 and an end of 128, `after` 0 gives 64 and `after` 64 gives 128;
// -1 would include position 0. Only the key is compared, so a controller's release is reported
// too.
int MidiMappingPlayer::nextMappedPosition (const KavrelAudioProcessor& processor, const juce::MidiBuffer& midiMessages,
                                           int after, int end) const
{
    // In map mode no mapping is performed, so there is no position to report.
    if (liveCount == 0 || processor.midiMapMode.load())
        return end;

    for (auto it = midiMessages.findNextSamplePosition (after + 1); it != midiMessages.cend(); ++it)
    {
        const auto metadata = *it;

        if (metadata.samplePosition >= end)
            break;

        const auto message = metadata.getMessage();

        if (isLearnable (message) && matchesAMapping (message))
            return metadata.samplePosition;
    }

    return end;
}

// Returns true when at least one message took effect here. Presses handed to the message thread
// and layout requests do not count.
bool MidiMappingPlayer::handleBlock (KavrelAudioProcessor& processor, const juce::MidiBuffer& midiMessages)
{
    auto performed = false;

    // The buffer's messages come in time order, so actions happen in the order they were played.
    for (const auto metadata : midiMessages)
    {
        const auto message = metadata.getMessage();

        if (! isLearnable (message))
            continue;

        // A message captured for learning is used up and is not played as well.
        if (captureForLearning (processor, message))
            continue;

        // playMessage stands first in the expression so that it still runs once performed is true.
        if (! processor.midiMapMode.load())
            performed = playMessage (processor, message) || performed;
    }

    return performed;
}

// The pending key is written before the count that hands it over; the message thread reads it
// only once it sees the count, and clears the count only after reading.
bool MidiMappingPlayer::captureForLearning (KavrelAudioProcessor& processor, const juce::MidiMessage& message)
{
    // The first learnable message after the wait opens wins; later ones are refused until the
    // count is cleared.
    if (processor.waitingForMidi.load() != 1 || processor.pendingMessageCount.load() != 0)
        return false;

    const auto key = keyOf (message);
    // Only the key is written. The action was set by the message thread when the control was
    // chosen.
    processor.pendingMapping.channel = key.channel;
    processor.pendingMapping.type = key.type;
    processor.pendingMapping.number = key.number;
    processor.pendingMessageCount.store (1);
    return true;
}

bool MidiMappingPlayer::playMessage (KavrelAudioProcessor& processor, const juce::MidiMessage& message)
{
    const auto key = keyOf (message);
    // Both sources give 0 to 127, so a note's velocity can set a value just as a controller does.
    const auto value = message.isController() ? message.getControllerValue() : static_cast<int> (message.getVelocity());
    // Every controller message updates the held state, mapped or not, so a press is a rising edge.
    const auto pressed = message.isController() ? isNewControllerPress (message) : true;
    auto performed = false;

    for (int i = 0; i < liveCount; ++i)
        if (live[(size_t) i].hasSameKey (key))
            performed = perform (processor, live[(size_t) i].action, value, pressed) || performed;

    return performed;
}

// Reports a press only when the value crosses from below 64 to 64 or above: 0, 70, 100, 20, 90
// gives presses at 70 and 90. This keeps a moving knob from pressing a button again with every
// message.
bool MidiMappingPlayer::isNewControllerPress (const juce::MidiMessage& message)
{
    // One slot per controller and channel: channel 2, controller 7 is slot 135, and the highest,
    // channel 16, controller 127, is slot 2047.
    auto& held = controllerHeld[(size_t) ((message.getChannel() - 1) * 128 + message.getControllerNumber())];
    const auto down = message.getControllerValue() >= 64;
    const auto rising = down && ! held;
    held = down;
    return rising;
}

bool MidiMappingPlayer::perform (KavrelAudioProcessor& processor, std::uint16_t action, int value, bool pressed)
{
    using namespace MappingPlayerTables;

    const auto kind = kindOf (action);

    // Handled before the press test, because a value must follow every message, falling ones
    // included. 127 gives 1.0 and 64 about 0.504.
    if (kind == ActionKind::value)
    {
        auto* parameter = parameterForAction[action];

        if (parameter != nullptr)
            processor.writeParameter (*parameter, static_cast<float> (value) / 127.0f);

        return parameter != nullptr;
    }

    // Other kinds act on the press alone; acting on the release as well would flip a button back.
    if (! pressed)
        return false;

    switch (kind)
    {
        case ActionKind::press:
            if (pressesOnTheMessageThread (action))
            {
                handedOverPresses.tryPush (action);
                // Nothing has changed yet, so the press is not reported as performed.
                return false;
            }

            if (auto* parameter = parameterForAction[action])
            {
                press (processor, *parameter);
                return true;
            }
            break;
        case ActionKind::tempoStep:
        {
            auto& bpm = processor.context->bpm;
            bpm.store (TempoAndPitchSteps::steppedTempo (bpm.load(), action == tempoUpAction));
            return true;
        }
        case ActionKind::pitchStep:
            // With no active track there is no pitch to change, and the action reports false.
            if (auto* track = processor.activeTrack)
            {
                track->pitchScale.store (TempoAndPitchSteps::steppedPitchScale (track->pitchScale.load(), action == pitchUpAction));
                return true;
            }
            break;
        case ActionKind::groupStep:
            if (selectGroupParameter != nullptr)
            {
                stepParameter (processor, *selectGroupParameter, action == nextGroupAction ? 1 : -1);
                return true;
            }
            break;
        case ActionKind::window:
            // Unknown actions arrive here too and do nothing. Without an observer the request is
            // dropped.
            if (action == toggleLayoutAction)
                if (auto observer = processor.context->callObserver (processor.editorOpen.load()))
                    observer->askToToggleLayout();

            return false;
        case ActionKind::value:
            break;
    }

    return false;
}

// The ranges are tested in ascending order, and press and value kinds cover only actions below 42,
// which keeps perform's lookups in parameterForAction within bounds.
MidiMappingPlayer::ActionKind MidiMappingPlayer::kindOf (std::uint16_t action)
{
    using namespace MappingPlayerTables;

    if (action < firstValueAction)
        return ActionKind::press;
    if (action < numMidiActionsWithParameters)
        return ActionKind::value;
    if (action == tempoUpAction || action == tempoDownAction)
        return ActionKind::tempoStep;
    if (action == pitchUpAction || action == pitchDownAction)
        return ActionKind::pitchStep;
    if (action == previousGroupAction || action == nextGroupAction)
        return ActionKind::groupStep;

    // "Toggle Layout", which the window carries out, and any unknown restored action.
    return ActionKind::window;
}

// Making a track or loop allocates it, removing one frees what was retired, a group keeps its
// members in a list that grows, and a bounce starts work of the allocator thread: these presses
// are made on the message thread, as their buttons' are.
bool MidiMappingPlayer::pressesOnTheMessageThread (std::uint16_t action)
{
    using namespace MappingPlayerTables;

    return action == newTrackAction || action == removeTrackAction || action == newLoopAction
           || action == removeLoopAction || action == addToGroupAction || action == removeFromGroupAction
           || action == bounceAction;
}

void MidiMappingPlayer::pressHandedOverButtons()
{
    // Pops until the queue is empty. Each press reads the parameter afresh, so two queued presses
    // of one button go from 0 to 1 and back to 0, two changes rather than one.
    for (std::uint16_t action = 0; handedOverPresses.tryPop (action);)
        if (auto* parameter = parameterForAction[action])
            // On the message thread, as a click on the button.
            parameter->setValueNotifyingHost (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
}

// As a click on the action's button: the command parameters act on every change of value.
void MidiMappingPlayer::press (KavrelAudioProcessor& processor, juce::RangedAudioParameter& parameter)
{
    processor.writeParameter (parameter, parameter.getValue() >= 0.5f ? 0.0f : 1.0f);
}

void MidiMappingPlayer::stepParameter (KavrelAudioProcessor& processor, juce::RangedAudioParameter& parameter, int step)
{
    // Steps in the parameter's own units and stops at the ends without wrapping: in a range of 0
    // to 7, a step up from 7 stays at 7.
    const auto range = parameter.getNormalisableRange();
    const auto current = parameter.convertFrom0to1 (parameter.getValue());
    const auto stepped = juce::jlimit (range.start, range.end, current + static_cast<float> (step));
    // writeParameter is given the normalised value, from 0 to 1, so the step is converted back.
    processor.writeParameter (parameter, parameter.convertTo0to1 (stepped));
}
