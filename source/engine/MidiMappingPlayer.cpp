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

    constexpr std::uint16_t firstValueAction = 31;
    constexpr std::uint16_t tempoUpAction = 42, tempoDownAction = 43;
    constexpr std::uint16_t pitchUpAction = 44, pitchDownAction = 45;
    constexpr std::uint16_t previousGroupAction = 46, nextGroupAction = 47;

}

MidiMappingPlayer::MidiMappingPlayer (juce::AudioProcessorValueTreeState& state)
{
    for (size_t action = 0; action < parameterForAction.size(); ++action)
        parameterForAction[action] = state.getParameter (MappingPlayerTables::actionParameterIds[action]);

    selectGroupParameter = state.getParameter ("selectGroup");
}

void MidiMappingPlayer::publish (const MidiMapping* mappings, int count)
{
    const juce::SpinLock::ScopedLockType lock (publishedLock);
    publishedCount = juce::jlimit (0, maxMidiMappings, count);
    std::copy (mappings, mappings + publishedCount, published.begin());
    publishedVersion.fetch_add (1, std::memory_order_release);
}

void MidiMappingPlayer::takePublishedTable()
{
    if (publishedVersion.load (std::memory_order_acquire) == liveVersion)
        return;

    const juce::SpinLock::ScopedTryLockType lock (publishedLock);

    if (! lock.isLocked())
        return;

    liveCount = publishedCount;
    std::copy (published.begin(), published.begin() + liveCount, live.begin());
    liveVersion = publishedVersion.load (std::memory_order_relaxed);
}

void MidiMappingPlayer::handleBlock (KavrelAudioProcessor& processor, const juce::MidiBuffer& midiMessages)
{
    if (midiMessages.isEmpty())
        return;

    takePublishedTable();

    // The buffer's messages come in time order, so actions happen in the order they were played.
    for (const auto metadata : midiMessages)
    {
        const auto message = metadata.getMessage();

        if (! message.isNoteOn() && ! message.isController())
            continue;

        if (captureForLearning (processor, message))
            continue;

        if (! processor.midiMapMode.load())
            playMessage (processor, message);
    }
}

// The pending key is written before the count that hands it over; the message thread reads it
// only once it sees the count, and clears the count only after reading.
bool MidiMappingPlayer::captureForLearning (KavrelAudioProcessor& processor, const juce::MidiMessage& message)
{
    if (processor.waitingForMidi.load() != 1 || processor.pendingMessageCount.load() != 0)
        return false;

    processor.pendingMapping.channel = static_cast<std::uint8_t> (message.getChannel());
    processor.pendingMapping.type = message.isController() ? controllerType : noteType;
    processor.pendingMapping.number = static_cast<std::uint8_t> (message.isController() ? message.getControllerNumber()
                                                                                         : message.getNoteNumber());
    processor.pendingMessageCount.store (1);
    return true;
}

void MidiMappingPlayer::playMessage (KavrelAudioProcessor& processor, const juce::MidiMessage& message)
{
    MidiMapping key;
    key.channel = static_cast<std::uint8_t> (message.getChannel());
    key.type = message.isController() ? controllerType : noteType;
    key.number = static_cast<std::uint8_t> (message.isController() ? message.getControllerNumber() : message.getNoteNumber());

    const auto value = message.isController() ? message.getControllerValue() : static_cast<int> (message.getVelocity());
    // Every controller message updates the held state, mapped or not, so a press is a rising edge.
    const auto pressed = message.isController() ? isNewControllerPress (message) : true;

    for (int i = 0; i < liveCount; ++i)
        if (live[(size_t) i].hasSameKey (key))
            perform (processor, live[(size_t) i].action, value, pressed);
}

bool MidiMappingPlayer::isNewControllerPress (const juce::MidiMessage& message)
{
    auto& held = controllerHeld[(size_t) ((message.getChannel() - 1) * 128 + message.getControllerNumber())];
    const auto down = message.getControllerValue() >= 64;
    const auto rising = down && ! held;
    held = down;
    return rising;
}

void MidiMappingPlayer::perform (KavrelAudioProcessor& processor, std::uint16_t action, int value, bool pressed)
{
    using namespace MappingPlayerTables;

    const auto kind = kindOf (action);

    if (kind == ActionKind::value)
    {
        if (auto* parameter = parameterForAction[action])
            parameter->setValueNotifyingHost (static_cast<float> (value) / 127.0f);

        return;
    }

    if (! pressed)
        return;

    switch (kind)
    {
        case ActionKind::press:
            if (auto* parameter = parameterForAction[action])
                press (*parameter);
            break;
        case ActionKind::tempoStep:
        {
            auto& bpm = processor.context->bpm;
            bpm.store (TempoAndPitchSteps::steppedTempo (bpm.load(), action == tempoUpAction));
            break;
        }
        case ActionKind::pitchStep:
            if (auto* track = processor.activeTrack)
                track->pitchScale.store (TempoAndPitchSteps::steppedPitchScale (track->pitchScale.load(), action == pitchUpAction));
            break;
        case ActionKind::groupStep:
            if (selectGroupParameter != nullptr)
                stepParameter (*selectGroupParameter, action == nextGroupAction ? 1 : -1);
            break;
        case ActionKind::value:
        case ActionKind::window:
            break;
    }
}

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

    // "Toggle Layout" and any unknown restored action: the layout belongs to the window, which
    // sees the same messages.
    return ActionKind::window;
}

// As a click on the action's button: the command parameters act on every change of value.
void MidiMappingPlayer::press (juce::RangedAudioParameter& parameter)
{
    parameter.setValueNotifyingHost (parameter.getValue() >= 0.5f ? 0.0f : 1.0f);
}

void MidiMappingPlayer::stepParameter (juce::RangedAudioParameter& parameter, int step)
{
    const auto range = parameter.getNormalisableRange();
    const auto current = parameter.convertFrom0to1 (parameter.getValue());
    const auto stepped = juce::jlimit (range.start, range.end, current + static_cast<float> (step));
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (stepped));
}
