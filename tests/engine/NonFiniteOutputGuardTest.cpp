/*
 * Checks that a block holding a NaN or an infinity is replaced by silence, first on the guard
 * alone and then through the processor's whole callback. The guard takes a buffer, a sample count
 * and a context; it returns whether it silenced the block and queues a log line through the
 * context's rings. Finite blocks pass unchanged, and the block after a silenced one plays
 * normally.
 */
#include "engine/ManagedProcessorBench.h"
#include "engine/NonFiniteOutputGuard.h"

#include <limits>

namespace NonFiniteOutputGuardTest
{
    constexpr float guardNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float guardInfinity = std::numeric_limits<float>::infinity();

    juce::AudioBuffer<float> steadyBlock (float level)
    {
        juce::AudioBuffer<float> block (2, 64);

        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (block.getWritePointer (channel), level, 64);

        return block;
    }

    // Builds a context that can log without an allocator thread. The strings are reserved and
    // placed in the free ring by hand, and the queued lines stay there until the test pops them.
    std::unique_ptr<KavrelContext> loggingContext()
    {
        auto context = std::make_unique<KavrelContext>();
        context->rings = std::make_unique<AllocatorRings>();
        context->loggingOn = true;

        for (int i = 0; i < 4; ++i)
        {
            auto* line = new std::string();
            line->reserve (KavrelContext::logLineCapacity);
            context->rings->freeLogStrings.tryPush (line);
        }

        return context;
    }
}

TEST (NonFiniteOutputGuard, SilencesABlockHoldingAnyNonFiniteSampleAndLeavesOthersAlone)
{
    using namespace NonFiniteOutputGuardTest;

    const struct
    {
        float bad;
        int channel;
        int position;
        // Samples at both ends of the block and in both channels are covered, as are both signs.
        // The smallest denormal is still a finite number, so it must not trigger the guard.
        bool silenced;
    } cases[] = {
        { guardNaN, 0, 0, true },
        { -guardNaN, 1, 63, true },
        { guardInfinity, 1, 17, true },
        { -guardInfinity, 0, 40, true },
        // Loud but finite: not the guard's business.
        { 1.0e30f, 0, 5, false },
        { std::numeric_limits<float>::denorm_min(), 1, 5, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bad) + " in channel " + juce::String (c.channel));
        KavrelContext context;
        auto block = steadyBlock (0.5f);
        block.setSample (c.channel, c.position, c.bad);

        EXPECT_EQ (NonFiniteOutputGuard::silenceNonFiniteBlock (block, 64, context), c.silenced);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (block.getSample (channel, c.position == 0 ? 1 : 0), c.silenced ? 0.0f : 0.5f);
    }
}

TEST (NonFiniteOutputGuard, LooksOnlyAtTheBlockAndLogsTheFirstTimeOnly)
{
    using namespace NonFiniteOutputGuardTest;
    const auto context = loggingContext();
    auto block = steadyBlock (0.5f);
    block.setSample (0, 50, guardNaN);

    // The NaN at 50 lies beyond the 32 samples given, so the block counts as finite and keeps its
    // level. With 64 samples the same NaN is found.
    EXPECT_FALSE (NonFiniteOutputGuard::silenceNonFiniteBlock (block, 32, *context));
    EXPECT_EQ (block.getSample (1, 0), 0.5f);
    EXPECT_TRUE (NonFiniteOutputGuard::silenceNonFiniteBlock (block, 64, *context));
    // The silenced block no longer holds the NaN, so a new bad sample is needed to trigger the
    // guard a second time.
    block.setSample (1, 3, guardInfinity);
    EXPECT_TRUE (NonFiniteOutputGuard::silenceNonFiniteBlock (block, 64, *context));

    std::string* line = nullptr;
    ASSERT_TRUE (context->rings->pendingLogLines.tryPop (line));
    EXPECT_NE (line->find ("not a finite number"), std::string::npos);
    context->rings->freeLogStrings.tryPush (line);
    // The guard acted twice but queued one line, so the ring is empty after the first pop.
    EXPECT_FALSE (context->rings->pendingLogLines.tryPop (line));
}

// A driver or an input chain handing over a NaN must not reach the speakers through the monitor.
class NonFiniteOutputThroughTheCallback : public ManagedProcessorBench
{
};

TEST_F (NonFiniteOutputThroughTheCallback, TheBlockWithTheNaNLeavesSilentAndTheNextOnePlays)
{
    // With the mix gain, input gain and monitoring set like this, an input of 0.5 comes out as
    // 0.5, which gives the silent block something to differ from.
    processor.context->globalMixGain = 1.0f;
    auto& track = *processor.activeTrack;
    track.inputGain = 1.0f;
    track.currentInputGain = -1.0;
    track.monitoring = true;

    // The callback works in place, so the buffer is filled again before each run; otherwise the
    // previous output would be the next input.
    const auto runWithInput = [this] (float level, bool withNaN)
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), level, blockSize);

        if (withNaN)
            buffer.setSample (1, 10, NonFiniteOutputGuardTest::guardNaN);

        midi.clear();
        processor.processBlock (buffer, midi);
    };

    runWithInput (0.5f, false);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 20), 0.5f);

    runWithInput (0.5f, true);
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, blockSize), 0.0f);

    runWithInput (0.5f, false);
    // Channel 1 carried the NaN, so its return to 0.5 shows that nothing of it stayed behind in
    // the processing.
    EXPECT_FLOAT_EQ (buffer.getSample (1, 20), 0.5f);
}
