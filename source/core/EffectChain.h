#pragma once

#include "core/PluginSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstddef>
#include <vector>

// A holder's chain seen together with its busy flag, the one way in for both threads.
//
// The flag keeps the threads out of each other's way: the audio thread sets it for the
// length of a walk when it finds it clear and leaves the chain out for the block when it
// finds it set, so it never waits; the message thread sets it for the length of a change,
// first waiting until a walk that has begun is over. Plug-ins leave the chain inside that
// window and are released and deleted only after it, when the audio thread cannot reach
// them any more. A null flag stands for a chain that no audio thread runs.
class EffectChain
{
public:
    static constexpr std::size_t maxSlots = 4;

    EffectChain (std::vector<PluginSlot>& slots, std::atomic<bool>* busy) noexcept;

    // Audio thread. Runs every slot in order that holds a plug-in and is not bypassed over
    // the buffer in place; a chain that is being changed is left out. Below 32 channels this
    // neither allocates nor locks.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

    // Message thread. The new slot's plug-in comes configured and with its state restored.
    // Appending to a full chain changes nothing and answers false.
    bool append (PluginSlot&& slot);
    void replace (std::size_t index, PluginSlot&& slot);
    void remove (std::size_t index);

private:
    // Holds the audio thread out of the chain for its lifetime.
    class ChangeWindow
    {
    public:
        explicit ChangeWindow (std::atomic<bool>* busy) noexcept;
        ~ChangeWindow();

    private:
        std::atomic<bool>* busy;

        JUCE_DECLARE_NON_COPYABLE (ChangeWindow)
    };

    static void processSlot (PluginSlot& slot, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    static void retire (PluginSlot& slot);

    std::vector<PluginSlot>& slots;
    std::atomic<bool>* busy;
};
