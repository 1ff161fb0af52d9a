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

    // Scanned, created, its buses enabled and prepared for stereo at the given rate and block.
    inline std::unique_ptr<juce::AudioPluginInstance> loadPrepared (juce::AudioPluginFormatManager& formats,
                                                                    double sampleRate, int blockSize)
    {
        juce::KnownPluginList known;
        juce::OwnedArray<juce::PluginDescription> found;
        known.scanAndAddFile (bundle().getFullPathName(), true, found, *formats.getFormat (0));

        if (found.isEmpty())
            return {};

        juce::String error;
        auto plugin = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);

        if (plugin != nullptr)
        {
            plugin->enableAllBuses();
            plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
            plugin->prepareToPlay (sampleRate, blockSize);
        }

        return plugin;
    }
}
