#include "core/ParameterWriteBacks.h"
#include "helpers/BareProcessor.h"
#include "helpers/HostEar.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ParameterWriteBacksTesting
{
    struct Processor : BareProcessor<>
    {
        Processor()
        {
            for (int i = 0; i < 3; ++i)
                addParameter (switches[i] = new juce::AudioParameterBool ({ "switch" + juce::String (i), 1 },
                                                                        "Switch " + juce::String (i), false));
        }

        juce::AudioParameterBool* switches[3] {};
    };
}

using namespace ParameterWriteBacksTesting;

// Written on another thread, a value is held at once and the host hears it later, once, from the
// message thread, with the last value written; a value written back to what the host last heard
// is no change to it; written on the message thread it is left to the caller, who notifies as usual.
TEST (ParameterWriteBacks, TheHostHearsAValueWrittenOffTheMessageThreadFromTheMessageThread)
{
    Processor processor;
    HostEar host;
    processor.addListener (&host);
    ParameterWriteBacks writeBacks (processor, nullptr);

    EXPECT_FALSE (writeBacks.writeSilently (*processor.switches[0], 1.0f));

    std::thread audio ([&] {
        EXPECT_TRUE (writeBacks.writeSilently (*processor.switches[1], 1.0f));
        EXPECT_TRUE (writeBacks.writeSilently (*processor.switches[2], 1.0f));
        EXPECT_TRUE (writeBacks.writeSilently (*processor.switches[2], 0.0f));
    });
    audio.join();

    EXPECT_EQ (processor.switches[1]->get(), true);
    EXPECT_EQ (processor.switches[2]->get(), false);
    EXPECT_TRUE (host.heard.empty());

    writeBacks.flush();
    writeBacks.flush();
    processor.removeListener (&host);

    ASSERT_EQ (host.heard.size(), 1u);
    EXPECT_EQ (host.heard[0].index, 1);
    EXPECT_EQ (host.heard[0].value, 1.0f);

    for (const auto& change : host.heard)
        EXPECT_TRUE (change.onMessageThread);
}

namespace ParameterWriteBacksTesting
{
    // A parameter state, as the engine's listeners hear it.
    struct StateProcessor : BareProcessor<>
    {
        juce::AudioProcessorValueTreeState state { *this, nullptr, "State", { std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "play", 1 }, "Play", false),
                                                                              std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "snap", 1 }, "Snap",
                                                                                                                            juce::StringArray { "A", "B", "C" }, 0) } };
    };

    struct EngineListener : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String& id, float value) override { heard.push_back ({ id, value }); }
        std::vector<std::pair<juce::String, float>> heard;
    };
}

// Between a write-back and its flush the parameter state still holds the old value, so it drops
// a change back to that value as no change: the engine must hear it all the same, and once.
TEST (ParameterWriteBacks, AChangeTheParameterStateDropsBeforeTheFlushStillReachesTheEngine)
{
    const struct
    {
        const char* name;
        const char* id;
        float before, written, host;
    } cases[] = {
        { "Play again after the engine switched it off", "play", 1.0f, 0.0f, 1.0f },
        { "a new value the parameter state hears itself", "snap", 0.0f, 0.5f, 1.0f },
        { "a choice back to where the parameter state is", "snap", 0.5f, 1.0f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StateProcessor processor;
        EngineListener engine;
        std::vector<std::pair<juce::String, float>> delivered;
        ParameterWriteBacks writeBacks (processor, [&delivered] (const juce::String& id, float value) { delivered.push_back ({ id, value }); });
        auto* parameter = processor.state.getParameter (c.id);
        parameter->setValueNotifyingHost (c.before);
        processor.state.addParameterListener (c.id, &engine);

        // All on the audio thread, as a host hands its automation over in a block.
        std::thread audio ([&] {
            EXPECT_TRUE (writeBacks.writeSilently (*parameter, c.written));
            parameter->setValueNotifyingHost (c.host);
        });
        audio.join();

        auto all = engine.heard;
        all.insert (all.end(), delivered.begin(), delivered.end());

        ASSERT_EQ (all.size(), 1u);
        EXPECT_EQ (all[0].first, c.id);
        EXPECT_EQ (all[0].second, parameter->convertFrom0to1 (c.host));

        // After the flush the parameter state is back in step: the next change goes its own way.
        writeBacks.flush();
        engine.heard.clear();
        delivered.clear();
        parameter->setValueNotifyingHost (c.before == c.host ? c.written : c.before);
        EXPECT_EQ (engine.heard.size(), 1u);
        EXPECT_TRUE (delivered.empty());
        processor.state.removeParameterListener (c.id, &engine);
    }
}
