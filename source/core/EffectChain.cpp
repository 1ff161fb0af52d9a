/*
 * Runs a list of plug-in slots over an audio block in place and edits that same list while audio
 * may be running. Walks and edits claim one flag by exchanging true into it: a walk that finds it
 * taken gives up at once, an edit keeps trying. Replacing and removing move the outgoing slot into
 * a local first, so its teardown happens after the flag is free again.
 */
#include "core/EffectChain.h"

#include <algorithm>
#include <thread>

EffectChain::EffectChain (std::vector<PluginSlot>& chainSlots, std::atomic<bool>* busyFlag) noexcept
    : slots (chainSlots), busy (busyFlag)
{
}

void EffectChain::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    if (busy != nullptr && busy->exchange (true, std::memory_order_acquire))
        return;

    for (auto& slot : slots)
        processSlot (slot, buffer, midi);

    if (busy != nullptr)
        busy->store (false, std::memory_order_release);
}

bool EffectChain::append (PluginSlot&& slot)
{
    // Checked before the window opens, so a refused append costs the audio thread no block.
    if (slots.size() >= maxSlots)
        return false;

    const ChangeWindow window (busy);
    slots.push_back (std::move (slot));
    return true;
}

void EffectChain::replace (std::size_t index, PluginSlot&& slot)
{
    jassert (index < slots.size());
    PluginSlot old;

    {
        const ChangeWindow window (busy);
        old = std::move (slots[index]);
        slots[index] = std::move (slot);
    }

    retire (old);
}

void EffectChain::remove (std::size_t index)
{
    jassert (index < slots.size());
    PluginSlot old;

    {
        const ChangeWindow window (busy);
        old = std::move (slots[index]);
        // Later slots move down by one, so an index taken before this call may afterwards name a
        // different slot.
        slots.erase (slots.begin() + static_cast<std::ptrdiff_t> (index));
    }

    retire (old);
}

EffectChain::ChangeWindow::ChangeWindow (std::atomic<bool>* busyFlag) noexcept
    : busy (busyFlag)
{
    // A walk lasts a fraction of one audio block.
    while (busy != nullptr && busy->exchange (true, std::memory_order_acquire))
        std::this_thread::yield();
}

EffectChain::ChangeWindow::~ChangeWindow()
{
    if (busy != nullptr)
        busy->store (false, std::memory_order_release);
}

void EffectChain::processSlot (PluginSlot& slot, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    auto* plugin = slot.instance.get();

    if (plugin == nullptr || slot.bypassed.load (std::memory_order_relaxed))
        return;

    auto numChannels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());

    // A plug-in that reports no channels at all is handed every channel of the buffer.
    if (numChannels == 0)
        numChannels = buffer.getNumChannels();

    // The view never exceeds the plug-in's block size: with 512 set and 480 arriving it gets 480.
    const auto numSamples = std::min (buffer.getNumSamples(), plugin->getBlockSize());

    // The view must not reach channels the buffer lacks, and a plug-in whose block size is still
    // zero is passed over.
    if (numChannels > buffer.getNumChannels() || numSamples < 1)
        return;

    // Refers to the owner's channels: no copy.
    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), numChannels, numSamples);
    plugin->processBlock (view, midi);
}

void EffectChain::retire (PluginSlot& slot)
{
    // The window goes first, because an editor refers to its processor and must not outlive it.
    slot.editorWindow.reset();

    if (slot.instance != nullptr)
        slot.instance->releaseResources();

    slot.instance.reset();
}
