#include "helpers/ClockedSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// Every transition snapped to a bar, through processBlock with a host play head, with the bar at
// the first, the second, the middle and the last sample of its block. The left input is a sine
// (what a listener hears as a click), the right one a constant, so the right output is the gain
// the loop is played at: a fade-out ends at the bar's sample and a fade-in starts there, each one
// fade length long, wherever the bar falls in the block, and a seam fades out and in once.
namespace BarTransitionFadeTest
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;
    // A bar of whole blocks, so every bar falls at the same offset in its block.
    constexpr std::int64_t bar = 96 * blockSize;
    constexpr double bpm = 60.0 * rate * 4.0 / (double) bar;
    constexpr float level = 0.25f;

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
        // The loop's gain, in layers, before and after the transition.
        float layersBefore, layersAfter;
    };

    // A take of two bars, mute and unmute, stop and play, a change to an empty loop and back, an
    // overdub of one pass; presses half a bar ahead of their bars.
    const std::vector<Transition> transitions {
        { "first pass", 3, 0.0f, 1.0f },        { "seam", 5, 1.0f, 1.0f },     { "mute", 6, 1.0f, 0.0f },
        { "unmute", 8, 0.0f, 1.0f },            { "stop", 10, 1.0f, 0.0f },    { "play", 11, 0.0f, 1.0f },
        { "loop change", 14, 1.0f, 0.0f },      { "loop change back", 16, 0.0f, 1.0f },
        { "overdub end", 20, 1.0f, 2.0f },      { "seam of two layers", 22, 2.0f, 2.0f },
    };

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

class BarTransitionFades : public ::testing::TestWithParam<int>
{
};

TEST_P (BarTransitionFades, FadeOutEndsAndFadeInStartsAtTheBarsSample)
{
    const auto offset = GetParam();
    ClockedSession session (rate, blockSize, bpm, 4, true);
    ASSERT_TRUE (session.waitForSpareLayers());
    session.input = inputAt;
    session.keepOutput = true;
    session.setChoice ("snap", (int) SnapMode::measure);
    // Blocks start `offset` samples before each bar.
    const auto first = (std::int64_t) ((blockSize - offset) % blockSize);
    session.now = first;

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
    session.runUntil (23 * bar);

    const auto fade = (std::int64_t) session.processor.context->fadeLength.load();
    const auto n = (std::int64_t) blockSize;
    ASSERT_EQ (fade, 441);
    const auto gain = [&] (std::int64_t t) { return session.secondOutput[(size_t) (t - first)] / level; };

    for (const auto& transition : transitions)
    {
        const auto at = transition.atBar * bar;
        // A fade-out can end at the bar only where the bar lies a fade length into its block: the
        // block before knows nothing of the change yet.
        const auto fadesOutToSilence = transition.layersAfter == 0.0f;
        const auto checksGain = ! (fadesOutToSilence && offset < fade);
        const auto expected = [&] (std::int64_t t) {
            const auto out = juce::jlimit (0.0f, 1.0f, (float) (at - t) / (float) fade);
            const auto in = juce::jlimit (0.0f, 1.0f, (float) (t - at) / (float) fade);
            return transition.layersBefore * out + transition.layersAfter * in;
        };

        auto worst = 0.0f;
        auto worstAt = at;

        for (auto t = at - fade - 2 * n; t < at + fade + 2 * n; ++t)
        {
            if (const auto error = std::abs (gain (t) - expected (t)); error > worst)
            {
                worst = error;
                worstAt = t;
            }
        }

        if (checksGain)
            EXPECT_LE (worst, 0.02f) << transition.name << ": gain " << gain (worstAt) << " where " << expected (worstAt)
                                     << " was due, " << worstAt - at << " samples from the bar";

        const auto material = juce::jmax (largestStep (session.output, at - first - fade - 4 * n, at - first - fade - 2 * n),
                                          largestStep (session.output, at - first + fade + 2 * n, at - first + fade + 4 * n));
        const auto step = largestStep (session.output, at - first - fade - 2 * n, at - first + fade + 2 * n);
        EXPECT_LE (step, material * 1.5f) << transition.name;
    }
}

INSTANTIATE_TEST_SUITE_P (BarOffsetsInTheBlock, BarTransitionFades, ::testing::Values (0, 1, blockSize / 2, blockSize - 1));
