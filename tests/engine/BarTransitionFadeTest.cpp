#include "helpers/ClockedSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// Every transition snapped to a bar, through processBlock with a host play head, with the bar at
// a chosen sample of its block and the blocks around it of lengths that change from call to
// call (down to a single sample, so a fade spans many blocks). The left input is a sine (what a
// listener hears as a click), the right one a constant, so the right output is the gain the
// loops are played at: a fade-out ends at the bar's sample and a fade-in starts there, each one
// fade length long, and a seam fades out and in once.
namespace BarTransitionFadeTest
{
    constexpr double rate = 44100.0;
    constexpr int largestBlock = 2048;
    constexpr std::int64_t bar = 96 * 512;
    constexpr double bpm = 60.0 * rate * 4.0 / (double) bar;
    constexpr float level = 0.25f;
    constexpr std::int64_t fade = 441;

    float inputAt (std::int64_t t, int channel)
    {
        if (channel == 1)
            return level;

        return 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 190.0 * (double) t / rate + 0.37);
    }

    struct Transition
    {
        std::string name;
        int atBar;
        // The gain, in layers, of what plays on through the bar, of what fades out ending at it
        // and of what fades in from it.
        float steady, fadingOut, fadingIn;
    };

    // A take of two bars, mute and unmute, stop and play, a change to an empty loop and back, an
    // overdub of one pass; then a second track's take of two bars, whose solo silences the first
    // track, and both tracks stopped and started together; presses half a bar ahead of their
    // bars. The first track's loop starts on odd bars up to the loop change, on even ones after
    // it; the second track's on odd ones.
    const std::vector<Transition> transitions {
        { "first pass", 3, 0.0f, 0.0f, 1.0f },
        { "seam", 5, 0.0f, 1.0f, 1.0f },
        { "mute", 6, 0.0f, 1.0f, 0.0f },
        { "unmute", 8, 0.0f, 0.0f, 1.0f },
        { "stop", 10, 0.0f, 1.0f, 0.0f },
        { "play", 11, 0.0f, 0.0f, 1.0f },
        { "loop change", 14, 0.0f, 1.0f, 0.0f },
        { "loop change back", 16, 0.0f, 0.0f, 1.0f },
        { "overdub end", 20, 0.0f, 1.0f, 2.0f },
        { "seam of two layers", 22, 0.0f, 2.0f, 2.0f },
        { "second track's first pass", 27, 2.0f, 0.0f, 1.0f },
        { "solo at the second track's seam", 29, 0.0f, 3.0f, 1.0f },
        { "solo off at the second track's seam", 31, 0.0f, 1.0f, 3.0f },
        { "stop all at the second track's seam", 33, 0.0f, 3.0f, 0.0f },
        { "start all", 35, 0.0f, 0.0f, 3.0f },
    };

    // The bar's sample in the block that holds it, that block's length, and the lengths of the
    // other blocks in turn.
    struct Blocks
    {
        std::int64_t barOffset;
        int withBar;
        std::vector<int> others;
    };

    std::ostream& operator<< (std::ostream& stream, const Blocks& blocks)
    {
        return stream << "bar at " << blocks.barOffset << " of a block of " << blocks.withBar << ", " << blocks.others.size()
                      << " other lengths";
    }

    const std::vector<int> steady512 { 512 };
    const std::vector<int> changing { 1, 300, 2048, 64, 7, 1500, 129, 512, 33 };

    // Blocks of the given lengths, cut where needed so that a block begins `barOffset` samples
    // before every bar.
    std::function<int (std::int64_t)> scheduleOf (const Blocks& blocks)
    {
        return [blocks, turn = size_t { 0 }] (std::int64_t now) mutable {
            const auto nextStart = [&blocks] (std::int64_t t) {
                return ((t + blocks.barOffset) / bar + 1) * bar - blocks.barOffset;
            };

            if ((now + blocks.barOffset) % bar == 0)
                return blocks.withBar;

            const auto length = blocks.others[turn++ % blocks.others.size()];
            return (int) juce::jmin ((std::int64_t) length, nextStart (now) - now);
        };
    }

    void pressAt (ClockedSession& session, int atBar, const char* id)
    {
        session.at (atBar * bar - bar / 2, [&session, id] { session.toggle (id); });
    }

    float largestStep (const std::vector<float>& out, std::int64_t from, std::int64_t to)
    {
        float largest = 0.0f;

        for (auto t = juce::jmax ((std::int64_t) 1, from); t < to && t < (std::int64_t) out.size(); ++t)
            largest = juce::jmax (largest, std::abs (out[(size_t) t] - out[(size_t) t - 1]));

        return largest;
    }
}

using namespace BarTransitionFadeTest;

class BarTransitionFades : public ::testing::TestWithParam<Blocks>
{
};

