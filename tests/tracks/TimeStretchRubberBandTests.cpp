#include "tracks/TimeStretchRubberBand.h"

#include <gtest/gtest.h>

TEST (TimeStretchRubberBandTest, StartsEmptyWithDefaultShape)
{
    TimeStretchRubberBand wrapper;

    EXPECT_EQ (wrapper.stretcher, nullptr);
    EXPECT_EQ (wrapper.sampleRate, 44100);
    EXPECT_EQ (wrapper.numChannels, 2);
}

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
    wrapper.primeWithSilence();

    EXPECT_EQ (wrapper.sampleRate, shape.sampleRate);
    EXPECT_EQ (wrapper.numChannels, shape.channels);
    ASSERT_EQ (wrapper.stretcher != nullptr, shape.makesStretcher);

    if (! shape.makesStretcher)
        return;

    EXPECT_EQ (wrapper.stretcher->getChannelCount(), (size_t) shape.channels);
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
    wrapper.stretcher->setTimeRatio (1.5);
    wrapper.prepare (48000, 1, 256);

    ASSERT_NE (wrapper.stretcher, nullptr);
    EXPECT_EQ (wrapper.stretcher->getChannelCount(), 1u);
    EXPECT_DOUBLE_EQ (wrapper.stretcher->getTimeRatio(), 1.0);

    wrapper.prepare (48000, 0, 256);
    EXPECT_EQ (wrapper.stretcher, nullptr);
    wrapper.primeWithSilence();
    EXPECT_EQ (wrapper.stretcher, nullptr);
}

// Priming feeds exactly the preferred start pad: the stretcher then needs no more input for
// its first output than a fresh one beyond that pad.
TEST (TimeStretchRubberBandTest, PrimingFeedsThePreferredPad)
{
    TimeStretchRubberBand primed;
    primed.prepare (48000, 1, 256);
    TimeStretchRubberBand fresh;
    fresh.prepare (48000, 1, 256);

    const auto pad = fresh.stretcher->getPreferredStartPad();
    ASSERT_GT (pad, 0u);

    juce::AudioBuffer<float> silence (1, (int) pad);
    silence.clear();
    fresh.stretcher->process (silence.getArrayOfReadPointers(), pad, false);
    primed.primeWithSilence();

    EXPECT_EQ (primed.stretcher->getSamplesRequired(), fresh.stretcher->getSamplesRequired());
    EXPECT_EQ (primed.stretcher->available(), fresh.stretcher->available());
}
