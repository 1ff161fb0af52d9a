/*
 * Checks how AudioQuantizer::quantize cuts a buffer at its onsets and moves the slices towards
 * grid points, in place. Small buffers with hand-written results pin down rounding, collisions and
 * the buffer's ends; longer ones check the fades against fadeGain; a third group makes sure that
 * calls with nothing to move leave the samples exactly as they were. The parameterised tests start
 * from numberedBuffer, whose rising values show which input sample landed where.
 */
#include "tracks/AudioQuantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace AudioQuantizerTests
{
constexpr float secondChannelScale = 10.0f;

// Sample i holds i + 1 (times ten on the second channel), so every output sample tells where
// it came from and which gain it got.
juce::AudioBuffer<float> numberedBuffer (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        buffer.setSample (0, i, (float) (i + 1));
        buffer.setSample (1, i, secondChannelScale * (float) (i + 1));
    }

    return buffer;
}

// The tolerance is relative to the expected value, so an expected 0 must be met exactly. The size
// is asserted first, as the loop indexes the expected values by the buffer's length.
void expectSamplesNear (const juce::AudioBuffer<float>& buffer, int channel, const std::vector<float>& expected)
{
    ASSERT_EQ (buffer.getNumSamples(), (int) expected.size());

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        EXPECT_NEAR (buffer.getSample (channel, i), expected[(size_t) i], 1.0e-5f * std::abs (expected[(size_t) i]))
            << "channel " << channel << ", sample " << i;
}

// The gain of sample k in a moved slice: a ramp up from 0 times a ramp down that ends at 1 / fade,
// not 0. In a slice of 185 with a fade of 100 the ramps overlap: k = 90 gives 0.9 x 0.95 = 0.855.
float fadeGain (int k, int sliceLength, int fade)
{
    const auto in = k < fade ? (float) k / (float) fade : 1.0f;
    const auto fadeOutStart = sliceLength - fade;
    const auto out = k >= fadeOutStart ? 1.0f - (float) (k - fadeOutStart) / (float) fade : 1.0f;
    return in * out;
}
// One call with its full expected result. Onset 3 on a grid of 4 moves to 4: 1, 2, 3 stay,
// position 3 becomes 0, then 4, 5, 6 follow and 7 falls off the end. Where onsets 3 and 5 both
// reach 4, the later one wins and 6, 7 remain.
struct SmallQuantizeCase
{
    std::string name;
    int bufferLength;
    // May be smaller than bufferLength; samples from here on must not change.
    int lengthSamples;
    std::vector<int> onsets;
    int grid;
    float strength;
    // With 32 samples the fade of 32 / 8 = 4 is cut to the short slice's 3 samples: 11 gets 1/3 x
    // 2/3 and 12 gets 2/3 x 1/3, hence 22/9 and 24/9.
    std::vector<float> expected;
};

