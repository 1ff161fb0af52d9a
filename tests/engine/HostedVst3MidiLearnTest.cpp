#include "helpers/BuiltPlugin.h"
#include "helpers/HostedState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

// The built plug-in, loaded as a host loads it, with learned mappings in a restored state: MIDI
// from the host plays the looper, a note's take starting at the note's own sample.
namespace HostedVst3MidiLearn
{
    constexpr double hostRate = 48000.0;
    constexpr int hostBlock = 512;

    // Noise that tells every input sample apart.
    float hostInputAt (std::int64_t t, int channel)
    {
        auto x = (std::uint64_t) (t * 2 + channel) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        return (float) ((double) (x & 0xFFFFFF) / (double) 0xFFFFFF - 0.5);
    }

    using HostedState::withProcessorStateEdited;
    using HostedState::addSavedMapping;

    // The value the plug-in itself holds, as its saved state shows it.
    double savedValue (juce::AudioPluginInstance& plugin, const juce::String& parameterID)
    {
        double value = -1.0;
        withProcessorStateEdited (plugin, [&] (juce::XmlElement& saved) {
            for (auto* param : saved.getChildWithTagNameIterator ("PARAM"))
                if (param->getStringAttribute ("id") == parameterID)
                    value = param->getDoubleAttribute ("value");
        });
        return value;
    }

    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64) == name)
                return parameter;

        return nullptr;
    }

    // Plays the plug-in block by block on distinct input, keeping channel 0 in and out.
    struct HostSession
    {
        explicit HostSession (juce::AudioPluginInstance& p) : plugin (p) {}

        void run (std::initializer_list<std::pair<juce::MidiMessage, int>> messages = {})
        {
            midi.clear();

            for (const auto& [message, offset] : messages)
                midi.addEvent (message, offset);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < hostBlock; ++i)
                    buffer.setSample (ch, i, hostInputAt (clock + i, ch));

            input.insert (input.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
            plugin.processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
            clock += hostBlock;
        }

        int runUpTo (std::int64_t time)
        {
            while (clock + hostBlock <= time)
                run();

            return (int) (time - clock);
        }

        float loudestSince (std::int64_t time) const
        {
            float loudest = 0.0f;

            for (auto i = (size_t) time; i < output.size(); ++i)
                loudest = std::max (loudest, std::abs (output[i]));

            return loudest;
        }

        juce::AudioPluginInstance& plugin;
        juce::AudioBuffer<float> buffer { 2, hostBlock };
        juce::MidiBuffer midi;
        std::int64_t clock = 0;
        std::vector<float> input, output;
    };
}

TEST (HostedVst3MidiLearn, RestoredMappingsPlayATakeFromTheNotesSampleAndMuteItFromAController)
{
    using namespace HostedVst3MidiLearn;

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    auto plugin = BuiltPlugin::loadPrepared (formats, hostRate, hostBlock);
    ASSERT_NE (plugin, nullptr) << BuiltPlugin::bundle().getFullPathName();

    constexpr int recordAction = 0, muteAction = 3, noteType = 1, controllerType = 0;
    const auto state = withProcessorStateEdited (*plugin, [] (juce::XmlElement& saved) {
        addSavedMapping (saved, 1, noteType, 60, recordAction);
        addSavedMapping (saved, 1, controllerType, 20, muteAction);
    });
    ASSERT_GT (state.getSize(), 0u);
    plugin->setStateInformation (state.getData(), (int) state.getSize());

    // The restored table is the plug-in's own from now on.
    const auto restored = withProcessorStateEdited (*plugin, [] (juce::XmlElement& saved) {
        auto* mappings = saved.getChildByName ("MidiMappings");
        ASSERT_NE (mappings, nullptr);
        EXPECT_EQ (mappings->getNumChildElements(), 2);
    });
    ASSERT_GT (restored.getSize(), 0u);

    // The allocator thread makes the spare layers a take starts in.
    juce::Thread::sleep (1500);

    // As a host automates them: "No Sync", no latency compensation. The host sends a value only
    // when it differs from the one it last sent.
    HostSession session (*plugin);

    for (const auto& [name, value] : { std::pair { "Snap", 0.0f }, std::pair { "Latency", 0.5f } })
    {
        auto* parameter = parameterNamed (*plugin, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (1.0f);
        session.run();
        parameter->setValueNotifyingHost (value);
        session.run();
    }

    ASSERT_EQ (savedValue (*plugin, "snap"), 0.0);
    ASSERT_EQ (savedValue (*plugin, "latency"), 0.0);

    const std::int64_t takeStart = 6 * hostBlock + 200;
    const std::int64_t takeEnd = 10 * hostBlock + 300;
    const auto takeLength = (int) (takeEnd - takeStart);

    session.run ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), session.runUpTo (takeStart) } });
    session.run ({ { juce::MidiMessage::noteOff (1, 60), 10 } });
    session.run ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), session.runUpTo (takeEnd) } });
    session.runUpTo (takeEnd + takeLength + hostBlock);

    // Its first pass is heard from the stop on: the loop is the input from the note's sample,
    // at one gain (the first samples fade in).
    std::vector<float> ratios;

    for (int k = 600; k < takeLength - 600; ++k)
    {
        const auto in = session.input[(size_t) (takeStart + k)];

        if (std::abs (in) > 0.05f)
            ratios.push_back (session.output[(size_t) (takeEnd + k)] / in);
    }

    ASSERT_GT (ratios.size(), 500u);
    std::sort (ratios.begin(), ratios.end());
    EXPECT_GT (ratios.front(), 0.01f);
    EXPECT_NEAR (ratios.front(), ratios.back(), 1e-4f * ratios.back());

    // Controller 20 presses "Mute": the plug-in's parameter goes on and the loop falls silent.
    EXPECT_EQ (savedValue (*plugin, "mute"), 0.0);
    EXPECT_GT (session.loudestSince ((std::int64_t) session.output.size() - hostBlock), 0.01f);

    session.run ({ { juce::MidiMessage::controllerEvent (1, 20, 127), 100 } });
    const auto mutedFrom = session.clock + hostBlock;
    session.run();
    session.run();
    EXPECT_EQ (savedValue (*plugin, "mute"), 1.0);
    EXPECT_EQ (session.loudestSince (mutedFrom), 0.0f);

    plugin->releaseResources();
}