TEST_P (BarTransitionFades, FadeOutEndsAndFadeInStartsAtTheBarsSample)
{
    const auto& blocks = GetParam();
    ClockedSession session (rate, largestBlock, bpm, 4, true);
    ASSERT_TRUE (session.waitForSpareLayers());
    session.input = inputAt;
    session.keepOutput = true;
    session.blockLength = scheduleOf (blocks);
    session.setChoice ("snap", (int) SnapMode::measure);

    pressAt (session, 1, "record");
    pressAt (session, 3, "record");
    pressAt (session, 6, "mute");
    pressAt (session, 8, "mute");
    pressAt (session, 10, "stop");
    pressAt (session, 11, "play");
    session.at (12 * bar, [&session] { session.toggle ("newLoop"); });
    pressAt (session, 14, "nextLoop");
    pressAt (session, 16, "previousLoop");
    pressAt (session, 18, "record");
    pressAt (session, 20, "record");
    session.at (23 * bar, [&session] {
        session.toggle ("newTrack");
        session.processor.changeTrack (1);
        auto* second = session.processor.activeTrack;
        second->inputGain = 1.0f;
        second->outputGain = 1.0f;
        ASSERT_TRUE (session.waitForSpareLayers());
    });
    pressAt (session, 25, "record");
    pressAt (session, 27, "record");
    pressAt (session, 29, "solo");
    pressAt (session, 31, "solo");
    pressAt (session, 33, "stopAll");
    pressAt (session, 35, "startAll");
    session.runUntil (37 * bar);

    ASSERT_EQ (session.processor.context->fadeLength.load(), (int) fade);
    ASSERT_EQ (session.processor.tracks.size(), 2);
    const auto gain = [&] (std::int64_t t) { return session.secondOutput[(size_t) t] / level; };
    // Far enough from the bar for any of the blocks.
    const auto around = fade + 2 * largestBlock;

    for (const auto& transition : transitions)
    {
        const auto at = transition.atBar * bar;
        const auto expected = [&] (std::int64_t t) {
            const auto out = juce::jlimit (0.0f, 1.0f, (float) (at - t) / (float) fade);
            const auto in = juce::jlimit (0.0f, 1.0f, (float) (t - at) / (float) fade);
            return transition.steady + transition.fadingOut * out + transition.fadingIn * in;
        };

        auto worst = 0.0f;
        auto worstAt = at;

        for (auto t = at - around; t < at + around; ++t)
        {
            if (const auto error = std::abs (gain (t) - expected (t)); error > worst)
            {
                worst = error;
                worstAt = t;
            }
        }

        EXPECT_LE (worst, 0.02f) << transition.name << ": gain " << gain (worstAt) << " where " << expected (worstAt)
                                 << " was due, " << worstAt - at << " samples from the bar";

        const auto material = juce::jmax (largestStep (session.output, at - 2 * around, at - around),
                                          largestStep (session.output, at + around, at + 2 * around));
        const auto step = largestStep (session.output, at - around, at + around);
        EXPECT_LE (step, material * 1.5f) << transition.name;
    }
}

INSTANTIATE_TEST_SUITE_P (BarOffsetsInTheBlock, BarTransitionFades,
                          ::testing::Values (Blocks { 0, 512, steady512 }, Blocks { 1, 512, steady512 }, Blocks { 256, 512, steady512 },
                                             Blocks { fade - 1, 512, steady512 }, Blocks { fade, 512, steady512 },
                                             Blocks { 511, 512, steady512 }, Blocks { 0, 1, changing }, Blocks { 1, 2048, changing },
                                             Blocks { fade - 1, fade, changing }, Blocks { fade, 700, changing },
                                             Blocks { 1023, 1024, changing }, Blocks { 2047, 2048, changing }));

// A mute taken back while its fade-out ahead of the bar is under way: the loop fades back in
// from where the fade-out got to, and plays on unmuted.
class TakenBackMuteFades : public ::testing::TestWithParam<int>
{
};

TEST_P (TakenBackMuteFades, FadeBackInFromWhereTheFadeOutGotTo)
{
    const auto barOffset = (std::int64_t) GetParam();
    ClockedSession session (rate, largestBlock, bpm, 4, true);
    ASSERT_TRUE (session.waitForSpareLayers());
    session.input = inputAt;
    session.keepOutput = true;
    session.blockLength = scheduleOf ({ barOffset, 512, steady512 });
    session.setChoice ("snap", (int) SnapMode::measure);

    pressAt (session, 1, "record");
    pressAt (session, 3, "record");
    pressAt (session, 6, "mute");
    // Before the block that holds the bar: the fade-out began in the block before.
    session.at (6 * bar - barOffset, [&session] { session.toggle ("mute"); });
    session.runUntil (8 * bar);

    ASSERT_FALSE (session.processor.activeTrack->isMuted.load());
    const auto at = 6 * bar;
    const auto gain = [&] (std::int64_t t) { return session.secondOutput[(size_t) t] / level; };
    const auto lowest = [&] {
        auto low = 1.0f;

        for (auto t = at - 2 * fade; t < at + 2 * fade; ++t)
            low = juce::jmin (low, gain (t));

        return low;
    }();
    // Down by as much as the fade-out had come, no further.
    EXPECT_NEAR (lowest, (float) barOffset / (float) fade, 0.01f);

    for (auto t = at + fade; t < at + 4 * fade; ++t)
        ASSERT_NEAR (gain (t), 1.0f, 1.0e-4f) << t - at << " samples after the bar";

    const auto around = fade + 2 * largestBlock;
    const auto material = largestStep (session.output, at - 2 * around, at - around);
    EXPECT_LE (largestStep (session.output, at - around, at + around), material * 1.5f);
}

INSTANTIATE_TEST_SUITE_P (BarOffsetsInTheBlock, TakenBackMuteFades, ::testing::Values (0, 100, 300));
