#include "engine/KavrelContext.h"
#include "engine/MeasureBuffer.h"
#include "helpers/AllocationCounter.h"
#include "tracks/GainModifier.h"
#include "tracks/Layer.h"

#include <gtest/gtest.h>

// The audio-thread side of every hand-over neither allocates nor frees.
namespace RealTimeSafetyTest
{
    class AudioThreadSide : public ::testing::Test
    {
    protected:
        AudioThreadSide()
        {
            context.rings = std::make_unique<AllocatorRings>();
            context.loggingOn = true;
            meter.resize (2, 4);

            auto* line = new std::string();
            line->reserve (KavrelContext::logLineCapacity);
            rings().freeLogStrings.tryPush (line);
            rings().freeMeterJobs.tryPush (std::make_shared<MeasureBuffer> (2, 64));
            rings().freeGainJobs.tryPush (std::make_shared<GainModifier>());
            rings().spareLayers.tryPush (std::make_shared<Layer> (2, 256));
            block.clear();
        }

        AllocatorRings& rings() { return *context.rings; }

        KavrelContext context;
        FFAU::LevelMeterSource meter;
        juce::AudioBuffer<float> block { 2, 64 };
        std::shared_ptr<juce::AudioBuffer<float>> layerAudio = std::make_shared<juce::AudioBuffer<float>> (2, 256);
    };
}

using RealTimeSafetyTest::AudioThreadSide;

namespace RealTimeSafetyTest
{
    // Through a volatile pointer, so the compiler cannot leave the pair of new and delete out.
    void allocateAndFree()
    {
        static int* volatile sink = nullptr;
        sink = new int (3);
        delete sink;
    }
}

TEST (AllocationCounter, SeesAllocationsAndFreesOnItsThreadOnly)
{
    const ScopedAllocationCounter counter;
    RealTimeSafetyTest::allocateAndFree();
    EXPECT_EQ (counter.allocations(), 1);
    EXPECT_EQ (counter.frees(), 1);

    std::thread other ([] { RealTimeSafetyTest::allocateAndFree(); });
    const auto beforeJoin = counter.allocations();
    other.join();
    EXPECT_EQ (counter.allocations(), beforeJoin);
}

TEST_F (AudioThreadSide, TakesAndHandsBackWithoutTouchingTheHeap)
{
    const juce::String line ("dump 0.25");
    std::shared_ptr<Layer> layer;
    bool meterQueued = false, gainQueued = false, layerTaken = false;

    {
        const ScopedAllocationCounter counter;
        context.logMessage (line);
        meterQueued = queueMeterJob (rings(), meter, block, 64);
        gainQueued = queueGainJob (rings(), layerAudio, 0, 128, 1.0f, 0.0f, 3);
        layerTaken = rings().takeSpareLayer (layer);
        meter.measureBlock (block, 64);

        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.frees(), 0);
    }

    EXPECT_TRUE (meterQueued);
    EXPECT_TRUE (gainQueued);
    EXPECT_TRUE (layerTaken);
    EXPECT_EQ (rings().pendingLogLines.size(), 1u);
    EXPECT_EQ (rings().pendingMeterJobs.size(), 1u);
    EXPECT_EQ (rings().pendingGainJobs.size(), 1u);
}

TEST_F (AudioThreadSide, RefusedHandOversLeaveNothingToFree)
{
    while (rings().pendingMeterJobs.tryPush (std::make_shared<MeasureBuffer>()))
        ;
    while (rings().pendingGainJobs.tryPush (std::make_shared<GainModifier>()))
        ;
    rings().renewSpares = true;
    std::shared_ptr<Layer> layer;

    const ScopedAllocationCounter counter;
    EXPECT_FALSE (queueMeterJob (rings(), meter, block, 64));
    EXPECT_FALSE (queueGainJob (rings(), layerAudio, 0, 128, 1.0f, 0.0f, 3));
    EXPECT_FALSE (rings().takeSpareLayer (layer));
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.frees(), 0);
}
