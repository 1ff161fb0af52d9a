#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The audio thread adds MIDI only to buffers given reservedBytes of room beforehand (ensureSize,
// which allocates nothing once a buffer has the room), and only within that room: growing one
// would allocate. An event that finds no room is dropped, as a full ring drops its element.
namespace BoundedMidi
{
    // A MidiBuffer keeps each event as its position (4 bytes), its size (2 bytes) and its data.
    constexpr int bytesPerEventHeader = 6;

    // Room for about 10,000 three-byte events: every track's notes of a dense block together.
    constexpr int reservedBytes = 96 * 1024;

    inline bool hasRoomFor (const juce::MidiBuffer& buffer, int numBytes)
    {
        return buffer.data.size() + bytesPerEventHeader + numBytes <= reservedBytes;
    }

    inline bool add (juce::MidiBuffer& buffer, const void* data, int numBytes, int position)
    {
        if (! hasRoomFor (buffer, numBytes))
            return false;

        buffer.addEvent (data, numBytes, position);
        return true;
    }

    inline bool add (juce::MidiBuffer& buffer, const juce::MidiMessage& message, int position)
    {
        return add (buffer, message.getRawData(), message.getRawDataSize(), position);
    }

    // The events of `source` from `start` on, `count` samples long (-1: all), as far as they fit.
    inline void addAll (juce::MidiBuffer& buffer, const juce::MidiBuffer& source, int start, int count)
    {
        for (const auto metadata : source)
        {
            if (metadata.samplePosition < start)
                continue;

            if (count >= 0 && metadata.samplePosition >= start + count)
                break;

            add (buffer, metadata.data, metadata.numBytes, metadata.samplePosition);
        }
    }
}
