#include "helpers/BuiltPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST (HostedVst3, LoadsListsItsParametersAndProcessesBlocks)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    auto plugin = BuiltPlugin::loadPrepared (formats, 48000.0, 512);
    ASSERT_NE (plugin, nullptr) << BuiltPlugin::bundle().getFullPathName();
    EXPECT_EQ (plugin->getName(), "Kavrel");

    // The VST3 wrapper adds its own bypass parameter, and parameters that carry MIDI
    // controllers to the plug-in, which VST3 has no events for.
    juce::StringArray names;
    for (auto* parameter : plugin->getParameters())
        if (const auto name = parameter->getName (64); name != "Bypass" && ! name.startsWith ("MIDI CC "))
            names.add (name);
    ASSERT_EQ (names.size(), 87);
    EXPECT_EQ (names[0], "GlobalMix");
    EXPECT_EQ (names[44], "Group A Gain");
    EXPECT_EQ (names[86], "fixedSizeLength");

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 8; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, 0.25f * std::sin (static_cast<float> (i) * 0.05f));

        plugin->processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)));
    }

    plugin->releaseResources();
}

// A host's validator sets a parameter to a random value, restores a saved state and expects the
// parameter back: also on a switch or a choice left at an in-between value.
TEST (HostedVst3, RestoredStateBringsBackEveryParameterFromAnInBetweenValue)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    auto plugin = BuiltPlugin::loadPrepared (formats, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    juce::StringArray failed;

    for (auto* parameter : plugin->getParameters())
    {
        const auto name = parameter->getName (64);

        if (name == "Bypass" || name.startsWith ("MIDI CC "))
            continue;

        const auto before = parameter->getValue();
        parameter->setValueNotifyingHost (0.37f);
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());

        if (std::abs (parameter->getValue() - before) > 0.1f)
            failed.add (name + " " + juce::String (parameter->getValue()) + " instead of " + juce::String (before));
    }

    EXPECT_TRUE (failed.isEmpty()) << failed.joinIntoString (", ");
    plugin->releaseResources();
}

// What a host does with the window: open it while blocks run, show it, close it, open it again.
TEST (HostedVst3, OpensAndClosesItsWindowWhileBlocksRun)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    auto plugin = BuiltPlugin::loadPrepared (formats, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    std::atomic<bool> running { true };
    std::thread audio ([&plugin, &running]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        while (running.load())
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
        ASSERT_NE (window, nullptr) << "round " << round;
        EXPECT_EQ (window->getWidth(), 1300);
        EXPECT_EQ (window->getHeight(), 800);

        window->addToDesktop (0);
        window->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        plugin->editorBeingDeleted (window.get());
    }

    running = false;
    audio.join();
    plugin->releaseResources();
}

// A host that keeps the buses as the plug-in declares them, as validators do, still runs it in
// stereo: both main buses are enabled by default.
TEST (HostedVst3, MainBusesAreStereoWithoutTheHostEnablingThem)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    auto plugin = BuiltPlugin::load (formats, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    for (const auto isInput : { true, false })
    {
        auto* bus = plugin->getBus (isInput, 0);
        ASSERT_NE (bus, nullptr) << isInput;
        EXPECT_EQ (bus->getName(), isInput ? "Input" : "Output");
        EXPECT_TRUE (bus->isEnabledByDefault()) << bus->getName();
        EXPECT_TRUE (bus->isEnabled()) << bus->getName();
        EXPECT_EQ (bus->getNumberOfChannels(), 2) << bus->getName();
    }

    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}
