#include "engine/HostGridAnchor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

// The grid a host's blocks give: kept through the rounding of a host that counts in ticks,
// taken from a host that counts exactly even where it lies less than a tick from the sample
// grid, and moved by a jump beyond a tick.
namespace HostGridAnchorTest
{
    constexpr double samplesPerMinute = 60.0 * 48000.0;
    constexpr double tempo = 123.0;

    double quartersAt (std::int64_t time, double offset) { return (double) time * tempo / samplesPerMinute + offset; }

    double roundedDown (double quarters, int ticks) { return std::floor (quarters * ticks) / ticks; }
    double roundedToNearest (double quarters, int ticks) { return std::round (quarters * ticks) / ticks; }

    // Follows `blocks` blocks of random sizes from sample `start` of a host whose quarter notes
    // lie `offset` from its samples, as `report` gives them; the grid after the last.
    template <typename Report>
    double followed (HostGridAnchor& anchor, std::int64_t& time, int blocks, double offset, Report&& report, double& worst)
    {
        std::mt19937 random (7);
        std::uniform_int_distribution<int> sizes (1, 2048);
        auto result = 0.0;

        for (int block = 0; block < blocks; ++block)
        {
            result = anchor.follow (report (quartersAt (time, offset)), time, tempo, samplesPerMinute);
            worst = std::max (worst, std::abs (result - offset));
            time += sizes (random);
        }

        return result;
    }
}

using namespace HostGridAnchorTest;

TEST (HostGridAnchor, KeepsTheGridThroughTicksAndTakesItFromAnExactHost)
{
    struct Case
    {
        const char* host;
        double offset;
        double (*report) (double);
        // How far from the host's grid the blocks after the first few may lie, in quarter notes.
        double allowed;
    };

    const auto exact = [] (double q) { return q; };
    const auto down960 = [] (double q) { return roundedDown (q, 960); };
    const auto nearest1920 = [] (double q) { return roundedToNearest (q, 1920); };
    // A sample in quarter notes.
    const auto sample = tempo / samplesPerMinute;

    const Case cases[] {
        { "ticks of 960, rounded down", 0.0, +down960, 1.0e-12 },
        { "ticks of 1920, to the nearest", 0.0, +nearest1920, 1.0e-12 },
        { "exact, a third of a tick off the samples", 1.0 / 2880.0, +exact, 1.0e-12 },
        { "exact, bars a quarter and a bit later", 1.2345, +exact, 1.0e-12 },
        { "ticks of 960 from bars elsewhere: a tick at most", 1.2345, +down960, 1.0 / 960.0 },
    };

    for (const auto& c : cases)
    {
        HostGridAnchor anchor;
        std::int64_t time = 1000;
        auto settling = 0.0;
        followed (anchor, time, 20, c.offset, c.report, settling);
        auto worst = 0.0;
        followed (anchor, time, 3000, c.offset, c.report, worst);
        EXPECT_LE (worst, c.allowed + 1.0e-12) << c.host << ": " << worst / sample << " samples";
    }
}

TEST (HostGridAnchor, FollowsAJumpBeyondATickAndCarriesTheGridAcrossATempoChange)
{
    HostGridAnchor anchor;
    const auto report = [] (double q) { return roundedDown (q, 960); };
    std::int64_t time = 0;
    auto worst = 0.0;
    followed (anchor, time, 100, 0.0, report, worst);

    // The host's musical position moves by five ticks against its samples.
    const auto moved = 5.0 / 960.0;
    const auto offset = anchor.follow (report (quartersAt (time, moved)), time, tempo, samplesPerMinute);
    EXPECT_NEAR (offset, moved, 1.0 / 960.0);

    // From the block where the tempo changes on, the bars stay where they were.
    const auto quartersAtChange = quartersAt (time, offset);
    const auto newTempo = 97.0;
    const auto later = time + 100000;
    const auto exactLater = quartersAtChange + (double) (later - time) * newTempo / samplesPerMinute;
    anchor.follow (report (quartersAtChange), time, newTempo, samplesPerMinute);
    const auto offsetLater = anchor.follow (report (exactLater), later, newTempo, samplesPerMinute);
    EXPECT_NEAR ((double) later * newTempo / samplesPerMinute + offsetLater, exactLater, 1.0e-9);
}
