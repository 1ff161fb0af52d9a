#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The project's own VST3, loaded as a host loads it.
namespace BuiltPlugin
{
    inline juce::File bundle()
    {
        return juce::File (KAVREL_VST3_LIBRARY).getParentDirectory().getParentDirectory().getParentDirectory();
    }

    // Scanned and created, not yet prepared: what a host has when it first lists the parameters.
    inline std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& formats,
                                                            double sampleRate, int blockSize)
    {
        juce::KnownPluginList known;
        juce::OwnedArray<juce::PluginDescription> found;
        known.scanAndAddFile (bundle().getFullPathName(), true, found, *formats.getFormat (0));

        if (found.isEmpty())
            return {};

        juce::String error;
        return formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
    }

    // The layout is set at the rate and block size the instance already has: JUCE's hosted VST3
    // skips a prepareToPlay whose rate and block size it already holds, so setting the new ones
    // first would leave an active plug-in at its old rate.
    inline void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
    {
        plugin.enableAllBuses();
        plugin.setPlayConfigDetails (2, 2, plugin.getSampleRate(), plugin.getBlockSize());
        plugin.prepareToPlay (sampleRate, blockSize);
    }

    // Scanned, created, its buses enabled and prepared for stereo at the given rate and block.
    inline std::unique_ptr<juce::AudioPluginInstance> loadPrepared (juce::AudioPluginFormatManager& formats,
                                                                    double sampleRate, int blockSize)
    {
        auto plugin = load (formats, sampleRate, blockSize);

        if (plugin != nullptr)
            prepare (*plugin, sampleRate, blockSize);

        return plugin;
    }
}
