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

TEST (AllocationCounter, SeesAllocationsAndFreesOnItsThreadOnly)
{
    const ScopedAllocationCounter counter;
    delete new int (3);
    std::thread ([] { delete new int (4); }).join();

    // Starting the thread allocates its state too; the int on it is not counted.
    EXPECT_GE (counter.allocations(), 1);
    EXPECT_GE (counter.frees(), 1);
    const auto before = counter.allocations();
    delete new int (5);
    EXPECT_EQ (counter.allocations(), before + 1);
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
