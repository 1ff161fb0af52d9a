/*
 * Feeds known signals to a level meter and compares its held peak, overall peak, RMS and clip flag
 * with values worked out by hand. resize() comes first, as it sets the channel count and the
 * number of blocks the RMS covers; measureBlock() then updates the values that the getters read.
 * Hold timing is tested both with times passed in and on the real clock. The last test runs two
 * measuring threads against reads and resizes.
 */
#include "core/LevelMeterSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace LevelMeterSourceTestHelpers
{
    // A sine of the given amplitude at an eighth of the sample rate: whole periods of 8 samples,
    // the crest falls on a sample, so the peak is the amplitude and the RMS amplitude / sqrt 2.
    juce::AudioBuffer<float> makeSine (int channels, int samples, float amplitude)
    {
        juce::AudioBuffer<float> buffer (channels, samples);

        // At i = 2 the angle is 2 pi * 2 / 8 = pi / 2, so that sample is the full amplitude.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (ch, i, amplitude * std::sin (juce::MathConstants<float>::twoPi * (float) i / 8.0f));

        return buffer;
    }

    // For a constant signal the peak and the RMS of a block both equal the magnitude of the value,
    // which keeps expected results simple.
    juce::AudioBuffer<float> makeConstant (int channels, int samples, float value)
    {
        juce::AudioBuffer<float> buffer (channels, samples);

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);

        return buffer;
    }
}

using namespace LevelMeterSourceTestHelpers;

TEST (LevelMeterSource, PeakAndRmsOfASine)
{
    KavrelMeters::LevelMeterSource source;
    // A window of one block makes the RMS that of the latest block alone. Its 64 samples are 8
    // whole periods, giving 0.8 / sqrt 2 = 0.566.
    source.resize (2, 1);
    ASSERT_EQ (source.getNumChannels(), 2);

    const auto sine = makeSine (2, 64, 0.8f);
    source.measureBlock (sine);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (source.getMaxLevel (ch), 0.8f, 1.0e-6f);
        EXPECT_NEAR (source.getMaxOverallLevel (ch), 0.8f, 1.0e-6f);
        EXPECT_NEAR (source.getRMSLevel (ch), 0.8f / std::sqrt (2.0f), 1.0e-5f);
        EXPECT_FALSE (source.getClipFlag (ch));
    }
}

TEST (LevelMeterSource, RmsCoversTheLastWindowOfBlocks)
{
    KavrelMeters::LevelMeterSource source;
    source.resize (1, 4);
    const auto loud = makeConstant (1, 32, 0.5f);
    const auto silent = makeConstant (1, 32, 0.0f);

    source.measureBlock (loud);
    // One loud block in a window of four: sqrt (0.25 / 4).
    EXPECT_NEAR (source.getRMSLevel (0), 0.25f, 1.0e-6f);

    // With three more loud blocks the window is full: sqrt (4 * 0.25 / 4) = 0.5.
    for (int i = 0; i < 3; ++i)
        source.measureBlock (loud);

    EXPECT_NEAR (source.getRMSLevel (0), 0.5f, 1.0e-6f);

    // It takes four silent blocks to push out all the loud ones; after three, the RMS would still
    // be 0.25.
    for (int i = 0; i < 4; ++i)
        source.measureBlock (silent);

    EXPECT_NEAR (source.getRMSLevel (0), 0.0f, 1.0e-6f);
}

TEST (LevelMeterSource, MeasuresOnlyTheGivenSamples)
{
    KavrelMeters::LevelMeterSource source;
    source.resize (1, 1);
    auto buffer = makeConstant (1, 64, 0.0f);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 32);

    // Only the loud first half is measured. All 64 samples would give sqrt (0.25 / 2) = 0.354.
    source.measureBlock (buffer, 32);
    EXPECT_NEAR (source.getRMSLevel (0), 0.5f, 1.0e-6f);
}

