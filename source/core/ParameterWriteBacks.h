#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

// Values the engine writes back into the shared parameters from the audio thread (an armed flag,
// a track change, a MIDI-mapped action). Notifying the parameter's listeners there would reach
// the window's attachments, which post a message from the audio thread (a lock, maybe an
// allocation, a write to a socket). So off the message thread the value is only set, the
// engine's own handling is run by the caller as the listener call would run it, and the
// parameter is marked in a fixed table of flags; the owner's timer on the message thread then
// calls flush, which notifies the host and the window of the current value, while the engine
// ignores that replay.
//
// Until that flush, the parameter state still holds the value it last heard, and drops a change
// back to that value as no change: a host that presses Play again before the message thread
// has caught up (a bounce faster than real time) would lose the press. Such a change is handed
// to `deliver` instead, on the thread that made it, as the parameter state would have.
class ParameterWriteBacks : private juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int capacity = 256;

    // Runs the engine's listeners of a parameter for a value in the parameter's own units.
    using Delivery = std::function<void (const juce::String& parameterID, float value)>;

    ParameterWriteBacks (juce::AudioProcessor& owner, Delivery deliverDroppedChange);
    ~ParameterWriteBacks() override;

    // Any thread. False on the message thread, where the caller notifies as usual; elsewhere
    // sets the value without notifying and hands the notification over. Never allocates.
    bool writeSilently (juce::RangedAudioParameter& parameter, float normalised) noexcept;

    // Message thread: notifies the host and the window of every parameter written silently.
    void flush();

    // True while flush notifies on this thread: engine listeners leave the call alone.
    static bool isReplaying() noexcept;

    // Off the audio thread: while held, flush leaves every value for a later flush, so that
    // values overwritten and given back within the hold (a new first track) never reach the host.
    class ScopedHold
    {
    public:
        explicit ScopedHold (ParameterWriteBacks& owner) : lock (owner.flushLock) {}

    private:
        const juce::ScopedLock lock;
    };

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessor& processor;
    Delivery deliver;
    juce::CriticalSection flushLock;
    std::array<std::atomic<bool>, capacity> written;
    // What the parameter state last heard, and what the engine was last given silently.
    std::array<std::atomic<float>, capacity> heard;
    std::array<std::atomic<float>, capacity> silent;
};
