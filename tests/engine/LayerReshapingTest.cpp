#include "engine/LayerReshaping.h"
#include "engine/ManagedProcessorBench.h"
#include "helpers/AllocationCounter.h"
#include "helpers/PollUntil.h"
#include "tracks/Layer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Layers through processBlock with the allocator thread running: a take longer than a spare layer
// grows ahead of its write position, and finished layers are cut back to their loop and a block.
// Blocks are paced at about 20 times real time, so the allocator thread has time to work between
// them, as it has between a device's callbacks.
namespace LayerReshapingTest
{
    constexpr auto reshapingBlockPause = std::chrono::microseconds (400);

    // Input value at an absolute sample: tells where a recorded sample came from.
    float inputAt (juce::int64 sample, int channel) { return (float) (sample % 7919) * 1.0e-4f + 0.1f * (float) channel; }

    class LayersThroughTheCallback : public ManagedProcessorBench
    {
    protected:
        LayersThroughTheCallback()
        {
            processor.context->globalMixGain = 1.0f;
            processor.context->latencySamples = 0;
            track().inputGain = 1.0f;
            track().currentInputGain = -1.0;
            track().snapMode = (int) SnapMode::noSync;
            pollUntil ([this] { return processor.context->rings->spareLayers.isFull(); });
        }

        Track& track() { return *processor.activeTrack; }

        void runInputBlocks (int blocks)
        {
            for (int b = 0; b < blocks; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, inputAt (inputClock + i, ch));

                midi.clear();
                processor.processBlock (buffer, midi);
                inputClock += blockSize;
                std::this_thread::sleep_for (reshapingBlockPause);
                waitForAnOfferedGrowth();
            }
        }

        // A growth is offered two seconds of audio ahead, which a device gives the allocator
        // thread in real time; these blocks come faster, and on a busy machine the thread may
        // not have run at all yet.
        void waitForAnOfferedGrowth()
        {
            const auto& growth = track().layerGrowth;

            if (growth.isOffered())
                pollUntil ([&growth] { return ! growth.isOffered(); });
        }

        // A take starting at the next block, as a "No Sync" request does.
        void startTake (RecordMode mode)
        {
            track().recordMode = (int) mode;
            track().StartRecordingBefore();
            track().recordingArmed = true;
            takeStart = inputClock;
        }

        // The take ends at the start of the next block.
        void stopTake()
        {
            track().recordingArmed = false;
            runInputBlocks (1);
        }

        int seconds (double s) const { return (int) (s * sampleRate); }

        // How many samples of [from, to) of the layer do not hold the input recorded at
        // loop position p, taken at absolute sample inputStart + p.
        static int wrongSamples (const Layer& layer, juce::int64 inputStart, int from, int to)
        {
            int wrong = 0;

            for (int ch = 0; ch < 2; ++ch)
                for (int p = from; p < to; ++p)
                    wrong += layer.buffer->getSample (ch, p) != inputAt (inputStart + p, ch) ? 1 : 0;

            return wrong;
        }

        bool waitForLayerLength (const Layer& layer, int length)
        {
            return pollUntil ([&] {
                runInputBlocks (1);
                return layer.buffer->getNumSamples() == length;
            });
        }

        // The spares the allocator thread makes after the blocks run so far: a pass that began
        // after them decides whether the spares are renewed, and the ring is full again once
        // they are.
        bool waitForSparesMadeAgain()
        {
            const auto& allocator = processor.allocatorThread;
            const auto& rings = *processor.context->rings;
            const auto passes = allocator.getCompletedPasses();

            return pollUntil ([&] { return allocator.getCompletedPasses() >= passes + 2; })
                   && pollUntil ([&] { return rings.spareLayers.isFull() && ! rings.renewSpares.load(); });
        }

        juce::int64 inputClock = 0;
        juce::int64 takeStart = 0;
    };
}

using namespace LayerReshapingTest;