void PrintTo (const SmallQuantizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioQuantizerSmallBuffer : public ::testing::TestWithParam<SmallQuantizeCase>
{
};

TEST_P (AudioQuantizerSmallBuffer, MovesSlicesAsExpected)
{
    const auto& c = GetParam();
    auto buffer = numberedBuffer (c.bufferLength);

    AudioQuantizer::quantize (buffer, c.onsets, c.grid, c.strength, c.lengthSamples);

    // Both channels must get the same moves and gains, so the second expectation is the first one
    // scaled.
    auto expectedSecondChannel = c.expected;

    for (auto& sample : expectedSecondChannel)
        sample *= secondChannelScale;

    expectSamplesNear (buffer, 0, c.expected);
    expectSamplesNear (buffer, 1, expectedSecondChannel);
}

// Below eight samples there are no fades, so moved audio keeps its values.
INSTANTIATE_TEST_SUITE_P (
    AudioQuantizer, AudioQuantizerSmallBuffer,
    ::testing::Values (
        SmallQuantizeCase { "MovesToNearestGridPoint", 7, 7, { 3 }, 4, 100.0f, { 1, 2, 3, 0, 4, 5, 6 } },
        SmallQuantizeCase { "HalfwayGoesToLaterPoint", 7, 7, { 2 }, 4, 100.0f, { 1, 2, 0, 0, 3, 4, 5 } },
        SmallQuantizeCase { "HalfStrengthMovesHalfway", 7, 7, { 2 }, 6, 50.0f, { 1, 3, 4, 5, 6, 7, 0 } },
        SmallQuantizeCase { "PositiveHalfShiftRoundsAwayFromZero", 7, 7, { 3 }, 4, 50.0f, { 1, 2, 3, 0, 4, 5, 6 } },
        SmallQuantizeCase { "NegativeHalfShiftRoundsAwayFromZero", 7, 7, { 5 }, 4, 50.0f, { 1, 2, 3, 4, 6, 7, 0 } },
        SmallQuantizeCase { "StrengthAboveHundredCountsAsHundred", 7, 7, { 3 }, 4, 250.0f, { 1, 2, 3, 0, 4, 5, 6 } },
        SmallQuantizeCase { "GridPointPastTheEndLandsOnLastSample", 7, 7, { 5 }, 8, 100.0f, { 1, 2, 3, 4, 5, 0, 6 } },
        SmallQuantizeCase { "OutsideAndDuplicateOnsetsIgnored", 7, 7, { 3, 3, -2, 7, 9 }, 4, 100.0f, { 1, 2, 3, 0, 4, 5, 6 } },
        SmallQuantizeCase { "OnsetAtZeroStaysAndIsCutShort", 7, 7, { 0, 5 }, 4, 100.0f, { 1, 2, 3, 4, 6, 7, 0 } },
        SmallQuantizeCase { "SameGridPointKeepsLaterOnset", 7, 7, { 3, 5 }, 4, 100.0f, { 1, 2, 3, 0, 6, 7, 0 } },
        SmallQuantizeCase { "FirstOnsetWinsOverAudioBeforeIt", 7, 7, { 1 }, 4, 100.0f, { 2, 3, 4, 5, 6, 7, 0 } },
        SmallQuantizeCase { "SamplesPastTheLengthUnchanged", 10, 7, { 3 }, 4, 100.0f, { 1, 2, 3, 0, 4, 5, 6, 8, 9, 10 } },
        SmallQuantizeCase { "OneSampleFadeFromEightSamples", 8, 8, { 3 }, 4, 100.0f, { 1, 2, 3, 0, 0, 5, 6, 7 } },
        SmallQuantizeCase { "ShortMovedSliceGetsOverlappingFades", 32, 32, { 9, 12 }, 4, 100.0f,
                            { 1, 2, 3, 4, 5, 6, 7, 8, 0, 22.0f / 9.0f, 24.0f / 9.0f, 0, 13, 14, 15, 16, 17, 18, 19,
                              20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32 } }),
    [] (const auto& caseInfo) { return caseInfo.param.name; });

struct FadeLengthCase
{
    int length;
    // 4096 / 8 = 512 is held to 256, while 800 / 8 = 100 stays below the cap.
    int expectedFade;
};

void PrintTo (const FadeLengthCase& c, std::ostream* os)
{
    *os << c.length << " samples";
}

class AudioQuantizerFades : public ::testing::TestWithParam<FadeLengthCase>
{
};

// One slice 15 samples after the second grid point moves onto it; the audio around stays.
TEST_P (AudioQuantizerFades, MovedSliceIsFadedAtBothEnds)
{
    const auto length = GetParam().length;
    const auto fade = GetParam().expectedFade;
    const auto grid = length / 4;
    // 15 samples are less than half a grid step (512 or 100), so the onset goes back to this grid
    // point and not on to the next.
    const auto onset = grid + 15;
    // The second onset already lies on the grid and ends the slice, which is 15 samples short of a
    // step: 1009 or 185.
    const auto sliceLength = 2 * grid - onset;

    const auto original = numberedBuffer (length);
    auto buffer = original;
    AudioQuantizer::quantize (buffer, { onset, 2 * grid }, grid, 100.0f, length);

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < grid; ++i)
            ASSERT_EQ (buffer.getSample (channel, i), original.getSample (channel, i)) << i;

        for (int k = 0; k < sliceLength; ++k)
        {
            // The ramps add their step up sample by sample; allow for that in the gain.
            const auto source = original.getSample (channel, onset + k);
            ASSERT_NEAR (buffer.getSample (channel, grid + k), source * fadeGain (k, sliceLength, fade), 1.0e-4f * source) << k;
        }

        // Moving the slice forward in time leaves 15 samples behind it, which must be cleared and
        // not keep old audio.
        for (int i = grid + sliceLength; i < 2 * grid; ++i)
            ASSERT_EQ (buffer.getSample (channel, i), 0.0f) << i;

        for (int i = 2 * grid; i < length; ++i)
            ASSERT_EQ (buffer.getSample (channel, i), original.getSample (channel, i)) << i;
    }
}

