#include "helpers/ClockedSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Every transport change, pressed through a mapped MIDI note at its own sample of a block (the
// first, the second, the middle, four before the end, the last), fades over the whole fade
// length: near it the output never steps from one sample to the next further than the material
// (a sine whose zero crossings are nowhere near the presses) does anywhere around it. The loop's
// seam, and the ends of every take heard in the passes after it, are checked the same way.
namespace TransitionClickTest
{
    constexpr double rate = 8000.0;
    constexpr int blockSize = 256;

    // Mapped notes and the actions they stand for.
    struct Mapped
    {
        int note;
        std::uint16_t action;
    };

    constexpr Mapped recordNote { 60, 0 }, playNote { 61, 1 }, stopNote { 62, 2 }, muteNote { 63, 3 }, soloNote { 64, 4 },
        reverseNote { 65, 6 }, nextLoopNote { 66, 12 }, previousLoopNote { 67, 13 }, undoNote { 68, 29 }, redoNote { 69, 30 };

    float sineAt (std::int64_t t, int)
    {
        return 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 190.0 * (double) t / rate + 0.37);
    }

    struct Check
    {
        std::string name;
        std::int64_t at;
    };

    // The scenario, every press at `offset` in its block; what to check where.
    class Scenario
    {
    public:
        Scenario (ClockedSession& s, int o) : session (s), offset (o)
        {
            for (const auto& mapped : { recordNote, playNote, stopNote, muteNote, soloNote, reverseNote, nextLoopNote,
                                        previousLoopNote, undoNote, redoNote })
                session.processor.insertMidiMapping ({ 1, 1, (std::uint8_t) mapped.note, mapped.action, 0 });

            session.input = sineAt;
            session.keepOutput = true;
            session.setChoice ("snap", (int) SnapMode::noSync);
        }

        std::int64_t timeOf (int block) const { return (std::int64_t) block * blockSize + offset; }

        void press (const Mapped& mapped, int block, const char* name = nullptr)
        {
            session.noteAt (timeOf (block), mapped.note);

            if (name != nullptr)
                checks.push_back ({ name, timeOf (block) });
        }

        // A take, an overdub inside the loop, undo and redo, mute and unmute.
        void takeOverdubUndoRedoMute()
        {
            press (recordNote, 20);
            press (recordNote, 20 + loopBlocks, "first take's end");

            for (int pass = 1; pass <= 3; ++pass)
                checks.push_back ({ "loop seam", timeOf (20 + (1 + pass) * loopBlocks) });

            press (recordNote, 166, "overdub start");
            press (recordNote, 181, "overdub end");
            checks.push_back ({ "overdub start, a pass later", timeOf (166 + loopBlocks) });
            checks.push_back ({ "overdub end, a pass later", timeOf (181 + loopBlocks) });
            press (undoNote, 268, "undo");
            press (redoNote, 310, "redo");
            press (muteNote, 335, "mute");
            press (muteNote, 360, "unmute");
        }

        void soloReverseLoopChangeStopPlayPunch()
        {
            press (muteNote, 380);
            press (soloNote, 410, "solo of a muted track");
            press (soloNote, 440, "solo off");
            press (muteNote, 470);
            press (reverseNote, 500, "reverse");
            press (reverseNote, 530, "reverse off");
            session.at ((std::int64_t) 540 * blockSize, [this] { session.toggle ("newLoop"); });
            press (nextLoopNote, 560, "loop change");
            press (previousLoopNote, 590, "loop change back");
            press (stopNote, 620, "stop");
            press (playNote, 650, "play");
            session.at ((std::int64_t) 652 * blockSize, [this] { session.setChoice ("mode", (int) RecordMode::punch); });
            press (recordNote, 655, "punch in");
            press (recordNote, 675, "punch out");
            checks.push_back ({ "punch in, a pass later", timeOf (655 + loopBlocks) });
            checks.push_back ({ "punch out, a pass later", timeOf (675 + loopBlocks) });
        }

        static constexpr int loopBlocks = 47;
        ClockedSession& session;
        int offset;
        std::vector<Check> checks;
    };

    float largestStep (const std::vector<float>& output, std::int64_t from, std::int64_t to)
    {
        float largest = 0.0f;

        for (auto t = juce::jmax ((std::int64_t) 1, from); t < to && t < (std::int64_t) output.size(); ++t)
            largest = juce::jmax (largest, std::abs (output[(size_t) t] - output[(size_t) t - 1]));

        return largest;
    }
}

using namespace TransitionClickTest;

class TransitionClicks : public ::testing::TestWithParam<int>
{
};

TEST_P (TransitionClicks, NoTransitionStepsFurtherThanTheMaterialAroundIt)
{
    ClockedSession session (rate, blockSize, 120.0, 4, true);
    ASSERT_TRUE (session.waitForSpareLayers());
    Scenario scenario (session, GetParam());
    scenario.takeOverdubUndoRedoMute();
    scenario.soloReverseLoopChangeStopPlayPunch();
    session.runUntil (scenario.timeOf (800));

    const auto fade = (std::int64_t) session.processor.context->fadeLength.load();
    const auto n = (std::int64_t) blockSize;
    const auto& out = session.output;
    // A fade or crossfade changes the gain by 1 / fade length per sample: on a sine of 0.4 at
    // 190 Hz that adds up to a quarter of the sine's own step, where a cut adds several times it.
    const auto allowance = 1.25f;
    ASSERT_GT (largestStep (out, scenario.timeOf (100), scenario.timeOf (110)), 0.05f) << "the loop plays";

    for (const auto& check : scenario.checks)
    {
        const auto t = check.at;
        const auto material = juce::jmax (largestStep (out, t - 3 * n, t - n), largestStep (out, t + fade + n, t + fade + 3 * n));
        const auto atTransition = largestStep (out, t - n, t + fade + n);
        EXPECT_LE (atTransition, material * allowance) << check.name << " at sample " << t;
    }
}

INSTANTIATE_TEST_SUITE_P (OffsetsInTheBlock, TransitionClicks, ::testing::Values (0, 1, blockSize / 2 - 3, blockSize - 4, blockSize - 1));

// Nothing another thread does, or when, changes what the loop sounds like: the same scenario
// paced as a device paces it and run as fast as possible comes out the same to the bit.
TEST (TransitionDeterminism, RealTimeAndFasterThanRealTimeGiveTheSameOutput)
{
    const auto run = [] (bool paced) {
        ClockedSession session (rate, blockSize, 120.0, 4, true);
        EXPECT_TRUE (session.waitForSpareLayers());
        Scenario scenario (session, 1);
        scenario.press (recordNote, 4);
        scenario.press (recordNote, 4 + Scenario::loopBlocks / 2);
        scenario.press (recordNote, 40);
        scenario.press (recordNote, 52);
        scenario.press (undoNote, 70);
        scenario.press (redoNote, 80);

        const auto blockTime = std::chrono::duration<double> (blockSize / rate);
        const auto start = std::chrono::steady_clock::now();

        for (int block = 0; block < 110; ++block)
        {
            if (paced)
                std::this_thread::sleep_until (start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (block * blockTime));

            session.runBlock();
        }

        return session.output;
    };

    const auto paced = run (true);
    const auto fast = run (false);
    ASSERT_EQ (paced.size(), fast.size());

    size_t differing = 0;
    for (size_t i = 0; i < paced.size(); ++i)
        differing += paced[i] != fast[i] ? 1 : 0;

    EXPECT_EQ (differing, 0u);
}
