#include "helpers/BuiltPlugin.h"
#include "helpers/PlayingHost.h"
#include "helpers/PollUntil.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

// A host reopening a session creates the plug-in, activates it and restores its saved state in
// an order of its own, and hands on to the plug-in, in its next block, every edit the plug-in
// told it of in between (Ardour does so). Whatever the order, the track must then record and
// play as in the session that was saved.
namespace HostedSessionRestore
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64) == name)
                return parameter;

        return nullptr;
    }

    // The active track's settings as a user sets them in the host, normalised: levels below
    // their defaults, "Beat", "Fixed", 8 beats.
    const struct
    {
        const char* name;
        float value;
    } settings[] = {
        { "InputLevel", 0.65f }, { "OutputLevel", 0.60f }, { "Snap", 0.5f }, { "Mode", 0.2f }, { "fixedSizeLength", 7.0f / 31.0f },
    };

    // Counts the values the plug-in announces to the host on its own.
    class Announcements : public juce::AudioProcessorParameter::Listener
    {
    public:
        explicit Announcements (juce::AudioPluginInstance& instance) : plugin (instance)
        {
            for (auto* parameter : plugin.getParameters())
                parameter->addListener (this);
        }

        ~Announcements() override
        {
            for (auto* parameter : plugin.getParameters())
                parameter->removeListener (this);
        }

        void parameterValueChanged (int, float) override { ++count; }
        void parameterGestureChanged (int, bool) override {}

        juce::AudioPluginInstance& plugin;
        std::atomic<int> count { 0 };
    };

    // The plug-in's message thread tells the host of what activation wrote back within a few of
    // its ticks; a host that restores a session later sends those values in its next block.
    void letPluginAnnounce (juce::AudioPluginInstance& plugin)
    {
        Announcements heard (plugin);
        pollUntil ([&heard] { return heard.count.load() > 0; }, 300);
    }

    float inputAt (std::int64_t t) { return 0.5f * (float) std::sin ((double) t * 2.0 * juce::MathConstants<double>::pi * 441.0 / rate); }

    // Runs a take on the host's timeline from its start, and the loop after it; returns the
    // output of channel 0.
    std::vector<float> recordAndPlay (juce::AudioPluginInstance& plugin)
    {
        PlayingHost head (rate);
        plugin.setPlayHead (&head);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> output;
        std::int64_t now = 0;
        const auto end = (std::int64_t) (rate * 12.0);

        while (now < end)
        {
            if (now == 10 * blockSize)
                findByName (plugin, "Record")->setValueNotifyingHost (1.0f);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, inputAt (now + i));

            head.time = now;
            midi.clear();
            plugin.processBlock (buffer, midi);

            for (int i = 0; i < blockSize; ++i)
                output.push_back (buffer.getSample (0, i));

            now += blockSize;
        }

        plugin.setPlayHead (nullptr);
        return output;
    }

    void setSettings (juce::AudioPluginInstance& plugin)
    {
        for (const auto& setting : settings)
            findByName (plugin, setting.name)->setValueNotifyingHost (setting.value);
    }

    // A processed block hands the host's values to the plug-in.
    void processSilence (juce::AudioPluginInstance& plugin, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
        }
    }

    float loudest (const std::vector<float>& samples, size_t from)
    {
        float peak = 0.0f;

        for (auto i = from; i < samples.size(); ++i)
            peak = std::max (peak, std::abs (samples[i]));

        return peak;
    }
}

