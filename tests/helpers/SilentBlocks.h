#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Runs blocks of silence without MIDI through the processor, as a device with nothing plugged in does.
inline void runSilentBlocks (juce::AudioProcessor& processor, int blockSize, int count)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < count; ++i)
    {
        buffer.clear();
        midi.clear();
        processor.processBlock (buffer, midi);
    }
}
