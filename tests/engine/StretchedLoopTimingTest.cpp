#include "helpers/ClockedSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>

// A one-beat loop played at five times and at a fifth of the tempo it was recorded at keeps to
// the clock's beats for a hundred passes: each block reads the loop samples its share of the
// beat holds, through the stretcher, and the fraction of a sample it cannot read is all it
// carries on.
namespace StretchedLoopTimingTest
{
    constexpr double timingRate = 8000.0;
    constexpr int timingBlock = 512;

    struct StretchCase
    {
        double recordedBpm;
        double playedBpm;
    };

    std::ostream& operator<< (std::ostream& out, const StretchCase& c)
    {
        return out << "recorded at " << c.recordedBpm << " bpm, played at " << c.playedBpm << " bpm";
    }

    float noiseAt (std::int64_t t, int channel)
    {
        auto x = (std::uint64_t) (t * 2 + channel) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        return (float) ((double) (x & 0xFFFF) / (double) 0xFFFF - 0.5) * 0.5f;
    }

    class StretchedLoopTiming : public ::testing::TestWithParam<StretchCase>
    {
    protected:
        StretchedLoopTiming() : session (timingRate, timingBlock, GetParam().recordedBpm, 4, true) {}

        void SetUp() override
        {
            session.input = noiseAt;
            session.setChoice ("snap", (int) SnapMode::beat);
            ASSERT_TRUE (session.waitForSpareLayers());
        }

        // Half a beat before the beat a press aims at.
        std::int64_t before (int beat) const
        {
            return (std::int64_t) std::llround (session.timeline.sampleOfQuarter (beat - 0.5));
        }

        // How far the loop's read position lies from where the clock's beats put it; the loop
        // began on a beat, so its phase is the clock's within the beat.
        double phaseError (const Track& track) const
        {
            const auto loopSamplesPerBeat = 60.0 * timingRate / GetParam().recordedBpm;
            const auto expected = std::fmod (session.timeline.quartersAt (session.now), 1.0) * loopSamplesPerBeat;
            const auto position = (double) *track.playhead + (track.stretching ? track.stretchReadCarry : 0.0);
            const auto error = std::abs (position - expected);
            return juce::jmin (error, loopSamplesPerBeat - error);
        }

        ClockedSession session;
    };
}

using namespace StretchedLoopTimingTest;

TEST_P (StretchedLoopTiming, AOneBeatLoopKeepsToTheBeatsForAHundredPasses)
{
    const auto& c = GetParam();
    auto& s = session;
    auto& track = *s.processor.activeTrack;
    const auto loopSamples = (int) std::lround (60.0 * timingRate / c.recordedBpm);

    s.at (before (2), [&] { s.setFlag ("record", true); });
    s.at (before (3), [&] { s.setFlag ("record", false); });
    s.runUntil (before (4));
    ASSERT_EQ (*track.loopLength, loopSamples);
    ASSERT_TRUE (track.isPlaying.load());

    s.timeline.changeTempoAt (s.now, c.playedBpm);
    int passes = 0;
    double worst = 0.0;
    double largestCarry = 0.0;

    while (passes < 100)
    {
        const auto headBefore = *track.playhead;
        s.runBlock();

        if (*track.playhead < headBefore)
            ++passes;

        worst = juce::jmax (worst, phaseError (track));
        largestCarry = juce::jmax (largestCarry, std::abs (track.stretchReadCarry));
        ASSERT_LT ((double) s.now, 400.0 * loopSamples * c.recordedBpm / c.playedBpm) << "the loop stopped going round";
    }

    EXPECT_TRUE (track.stretching) << "the loop never went through the stretcher";
    EXPECT_EQ (*track.loopLength, loopSamples);
    EXPECT_LT (largestCarry, 1.0) << "the read carry piled up";
    EXPECT_LE (worst, 1.0 + 1.0e-6) << "loop samples off the beat";
}

INSTANTIATE_TEST_SUITE_P (TimeRatioTable, StretchedLoopTiming,
                          ::testing::Values (StretchCase { 40.0, 200.0 }, StretchCase { 200.0, 40.0 }));
