#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

// One slot of an effect chain. Slots are moved, never copied. A plug-in's editor window always
// goes before its plug-in: when the slot is destroyed and when a move replaces its plug-in.
struct PluginSlot
{
    PluginSlot() = default;
    PluginSlot (PluginSlot&& other) noexcept;
    PluginSlot& operator= (PluginSlot&& other) noexcept;
    ~PluginSlot();

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    // Written by the message thread at any time, read by the audio thread every block.
    std::atomic<bool> bypassed { false };
    // The saved "plugin" element of a plug-in that could not be made here, kept so that saving
    // writes it back as it was; invalid for a slot made from a live plug-in.
    juce::ValueTree unloadedElement;
    // The window that shows the plug-in's editor, owned here so that it cannot outlive the plug-in.
    std::unique_ptr<juce::Component> editorWindow;
};
