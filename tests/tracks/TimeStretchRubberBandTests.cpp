/*
 * Checks the wrapper that owns a Rubber Band stretcher: prepare builds or drops the stretcher for
 * a given shape, and primeWithSilence then runs it in. Priming comes after prepare and before the
 * first real block, since it settles the start delay to discard and makes the engine's first-use
 * allocations early. The later tests feed blocks and drain the output as an audio callback would,
 * looking at where an impulse comes out and at heap use.
 */
#include "helpers/AllocationCounter.h"
#include "tracks/TimeStretchRubberBand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

TEST (TimeStretchRubberBandTest, StartsEmptyWithDefaultShape)
{
    TimeStretchRubberBand wrapper;

    EXPECT_EQ (wrapper.stretcher, nullptr);
    EXPECT_EQ (wrapper.sampleRate, 44100);
    EXPECT_EQ (wrapper.numChannels, 2);
}

// A rate or channel count of 0 yields no stretcher, whereas a block size of 0 still does.
struct StretchShapeCase
{
    int sampleRate;
    int channels;
    int blockSize;
    bool makesStretcher;
};

class TimeStretchShapeTest : public ::testing::TestWithParam<StretchShapeCase> {};

TEST_P (TimeStretchShapeTest, PrepareAndPrimeMatchTheShape)
{
    const auto& shape = GetParam();
    TimeStretchRubberBand wrapper;

    wrapper.prepare (shape.sampleRate, shape.channels, shape.blockSize);
    // Also runs for shapes without a stretcher, so priming has to accept a null one.
    wrapper.primeWithSilence();

    EXPECT_EQ (wrapper.sampleRate, shape.sampleRate);
    EXPECT_EQ (wrapper.numChannels, shape.channels);
    // Stops on a mismatch, so the checks below cannot dereference a null stretcher.
    ASSERT_EQ (wrapper.stretcher != nullptr, shape.makesStretcher);

    if (! shape.makesStretcher)
        return;

    EXPECT_EQ (wrapper.stretcher->getChannelCount(), (size_t) shape.channels);
    // Version 3 is Rubber Band's finer engine, which has to be asked for by an option.
    EXPECT_EQ (wrapper.stretcher->getEngineVersion(), 3);
    EXPECT_DOUBLE_EQ (wrapper.stretcher->getTimeRatio(), 1.0);
    EXPECT_DOUBLE_EQ (wrapper.stretcher->getPitchScale(), 1.0);
    EXPECT_GT (wrapper.stretcher->getStartDelay(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Shapes, TimeStretchShapeTest,
                          ::testing::Values (StretchShapeCase { 44100, 0, 512, false },
                                             StretchShapeCase { 0, 2, 512, false },
                                             StretchShapeCase { 48000, 1, 256, true },
                                             StretchShapeCase { 44100, 2, 512, true },
                                             StretchShapeCase { 44100, 2, 0, true }));

TEST (TimeStretchRubberBandTest, PrepareReplacesTheStretcher)
{
    TimeStretchRubberBand wrapper;

    wrapper.prepare (44100, 2, 512);
    // Marks the first stretcher. Reading 1.0 after the next prepare shows that a new one was built
    // rather than the old one reused.
    wrapper.stretcher->setTimeRatio (1.5);
    wrapper.prepare (48000, 1, 256);

    ASSERT_NE (wrapper.stretcher, nullptr);
    EXPECT_EQ (wrapper.stretcher->getChannelCount(), 1u);
    EXPECT_DOUBLE_EQ (wrapper.stretcher->getTimeRatio(), 1.0);

    // An unusable shape drops the stretcher already held instead of leaving one with the old
    // shape.
    wrapper.prepare (48000, 0, 256);
    EXPECT_EQ (wrapper.stretcher, nullptr);
    wrapper.primeWithSilence();
    EXPECT_EQ (wrapper.stretcher, nullptr);
}

// The owner discards the start delay of a primed stretcher: the first sample fed after the
// priming is then the first sample it hears.
TEST (TimeStretchRubberBandTest, APrimedStretchersOutputStartsAfterItsStartDelay)
{
    constexpr int blockSize = 256;
    TimeStretchRubberBand primed;
    primed.prepare (48000, 1, blockSize);
    primed.primeWithSilence();
    // The wrapper's delay may be longer than the stretcher's own but not shorter, or part of the
    // delay would be heard.
    ASSERT_GE (primed.startDelay, primed.stretcher->getStartDelay());

    juce::AudioBuffer<float> block (1, blockSize);
    juce::AudioBuffer<float> out (1, 8 * blockSize);
    std::vector<float> heard;

    for (int b = 0; b < 40; ++b)
    {
        // Clearing on each pass keeps the impulse in the first block alone; a repeat would blur
        // which peak is measured.
        block.clear();

        if (b == 0)
            block.setSample (0, 10, 1.0f);

        primed.stretcher->process (block.getArrayOfReadPointers(), (size_t) blockSize, false);

        // One block can release more or less than it takes in, so the output is drained until
        // empty, at most 2048 samples at a time.
        while (primed.stretcher->available() > 0)
        {
            const auto count = juce::jmin (primed.stretcher->available(), out.getNumSamples());
            primed.stretcher->retrieve (out.getArrayOfWritePointers(), (size_t) count);
            heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + count);
        }
    }

    // The impulse is expected at index startDelay + 10, so the output has to reach past it for the
    // search to mean anything.
    ASSERT_GT (heard.size(), primed.startDelay + 10);
    // Compares magnitudes, since the peak may come out negative.
    const auto loudest = std::max_element (heard.begin(), heard.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ ((std::uint64_t) (loudest - heard.begin()), primed.startDelay + 10);
}

// A tempo change makes a primed stretcher stretch in the audio callback, at the time ratios the
// engine's tempo range gives: what its engine makes on first use was made while priming.
TEST (TimeStretchRubberBandTest, APrimedStretcherStretchesWithoutTouchingTheHeap)
{
    constexpr int blockSize = 256;
    TimeStretchRubberBand primed;
    primed.prepare (48000, 2, blockSize);
    primed.primeWithSilence();

    juce::AudioBuffer<float> block (2, blockSize);
    juce::AudioBuffer<float> out (2, 4 * blockSize);
    long allocations = 0, frees = 0;

    // The extremes are 30/200 = 0.15 and 200/30, about 6.67. One stretcher runs through them all
    // without being prepared again, as in a live tempo change.
    for (const auto ratio : { 1.0, 123.0 / 130.0, 123.0 / 100.0, 0.8, 1.3, 30.0 / 200.0, 200.0 / 30.0 })
    {
        for (int b = 0; b < 40; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, 0.25f * std::sin (0.03f * (float) (b * blockSize + i)));

            // Starts after the block is filled, so it covers just the ratio change, the processing
            // and the retrieval.
            const ScopedAllocationCounter counter;
            primed.stretcher->setTimeRatio (ratio);
            primed.stretcher->process (block.getArrayOfReadPointers(), (size_t) blockSize, false);

            // At a ratio of 6.67 a block of 256 grows to about 1707 samples, more than the 1024
            // that fit in the buffer, so several reads may be needed.
            while (primed.stretcher->available() > 0)
                primed.stretcher->retrieve (out.getArrayOfWritePointers(),
                                            (size_t) juce::jmin (primed.stretcher->available(), out.getNumSamples()));

            allocations += counter.allocations();
            frees += counter.frees();
        }
    }

    EXPECT_EQ (allocations, 0);
    // Frees are counted too, because releasing memory can block the audio thread just as
    // allocating can.
    EXPECT_EQ (frees, 0);
}