//==============================================================================
// A first take of 20 s into 8 s spares: the layer grows three times ahead of the write position
// while the audio thread neither allocates nor frees, no sample is lost, and once the take has
// ended the layer is cut back to the loop and a block.
TEST_F (LayersThroughTheCallback, ALongFirstTakeGrowsAheadOfItsWritePositionAndKeepsEverySample)
{
    const auto spare = processor.context->spareLayerSamples();
    ASSERT_LT (spare, seconds (20));

    startTake (RecordMode::overdub);
    runInputBlocks (2);
    const auto layer = track().currentLoop->recordingLayer;
    ASSERT_NE (layer, nullptr);
    ASSERT_EQ (layer->buffer->getNumSamples(), spare);

    {
        ScopedAllocationCounter counter;
        runInputBlocks (seconds (20) / blockSize - 2);
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.frees(), 0);
    }

    stopTake();
    const auto takeLength = *track().loopLength;
    EXPECT_EQ (takeLength, seconds (20) / blockSize * blockSize);
    ASSERT_GE (layer->buffer->getNumSamples(), takeLength);

    // The take fades in and out over one fade length; every sample between is the input.
    const auto fade = processor.context->fadeLength.load();
    EXPECT_EQ (wrongSamples (*layer, takeStart, fade, takeLength - fade), 0);

    ASSERT_TRUE (waitForLayerLength (*layer, takeLength + blockSize));
    EXPECT_EQ (wrongSamples (*layer, takeStart, fade, takeLength - fade), 0);
}

// A pass of a loop longer than a spare layer: the spares are made long enough for the active
// track's loop, so an overdub that starts late in the loop records from its first block.
TEST_F (LayersThroughTheCallback, AnOverdubInALoopLongerThanASpareRecordsFromItsFirstBlock)
{
    const auto loopLength = seconds (12);
    auto first = std::make_shared<Layer> (2, loopLength + blockSize);
    first->complete = true;
    track().layers->push_back (first);
    *track().currentLayerIndex = 0;
    *track().loopLength = loopLength;
    track().setActivePlaybackLayer (first);
    track().isPlaying = true;
    track().playArmed = true;

    runInputBlocks (2);
    ASSERT_TRUE (waitForSparesMadeAgain());
    *track().playhead = seconds (10);

    startTake (RecordMode::overdub);
    const auto startPosition = track().recordPosition;
    ASSERT_EQ (startPosition, seconds (10));
    runInputBlocks (seconds (1) / blockSize);
    stopTake();

    ASSERT_EQ (track().layers->size(), 2u);
    const auto& pass = *(*track().layers)[1];
    ASSERT_GE (pass.buffer->getNumSamples(), loopLength);
    const auto fade = processor.context->fadeLength.load();
    EXPECT_EQ (wrongSamples (pass, takeStart - startPosition, startPosition + fade, startPosition + seconds (1) - fade), 0);
}

// "Repeat": a take that runs past the end of a 1 s loop to 3.5 s repeats the layer below over the
// new length, although that layer had been cut back to the loop.
TEST_F (LayersThroughTheCallback, ARepeatTakePastTheLoopEndGrowsTheLayersBelowIt)
{
    const auto loopLength = seconds (1);
    auto first = std::make_shared<Layer> (2, loopLength + blockSize);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < loopLength; ++i)
            first->buffer->setSample (ch, i, (float) (i % 100) * 0.01f);

    first->complete = true;
    track().layers->push_back (first);
    *track().currentLayerIndex = 0;
    *track().loopLength = loopLength;
    track().setActivePlaybackLayer (first);
    track().isPlaying = true;
    track().playArmed = true;

    startTake (RecordMode::repeat);
    runInputBlocks (seconds (3.5) / blockSize);
    stopTake();

    const auto newLength = *track().loopLength;
    EXPECT_GT (newLength, seconds (3.4));
    ASSERT_GE (first->buffer->getNumSamples(), newLength);

    for (const auto position : { loopLength + 7, 2 * loopLength + 450, 3 * loopLength + 99 })
        EXPECT_FLOAT_EQ (first->buffer->getSample (1, position), first->buffer->getSample (1, position % loopLength))
            << position;
}

// Every take of every track leaves layers of its loop's length and a block, also once another
// track has become the active one.
TEST_F (LayersThroughTheCallback, TakesOfTracksRecordedOneAfterAnotherAreCutToTheirLoops)
{
    addAudioTracks (3);

    for (int t = 0; t < processor.tracks.size(); ++t)
    {
        processor.changeTrack (t);
        runInputBlocks (1);
        ASSERT_EQ (processor.activeTrack, processor.tracks[t]);
        track().snapMode = (int) SnapMode::noSync;
        startTake (RecordMode::overdub);
        runInputBlocks (60 + 10 * t);
        // One overdub pass right after the first take.
        stopTake();
        startTake (RecordMode::overdub);
        track().isPlaying = true;
        track().playArmed = true;
        runInputBlocks (60 + 10 * t);
        stopTake();
    }

    for (auto* owner : processor.tracks)
    {
        const auto length = *owner->loopLength;
        ASSERT_GT (length, 0);
        ASSERT_EQ (owner->layers->size(), 2u);

        for (const auto& layer : *owner->layers)
            EXPECT_TRUE (waitForLayerLength (*layer, length + blockSize)) << owner->index;
    }
}
