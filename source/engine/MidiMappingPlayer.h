#pragma once

#include "engine/MidiMapping.h"
#include "core/SpscRing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

class KavrelAudioProcessor;

// Plays the looper from a MIDI controller: the audio thread matches each block's incoming note-on
// and controller messages against a copy of the mapping table and performs their actions, or,
// while MIDI learn waits for a message, captures the first one into the pending mapping.
//
// A mapped message acts at its own sample: the processor renders the block in parts that begin
// at the mapped messages, and each part plays the messages it begins with before it runs, as
// a block does after a parameter change.
//
// Channels are numbered 1 to 16, as MIDI messages are usually shown: in capture, in matching and
// in the saved "ch" attribute alike.
class MidiMappingPlayer
{
public:
    static constexpr std::uint8_t controllerType = 0;
    static constexpr std::uint8_t noteType = 1;

    explicit MidiMappingPlayer (juce::AudioProcessorValueTreeState& state);

    // Message thread, after every change to the table. Holds the copy's lock only for the copy.
    void publish (const MidiMapping* mappings, int count);

    // Audio thread, at the start of a block: a table published while a block tries to take it
    // is taken by the next block.
    void takePublishedTable();

    // Audio thread: the first sample position after `after` and before `end` that holds a
    // message matching a mapping, or `end` when none does. Nothing matches in map mode.
    int nextMappedPosition (const KavrelAudioProcessor& processor, const juce::MidiBuffer& midiMessages, int after,
                            int end) const;

    // Audio thread: captures or plays the messages of a block, or of a part of one. True when
    // a mapping's action was performed. Never waits and never allocates.
    bool handleBlock (KavrelAudioProcessor& processor, const juce::MidiBuffer& midiMessages);

    // Message thread: presses the buttons whose actions make or remove tracks, loops or group
    // memberships, or bounce, which the audio thread handed over; the processor's message-thread
    // tick calls it.
    void pressHandedOverButtons();

private:
    enum class ActionKind { press, value, tempoStep, pitchStep, groupStep, window };

    static bool isLearnable (const juce::MidiMessage& message);
    static MidiMapping keyOf (const juce::MidiMessage& message);
    bool matchesAMapping (const juce::MidiMessage& message) const;
    bool captureForLearning (KavrelAudioProcessor& processor, const juce::MidiMessage& message);
    bool playMessage (KavrelAudioProcessor& processor, const juce::MidiMessage& message);
    bool perform (KavrelAudioProcessor& processor, std::uint16_t action, int value, bool pressed);
    bool isNewControllerPress (const juce::MidiMessage& message);

    static ActionKind kindOf (std::uint16_t action);
    static bool pressesOnTheMessageThread (std::uint16_t action);
    static void press (KavrelAudioProcessor& processor, juce::RangedAudioParameter& parameter);
    static void stepParameter (KavrelAudioProcessor& processor, juce::RangedAudioParameter& parameter, int step);

    std::array<juce::RangedAudioParameter*, numMidiActionsWithParameters> parameterForAction {};
    juce::RangedAudioParameter* selectGroupParameter = nullptr;

    juce::SpinLock publishedLock;
    std::array<MidiMapping, maxMidiMappings> published {};
    int publishedCount = 0;
    std::atomic<std::uint32_t> publishedVersion { 0 };

    std::array<MidiMapping, maxMidiMappings> live {};
    int liveCount = 0;
    std::uint32_t liveVersion = 0;

    // A controller presses a button action when it rises to 64 or above from below.
    std::array<bool, 16 * 128> controllerHeld {};

    // Presses of the audio thread for the message thread; one past its room is dropped.
    SpscRing<std::uint16_t, 64> handedOverPresses;
};
