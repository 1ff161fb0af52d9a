#include "helpers/ClockedSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>

// At tempos whose bar is not a whole number of samples, a one-bar loop is as long as the
// distance between its two rounded bars, and over 150 passes (a first take, an overdub, Stop and
// Play, a change to another loop and back) its playhead never lies more than a sample from where
// the clock's bars put it: the fraction a pass gains is pulled back before it adds up.
namespace FractionalTempoTimingTest
{
    constexpr double timingRate = 8000.0;

    struct TimingCase
    {
        double bpm;
        int numerator;
        int blockSize;
        bool withHost = true;
        // A tempo the host changes to for a while (0: none).
        double changedBpm = 0.0;
        // A host that rounds its quarter-note position to ticks (0: exact), down or to the nearest.
        int ticksPerQuarter = 0;
        bool roundsToNearestTick = false;
    };

    std::ostream& operator<< (std::ostream& out, const TimingCase& c)
    {
        out << c.bpm << " bpm " << c.numerator << "/4, blocks of " << c.blockSize << (c.withHost ? ", host" : ", internal clock");
        if (c.changedBpm > 0.0)
            out << ", " << c.changedBpm << " bpm for a while";

        if (c.ticksPerQuarter > 0)
            out << ", ppq rounded " << (c.roundsToNearestTick ? "to the nearest of " : "down to ") << c.ticksPerQuarter << " ticks";

        return out;
    }

    float noiseAt (std::int64_t t, int channel)
    {
        auto x = (std::uint64_t) (t * 2 + channel) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        return (float) ((double) (x & 0xFFFFFF) / (double) 0xFFFFFF - 0.5) * 0.5f;
    }

    class FractionalTempoTiming : public ::testing::TestWithParam<TimingCase>
    {
    protected:
        FractionalTempoTiming() : session (timingRate, GetParam().blockSize, GetParam().bpm, GetParam().numerator, GetParam().withHost) {}

        void SetUp() override
        {
            session.input = noiseAt;
            session.timeline.ticksPerQuarter = GetParam().ticksPerQuarter;
            session.timeline.roundsToNearestTick = GetParam().roundsToNearestTick;
            session.setChoice ("snap", (int) SnapMode::measure);
            ASSERT_TRUE (session.waitForSpareLayers());
        }

        // A press comes half a beat before the bar it aims at.
        std::int64_t before (int bar) const
        {
            return (std::int64_t) std::llround (session.timeline.sampleOfBar (bar) - 30.0 * timingRate / GetParam().bpm);
        }

        std::int64_t roundedBar (int bar) const { return (std::int64_t) std::llround (session.timeline.sampleOfBar (bar)); }

        // How far the playhead lies from the loop position the clock's bars give at sample t.
        double phaseError (std::int64_t t) const
        {
            const auto& timeline = session.timeline;
            const auto samplesPerQuarter = 60.0 * timingRate / GetParam().bpm;
            const auto exactLength = timeline.barQuarters() * samplesPerQuarter;
            const auto expected = std::fmod (timeline.quartersAt (t), timeline.barQuarters()) * samplesPerQuarter;
            // A stretched loop may stand between two samples: the part of one not read yet.
            const auto& track = *session.processor.activeTrack;
            const auto position = (double) *track.playhead + (track.stretching ? track.stretchReadCarry : 0.0);
            const auto error = std::abs (position - expected);
            return juce::jmin (error, exactLength - error);
        }

        ClockedSession session;
    };
}

using namespace FractionalTempoTimingTest;

TEST_P (FractionalTempoTiming, EveryLoopStaysWithinASampleOfTheBarsForAHundredAndFiftyPasses)
{
    const auto& c = GetParam();
    auto& s = session;
    auto& track = *s.processor.activeTrack;

    // A host changes its tempo from one block to the next; the loops follow by stretching.
    if (c.changedBpm > 0.0)
    {
        const auto blockStartNear = [&] (int bar) { return roundedBar (bar) / c.blockSize * c.blockSize; };
        s.timeline.changeTempoAt (blockStartNear (5), c.changedBpm);
        s.timeline.changeTempoAt (blockStartNear (15), c.bpm);
    }

    s.at (before (1), [&] { s.setFlag ("record", true); });
    s.at (before (2), [&] { s.setFlag ("record", false); });
    s.at (before (20), [&] { s.setFlag ("record", true); });
    s.at (before (21), [&] { s.setFlag ("record", false); });
    s.at (before (40), [&] { s.setFlag ("stop", true); });
    s.at (before (42), [&] { s.setFlag ("play", true); });
    s.at (before (58), [&] { s.toggle ("newLoop"); });
    s.at (before (60), [&] { s.toggle ("nextLoop"); });
    s.at (before (62), [&] { s.setFlag ("record", true); });
    s.at (before (63), [&] { s.setFlag ("record", false); });
    s.at (before (80), [&] { s.toggle ("previousLoop"); });

    const auto end = roundedBar (175);
    double worst = 0.0;
    std::int64_t worstAt = -1;

    while (s.now < end)
    {
        s.runBlock();

        if (! track.isPlaying || *track.loopLength <= 0)
            continue;

        if (const auto error = phaseError (s.now); error > worst)
        {
            worst = error;
            worstAt = s.now;
        }
    }

    EXPECT_EQ (track.loops[0]->length, roundedBar (2) - roundedBar (1));
    ASSERT_GE (track.loops.size(), 2);
    EXPECT_EQ (track.loops[1]->length, roundedBar (63) - roundedBar (62));
    EXPECT_EQ (track.currentLoop, track.loops[0]);
    EXPECT_EQ (track.layers->size(), 2u) << "the overdub is a layer of its own";
    EXPECT_LE (worst, 1.0 + 1.0e-6) << "at sample " << worstAt << " (bar " << s.timeline.quartersAt (worstAt) / s.timeline.barQuarters()
                                    << " of 175)";
}

INSTANTIATE_TEST_SUITE_P (TempoBlockSizeTable, FractionalTempoTiming,
                          ::testing::Values (TimingCase { 123.0, 4, 512 }, TimingCase { 97.0, 3, 441 }, TimingCase { 133.7, 4, 500 },
                                             TimingCase { 87.0, 4, 256 }, TimingCase { 71.3, 4, 500 },
                                             TimingCase { 133.7, 4, 512, false }, TimingCase { 123.0, 4, 512, true, 97.0 },
                                             TimingCase { 123.0, 4, 512, true, 97.0, 960, false },
                                             TimingCase { 97.0, 3, 441, true, 133.7, 1920, true },
                                             TimingCase { 133.7, 4, 500, true, 0.0, 960, true }));
