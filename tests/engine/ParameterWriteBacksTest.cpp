#include "engine/ParameterWriteBacks.h"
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
// message thread, with the last value written; written on the message thread it is left to the
// caller, who notifies as usual.
TEST (ParameterWriteBacks, TheHostHearsAValueWrittenOffTheMessageThreadFromTheMessageThread)
{
    Processor processor;
    HostEar host;
    processor.addListener (&host);
    ParameterWriteBacks writeBacks (processor);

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

    ASSERT_EQ (host.heard.size(), 2u);
    EXPECT_EQ (host.heard[0].index, 1);
    EXPECT_EQ (host.heard[0].value, 1.0f);
    EXPECT_EQ (host.heard[1].index, 2);
    EXPECT_EQ (host.heard[1].value, 0.0f);

    for (const auto& change : host.heard)
        EXPECT_TRUE (change.onMessageThread);
}