// At most 256 samples, and at most an eighth of the length.
INSTANTIATE_TEST_SUITE_P (AudioQuantizer, AudioQuantizerFades,
                          ::testing::Values (FadeLengthCase { 4096, 256 }, FadeLengthCase { 800, 100 }));

struct UnchangedCase
{
    std::string name;
    std::vector<int> onsets;
    int grid;
    float strength;
    // Onsets at or past this are ignored: 40 with a length of 32 moves nothing, though the buffer
    // holds 64 samples.
    int lengthSamples;
};

void PrintTo (const UnchangedCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioQuantizerUnchanged : public ::testing::TestWithParam<UnchangedCase>
{
};

// The comparison is exact, so a fade applied to a slice that did not move would show up as well.
TEST_P (AudioQuantizerUnchanged, LeavesTheBufferAlone)
{
    const auto& c = GetParam();
    const auto original = numberedBuffer (64);
    auto buffer = original;

    AudioQuantizer::quantize (buffer, c.onsets, c.grid, c.strength, c.lengthSamples);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (channel, i), original.getSample (channel, i)) << channel << ", " << i;
}

INSTANTIATE_TEST_SUITE_P (
    AudioQuantizer, AudioQuantizerUnchanged,
    ::testing::Values (
        UnchangedCase { "StrengthBelowATenthOfAPercent", { 10 }, 16, 0.05f, 64 },
        UnchangedCase { "NegativeStrength", { 10 }, 16, -50.0f, 64 },
        UnchangedCase { "NaNStrength", { 10 }, 16, std::numeric_limits<float>::quiet_NaN(), 64 },
        UnchangedCase { "ZeroGrid", { 10 }, 0, 100.0f, 64 },
        UnchangedCase { "NegativeGrid", { 10 }, -16, 100.0f, 64 },
        UnchangedCase { "NoOnsets", {}, 16, 100.0f, 64 },
        UnchangedCase { "OnsetsOutsideTheLength", { -1, 64, 100 }, 16, 100.0f, 64 },
        UnchangedCase { "OnsetPastShorterLoopLength", { 40 }, 16, 100.0f, 32 },
        UnchangedCase { "ZeroLength", { 10 }, 16, 100.0f, 0 },
        UnchangedCase { "OnsetsAlreadyOnTheGrid", { 0, 16, 32 }, 16, 100.0f, 64 }),
    [] (const auto& caseInfo) { return caseInfo.param.name; });

// The onset lies inside the claimed length of 10, so only the buffer's own size can stop the work
// here.
TEST (AudioQuantizer, EmptyBuffersAreLeftAlone)
{
    juce::AudioBuffer<float> noChannels;
    AudioQuantizer::quantize (noChannels, { 1 }, 4, 100.0f, 10);
    EXPECT_EQ (noChannels.getNumChannels(), 0);

    juce::AudioBuffer<float> noSamples (2, 0);
    AudioQuantizer::quantize (noSamples, { 1 }, 4, 100.0f, 10);
    EXPECT_EQ (noSamples.getNumSamples(), 0);
}
} // namespace AudioQuantizerTests