TEST (HostedVst3SessionRestore, EveryOrderOfActivationAndRestoreBringsBackTheTrackSettings)
{
    using namespace HostedSessionRestore;

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    // The session as it was saved.
    juce::MemoryBlock saved;
    {
        auto plugin = BuiltPlugin::loadPrepared (formats, rate, blockSize);
        ASSERT_NE (plugin, nullptr) << BuiltPlugin::bundle().getFullPathName();
        setSettings (*plugin);
        processSilence (*plugin, 2);
        plugin->getStateInformation (saved);
    }

    enum Step { restore, prepareAt44k, prepareAt48k, prepareAt96k, prepareAt88kIn2048, prepareAt44kIn64, announce, blocks };

    // What a single activation at the final rate and block size gives, the settings set by hand.
    std::vector<float> activatedOnce;
    {
        auto plugin = BuiltPlugin::loadPrepared (formats, rate, blockSize);
        ASSERT_NE (plugin, nullptr);
        setSettings (*plugin);
        processSilence (*plugin, 2);
        letPluginAnnounce (*plugin);
        activatedOnce = recordAndPlay (*plugin);
        plugin->releaseResources();
    }

    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } orders[] = {
        { "restored before activation", { restore, prepareAt48k } },
        { "restored right after activation", { prepareAt48k, restore } },
        { "restored once the plug-in told the host of its activation", { prepareAt48k, announce, restore } },
        { "restored after blocks ran", { prepareAt48k, blocks, announce, restore } },
        { "restored between activations at two rates", { prepareAt44k, announce, restore, prepareAt48k } },
        { "restored before activation, then activated at another rate and back", { restore, prepareAt96k, announce, prepareAt48k } },
        { "restored twice around an activation", { restore, prepareAt48k, announce, restore } },
        { "restored between activations at two rates and block sizes", { prepareAt88kIn2048, announce, restore, prepareAt48k } },
        { "restored before activations at a smaller block, then the final one", { restore, prepareAt44kIn64, announce, prepareAt48k } },
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.name);

        // Reopened as the order says, and, for comparison, the same device history with the
        // settings set by hand at the end instead of restored.
        std::vector<float> outputs[2];

        for (const auto reopened : { true, false })
        {
            auto plugin = BuiltPlugin::load (formats, rate, blockSize);
            ASSERT_NE (plugin, nullptr);

            for (const auto step : order.steps)
            {
                switch (step)
                {
                    case restore:
                        if (reopened)
                            plugin->setStateInformation (saved.getData(), (int) saved.getSize());
                        break;
                    case prepareAt44k: BuiltPlugin::prepare (*plugin, 44100.0, blockSize); break;
                    case prepareAt48k: BuiltPlugin::prepare (*plugin, rate, blockSize); break;
                    case prepareAt96k: BuiltPlugin::prepare (*plugin, 96000.0, blockSize); break;
                    case prepareAt88kIn2048: BuiltPlugin::prepare (*plugin, 88200.0, 2048); break;
                    case prepareAt44kIn64: BuiltPlugin::prepare (*plugin, 44100.0, 64); break;
                    case announce: letPluginAnnounce (*plugin); break;
                    case blocks: processSilence (*plugin, 4); break;
                }
            }

            if (! reopened)
            {
                setSettings (*plugin);
                processSilence (*plugin, 2);
            }

            letPluginAnnounce (*plugin);

            for (const auto& setting : settings)
                EXPECT_NEAR (findByName (*plugin, setting.name)->getValue(), setting.value, 1.0e-4f) << setting.name;

            outputs[reopened ? 0 : 1] = recordAndPlay (*plugin);

            for (const auto& setting : settings)
                EXPECT_NEAR (findByName (*plugin, setting.name)->getValue(), setting.value, 1.0e-4f) << setting.name << " after the take";

            plugin->releaseResources();
        }

        // Restored or set by hand after the same history, and either way as after a single
        // activation at the final rate.
        for (const auto& [output, expected, against] : { std::tuple { &outputs[0], &outputs[1], "the same history" },
                                                         std::tuple { &outputs[0], &activatedOnce, "one activation" },
                                                         std::tuple { &outputs[1], &activatedOnce, "one activation, set by hand" } })
        {
            SCOPED_TRACE (against);
            ASSERT_EQ (output->size(), expected->size());

            // After a fixed take of 8 beats the loop plays, at the saved levels.
            EXPECT_GT (loudest (*expected, (size_t) (rate * 7.0)), 0.05f);

            size_t differing = 0;
            for (size_t i = 0; i < output->size(); ++i)
                if (std::abs ((*output)[i] - (*expected)[i]) > 1.0e-5f)
                    ++differing;

            EXPECT_EQ (differing, 0u) << "loudest after the take " << loudest (*output, (size_t) (rate * 7.0)) << " instead of "
                                      << loudest (*expected, (size_t) (rate * 7.0));
        }
    }
}
