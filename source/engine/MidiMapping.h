#pragma once

#include <cstdint>

// One learned mapping from a MIDI controller or note message to an action.
struct MidiMapping
{
    std::uint8_t channel = 0;
    // 0 is a controller; any other value a note.
    std::uint8_t type = 0;
    std::uint8_t number = 0;
    std::uint16_t action = 0;
    // Kept, saved and restored; the system itself always writes 0.
    std::uint16_t flags = 0;

    bool hasSameKey (const MidiMapping& other) const
    {
        return channel == other.channel && type == other.type && number == other.number;
    }
};

// The entry that MIDI learn is filling.
struct PendingMidiMapping
{
    std::uint16_t action = 0;
    std::uint8_t channel = 0;
    std::uint8_t type = 0;
    std::uint8_t number = 0;
};

constexpr int maxMidiMappings = 128;

// Actions 0 to 41 stand for a parameter; the ones above are commands of the window.
constexpr int numMidiActionsWithParameters = 42;

// "Toggle Layout": the window switches its strips between rows and columns.
constexpr std::uint16_t toggleLayoutAction = 48;