TEST (LevelMeterSource, HoldsThePeakThenReleasesIt)
{
    KavrelMeters::LevelMeterSource source;
    source.resize (1, 1);
    source.setMaxHoldMS (30);
    const auto loud = makeConstant (1, 16, 0.9f);
    const auto quiet = makeConstant (1, 16, 0.1f);

    // Passing the time in makes the hold exact and free of scheduling delays. The peak taken at
    // 1000 starts the 30 ms hold.
    source.measureBlockAt (loud.getArrayOfReadPointers(), 1, 16, 1000);
    EXPECT_NEAR (source.getMaxLevel (0), 0.9f, 1.0e-6f);

    source.measureBlockAt (quiet.getArrayOfReadPointers(), 1, 16, 1010);
    EXPECT_NEAR (source.getMaxLevel (0), 0.9f, 1.0e-6f);

    source.measureBlockAt (quiet.getArrayOfReadPointers(), 1, 16, 1030);
    EXPECT_NEAR (source.getMaxLevel (0), 0.9f, 1.0e-6f); // the hold lasts its full 30 ms

    // 31 ms after the peak the hold is over, so the quiet block's 0.1 replaces it. The overall
    // maximum has no release and stays until it is cleared.
    source.measureBlockAt (quiet.getArrayOfReadPointers(), 1, 16, 1031);
    EXPECT_NEAR (source.getMaxLevel (0), 0.1f, 1.0e-6f);
    EXPECT_NEAR (source.getMaxOverallLevel (0), 0.9f, 1.0e-6f);

    source.clearMaxNum (0);
    EXPECT_EQ (source.getMaxOverallLevel (0), 0.0f);
}

