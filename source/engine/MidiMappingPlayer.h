#pragma once

#include "engine/MidiMapping.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

class KavrelAudioProcessor;

// Plays the looper from a MIDI controller: the audio thread matches each block's incoming note-on
// and controller messages against a copy of the mapping table and performs their actions, or,
// while MIDI learn waits for a message, captures the first one into the pending mapping.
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

    // Audio thread: never waits and never allocates. A table published while a block tries to
    // take it is taken by the next block.
    void handleBlock (KavrelAudioProcessor& processor, const juce::MidiBuffer& midiMessages);

private:
    enum class ActionKind { press, value, tempoStep, pitchStep, groupStep, window };

    void takePublishedTable();
    bool captureForLearning (KavrelAudioProcessor& processor, const juce::MidiMessage& message);
    void playMessage (KavrelAudioProcessor& processor, const juce::MidiMessage& message);
    void perform (KavrelAudioProcessor& processor, std::uint16_t action, int value, bool pressed);
    bool isNewControllerPress (const juce::MidiMessage& message);

    static ActionKind kindOf (std::uint16_t action);
    static void press (juce::RangedAudioParameter& parameter);
    static void stepParameter (juce::RangedAudioParameter& parameter, int step);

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
};
