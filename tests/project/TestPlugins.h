#pragma once

#include "project/PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The project's own test plug-ins, as the tests build them, and the steps every host test needs.
namespace TestPlugins
{
    juce::File gainBundle();
    juce::File toneBundle();
    juce::File crashBundle();

    // The folder that holds a bundle and nothing else: what a scan is pointed at.
    juce::File folderOf (const juce::File& bundle);

    // Lists the bundle's type in the host's known plug-ins, as a scan would, and answers it.
    juce::PluginDescription addKnownType (PluginHost& host, const juce::File& bundle);

    std::unique_ptr<juce::AudioPluginInstance> createPrepared (PluginHost& host, const juce::PluginDescription& type,
                                                               double sampleRate, int blockSize);

    // Found by name: the VST3 wrapper adds parameters of its own.
    juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name);

    // The gain plug-in's gain, set as a host sets it; it takes effect on the next block.
    void setGain (juce::AudioProcessor& gainPlugin, float gain);

    juce::MemoryBlock stateOf (juce::AudioProcessor& processor);

    // Runs the message loop until the host's scan has ended, or a minute has passed.
    void runScanToEnd (const PluginHost& host);
}