TEST (LevelMeterSource, HoldReleasesOnTheRealClock)
{
    KavrelMeters::LevelMeterSource source;
    source.resize (1, 1);
    source.setMaxHoldMS (30);
    const auto loud = makeConstant (1, 16, 0.9f);
    const auto quiet = makeConstant (1, 16, 0.1f);

    // Taken before the loud block, so the time measured from here can't be shorter than the hold
    // itself.
    const auto start = KavrelMeters::LevelMeterSource::nowMilliseconds();
    source.measureBlock (loud);

    // The 5 second limit ends the loop if the peak is never released; the check after it then
    // fails instead of the test hanging.
    while (KavrelMeters::LevelMeterSource::nowMilliseconds() - start < 5000)
    {
        source.measureBlock (quiet);

        // 0.5 lies between the loud 0.9 and the quiet 0.1, so falling below it means the release
        // has happened.
        if (source.getMaxLevel (0) < 0.5f)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    EXPECT_NEAR (source.getMaxLevel (0), 0.1f, 1.0e-6f);
    EXPECT_GE (KavrelMeters::LevelMeterSource::nowMilliseconds() - start, 30);
}

TEST (LevelMeterSource, ClipFlagSetAboveOneAndCleared)
{
    KavrelMeters::LevelMeterSource source;
    source.resize (2, 1);
    auto buffer = makeConstant (2, 8, 0.5f);
    // A negative sample on one channel only: levels go by magnitude, and the other channel's flag
    // must stay off.
    buffer.setSample (1, 3, -1.5f);

    source.measureBlock (buffer);
    EXPECT_FALSE (source.getClipFlag (0));
    EXPECT_TRUE (source.getClipFlag (1));
    EXPECT_NEAR (source.getMaxLevel (1), 1.5f, 1.0e-6f);

    source.clearClipFlag (1);
    EXPECT_FALSE (source.getClipFlag (1));

    // Measures the same buffer again to set the flag once more, so that clearAllClipFlags() has
    // something to clear.
    source.measureBlock (buffer);
    source.clearAllClipFlags();
    EXPECT_FALSE (source.getClipFlag (1));
}

TEST (LevelMeterSource, NoChannelsMeansNothingIsMeasured)
{
    KavrelMeters::LevelMeterSource unsized;
    const auto loud = makeConstant (2, 16, 0.9f);
    unsized.measureBlock (loud);
    EXPECT_EQ (unsized.getNumChannels(), 0);

    KavrelMeters::LevelMeterSource source;
    // A window length without channels still leaves nothing to measure, and channel 0 is then out
    // of range: the getters answer 0 or false.
    source.resize (0, 30);
    source.measureBlock (loud);
    EXPECT_EQ (source.getNumChannels(), 0);
    EXPECT_EQ (source.getMaxLevel (0), 0.0f);
    EXPECT_EQ (source.getRMSLevel (0), 0.0f);
    EXPECT_FALSE (source.getClipFlag (0));
}

TEST (LevelMeterSource, ChannelsBeyondTheResizedCountAreIgnored)
{
    KavrelMeters::LevelMeterSource source;
    source.resize (1, 1);
    source.measureBlock (makeConstant (3, 16, 0.7f));

    EXPECT_NEAR (source.getMaxLevel (0), 0.7f, 1.0e-6f);
    EXPECT_EQ (source.getMaxLevel (1), 0.0f);
    EXPECT_EQ (source.getMaxLevel (-1), 0.0f);

    // Fewer channels than the meter: the others keep their values.
    source.resize (2, 1);
    source.measureBlock (makeConstant (1, 16, 0.3f));
    EXPECT_NEAR (source.getMaxLevel (0), 0.3f, 1.0e-6f);
    EXPECT_EQ (source.getMaxLevel (1), 0.0f);
}

TEST (LevelMeterSource, ResizeClearsTheValues)
{
    KavrelMeters::LevelMeterSource source;
    source.resize (1, 2);
    // 1.5 raises the peak, the overall peak, the RMS and the clip flag at once. Resizing to the
    // same size must still clear all four.
    source.measureBlock (makeConstant (1, 16, 1.5f));
    source.resize (1, 2);

    EXPECT_EQ (source.getMaxLevel (0), 0.0f);
    EXPECT_EQ (source.getMaxOverallLevel (0), 0.0f);
    EXPECT_EQ (source.getRMSLevel (0), 0.0f);
    EXPECT_FALSE (source.getClipFlag (0));
}

// The audio thread and the allocator thread measure the same source while the widget reads and
// the message thread resizes: no data race, no crash, values stay within the signal's range.
TEST (LevelMeterSource, TwoWritersAReaderAndResizes)
{
    KavrelMeters::LevelMeterSource source;
    source.resize (2, 8);
    std::atomic<bool> go { true };

    const auto writer = [&source, &go] (float level) {
        // Each thread fills its own block, so the meter is the only audio data they share.
        const auto block = makeConstant (2, 64, level);

        while (go.load())
            source.measureBlock (block);
    };

    std::thread audio (writer, 0.25f);
    std::thread allocator (writer, 0.75f);

    float highest = 0.0f;

    for (int round = 0; round < 200; ++round)
    {
        // Resizes at rounds 0, 20 and so on up to 180, ten times while both writers are measuring.
        if (round % 20 == 0)
            source.resize (2, 8);

        for (int ch = 0; ch < source.getNumChannels(); ++ch)
        {
            highest = std::max ({ highest, source.getMaxLevel (ch), source.getRMSLevel (ch) });
            EXPECT_FALSE (source.getClipFlag (ch));
        }

        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    // Both writers keep measuring after the last resize: the louder one's peak turns up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    // 0.7 can only be passed by the 0.75 writer. The deadline keeps a lost writer from blocking
    // the test for good.
    while (source.getMaxOverallLevel (0) < 0.7f && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // Must come before the joins, as the writers loop until they see it. Both also refer to locals
    // of this test, so they have to end before it returns.
    go.store (false);
    audio.join();
    allocator.join();

    // Blocks of 0.25 and 0.75 mixed in one RMS window can't exceed 0.75, so anything higher would
    // be a damaged value.
    EXPECT_LE (highest, 0.75f + 1.0e-6f);
    EXPECT_NEAR (source.getMaxOverallLevel (0), 0.75f, 1.0e-6f);
}
