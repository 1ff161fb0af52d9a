/*
 * Finds the built test plug-in bundles and takes them through the steps a host needs: listing a
 * type, creating an instance, setting a parameter and scanning. The bundle paths come from library
 * paths fixed at build time. The description that addKnownType answers is what createPrepared
 * takes, and the instance it gives then works with findParameter, setGain and stateOf.
 */
#include "TestPlugins.h"

namespace TestPlugins
{
    juce::File bundleOfLibrary (const char* libraryPath)
    {
        // A VST3 bundle keeps its binary at Contents, then an architecture folder, then the
        // library, so the bundle is three parents up.
        return juce::File (libraryPath).getParentDirectory().getParentDirectory().getParentDirectory();
    }

    juce::File gainBundle()  { return bundleOfLibrary (KAVREL_TEST_GAIN_LIBRARY); }
    juce::File toneBundle()  { return bundleOfLibrary (KAVREL_TEST_TONE_LIBRARY); }
    juce::File crashBundle() { return bundleOfLibrary (KAVREL_TEST_CRASH_LIBRARY); }

    juce::File folderOf (const juce::File& bundle)
    {
        return bundle.getParentDirectory();
    }

    juce::AudioPluginFormat& vst3Format (PluginHost& host)
    {
        for (auto* format : host.formatManager.getFormats())
            if (format->getName() == "VST3")
                return *format;

        jassertfalse;
        return *host.formatManager.getFormat (0);
    }

    juce::PluginDescription addKnownType (PluginHost& host, const juce::File& bundle)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        host.knownPlugins.scanAndAddFile (bundle.getFullPathName(), true, found, vst3Format (host));
        jassert (found.size() == 1);
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> createPrepared (PluginHost& host, const juce::PluginDescription& type,
                                                               double sampleRate, int blockSize)
    {
        juce::String error;
        auto instance = host.formatManager.createPluginInstance (type, sampleRate, blockSize, error);

        if (instance != nullptr)
        {
            // The stereo layout, rate and block size are set first, because prepareToPlay sizes
            // the plug-in's buffers for the layout in force.
            instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
            instance->prepareToPlay (sampleRate, blockSize);
        }

        return instance;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
    {
        for (auto* parameter : processor.getParameters())
            if (parameter->getName (64) == name)
                return parameter;

        return nullptr;
    }

    // Parameters are set as normalised values from 0 to 1, so a gain of 1 is sent as 0.25 and a
    // gain of 4 as 1.
    void setGain (juce::AudioProcessor& gainPlugin, float gain)
    {
        auto* parameter = findParameter (gainPlugin, "Gain");
        jassert (parameter != nullptr);
        // The plug-in's range is 0 to 4, linear.
        parameter->setValueNotifyingHost (gain / 4.0f);
    }

    juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    void runScanToEnd (const PluginHost& host)
    {
        // The deadline ends the wait after 60 seconds, so a scan that hangs cannot hang the tests.
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;

        while (host.isScanning() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}
