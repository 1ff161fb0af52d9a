/*
 * Edits the processor's own state inside a plug-in's saved state. The host's state is XML whose
 * IComponent child holds, as base64 text, a second XML document in binary form; the edit is made
 * on that inner document and both layers are packed again.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The host's state of a hosted plug-in, with the processor's own state inside it edited.
namespace HostedState
{
    // An empty block means that a layer could not be read, and the edit has then not been called.
    // The plug-in is only read here: the caller has to load the result for the edit to take
    // effect.
    inline juce::MemoryBlock withProcessorStateEdited (juce::AudioPluginInstance& plugin,
                                                       const std::function<void (juce::XmlElement&)>& edit)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        auto host = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

        if (host == nullptr || host->getChildByName ("IComponent") == nullptr)
            return {};

        auto* component = host->getChildByName ("IComponent");
        juce::MemoryBlock inner;
        inner.fromBase64Encoding (component->getAllSubText());
        auto state = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());

        if (state == nullptr)
            return {};

        edit (*state);
        juce::MemoryBlock rewritten;
        juce::AudioProcessor::copyXmlToBinary (*state, rewritten);
        // The old text has to go first, or the new base64 would be appended to it.
        component->deleteAllTextElements();
        component->addTextElement (rewritten.toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*host, result);
        return result;
    }

    // Appends without looking for an equal entry, so repeated calls save duplicates.
    inline void addSavedMapping (juce::XmlElement& state, int channel, int type, int number, int action)
    {
        auto* mappings = state.getChildByName ("MidiMappings");

        if (mappings == nullptr)
            mappings = state.createNewChildElement ("MidiMappings");

        auto* map = mappings->createNewChildElement ("Map");
        map->setAttribute ("ch", channel);
        map->setAttribute ("type", type);
        map->setAttribute ("num", number);
        map->setAttribute ("action", action);
        map->setAttribute ("flags", 0);
    }
}
