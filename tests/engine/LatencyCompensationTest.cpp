#include "helpers/ClockedSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

// A performer plays a click on every beat they hear; it reaches the input a round trip later.
// With the compensation set to the round trip the loop plays the clicks back on the beats; a
// smaller compensation leaves them late by the difference, a negative one later still.
namespace LatencyCompensationTest
{
    constexpr double rate = 8000.0;
    constexpr int blockSize = 256;
    // 120 bpm at 8000 Hz.
    constexpr std::int64_t beat = 4000, bar = 4 * beat;

    struct LatencyCase
    {
        int roundTrip;
        int compensation;
    };

    // A short burst that starts at full level, so its first sample marks it.
    float burstAt (std::int64_t sinceStart)
    {
        return sinceStart >= 0 && sinceStart < 24 ? 0.8f * std::exp (-0.15f * (float) sinceStart) : 0.0f;
    }

    // The first sample of every burst in the output.
    std::vector<std::int64_t> burstStarts (const std::vector<float>& output, std::int64_t from, std::int64_t to)
    {
        std::vector<std::int64_t> starts;
        std::int64_t quietSince = from;

        for (auto t = from; t < to && t < (std::int64_t) output.size(); ++t)
        {
            const auto level = std::abs (output[(size_t) t]);

            if (level > 0.1f && t - quietSince > 100)
                starts.push_back (t);

            if (level > 0.01f)
                quietSince = t;
        }

        return starts;
    }
}

using namespace LatencyCompensationTest;

class LatencyCompensation : public ::testing::TestWithParam<LatencyCase>
{
};

TEST_P (LatencyCompensation, ALoopOfClicksPlayedOnTheBeatComesBackShiftedByRoundTripLessCompensation)
{
    const auto c = GetParam();
    ClockedSession s (rate, blockSize, 120.0, 4, true);
    s.processor.context->latencySamples = c.compensation;
    s.setChoice ("snap", (int) SnapMode::measure);
    ASSERT_TRUE (s.waitForSpareLayers());

    // Clicks on the beats of bar 1, heard back a round trip late; nothing after the take.
    s.input = [c] (std::int64_t t, int) {
        const auto played = t - c.roundTrip;
        return played >= bar && played < 2 * bar ? burstAt (played % beat) : 0.0f;
    };
    s.keepOutput = true;
    s.at (bar - beat / 2, [&] { s.setFlag ("record", true); });
    s.at (2 * bar - beat / 2, [&] { s.setFlag ("record", false); });
    s.runUntil (5 * bar);

    ASSERT_EQ (*s.processor.activeTrack->loopLength, bar);

    const auto starts = burstStarts (s.output, 3 * bar - beat / 2, 5 * bar - beat / 2);
    ASSERT_EQ (starts.size(), 8u);

    for (size_t i = 0; i < starts.size(); ++i)
    {
        const auto expected = 3 * bar + (std::int64_t) i * beat + c.roundTrip - c.compensation;
        EXPECT_NEAR ((double) starts[i], (double) expected, 1.0) << "click " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (RoundTrips, LatencyCompensation,
                          ::testing::Values (LatencyCase { 512, 512 }, LatencyCase { 512, 0 }, LatencyCase { 300, -200 },
                                             LatencyCase { 700, 333 }));
