#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// Values the engine writes back into the shared parameters from the audio thread (an armed flag,
// a track change, a MIDI-mapped action). Notifying the parameter's listeners there would reach
// the window's attachments, which post a message from the audio thread (a lock, maybe an
// allocation, a write to a socket). So off the message thread the value is only set, the
// engine's own handling is run by the caller as the listener call would run it, and the
// parameter is marked in a fixed table of flags; the owner's timer on the message thread then
// calls flush, which notifies the host and the window of the current value, while the engine
// ignores that replay.
class ParameterWriteBacks
{
public:
    static constexpr int capacity = 256;

    explicit ParameterWriteBacks (juce::AudioProcessor& owner);

    // Any thread. False on the message thread, where the caller notifies as usual; elsewhere
    // sets the value without notifying and hands the notification over. Never allocates.
    bool writeSilently (juce::RangedAudioParameter& parameter, float normalised) noexcept;

    // Message thread: notifies the host and the window of every parameter written silently.
    void flush();

    // True while flush notifies on this thread: engine listeners leave the call alone.
    static bool isReplaying() noexcept;

private:
    juce::AudioProcessor& processor;
    std::array<std::atomic<bool>, capacity> written;
};
