/*
 * Feeds the processor noise that can be recomputed for any sample time, collects every output
 * sample, and compares it with what a loop cut exactly at the bars would give. SetUp prepares the
 * processor, the play head and the bar grid from one parameter set. The test then presses Record,
 * Stop or Play half a beat ahead of the bars, runs block after block without gaps, and checks the
 * playhead on the way and the collected output at the end. Samples near fades are left out of the
 * comparison.
 */
#include "engine/PluginProcessor.h"
#include "helpers/PollUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

// Takes, overdubs, and Play and Stop at a bar, driven through processBlock by a host play
// head as a host plays it: the loop is the input between the two bars, first heard at the
// stop bar, and every pass repeats it sample for sample, with no drift correction.
namespace SampleExactTimingTest
{
    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    constexpr double timingSampleRate = 48000.0;

    // The values index the names in operator<<, so both lists must keep the same order.
    enum class Scenario
    {
        firstTake,
        overdubToLoopEnd,
        playAndStopAtBar
    };

    struct TimingCase
    {
        int blockSize;
        double bpm;
        int numerator;
        SnapMode snap;
        // The bar the take starts at lies on a block boundary (else inside a block).
        bool barOnBoundary;
        Scenario scenario;
        // Last and with a default, so the grid cases can leave it out.
        bool hostPlayHead = true;
    };

    // GoogleTest prints a failing parameter through this operator, which it finds because it lies
    // in the namespace of TimingCase.
    std::ostream& operator<< (std::ostream& out, const TimingCase& c)
    {
        const char* names[] = { "first take", "overdub to loop end", "play and stop" };
        return out << c.blockSize << " samples, " << c.bpm << " bpm, " << c.numerator << "/4, "
                   << (c.snap == SnapMode::beat ? "Beat" : "Measure") << (c.barOnBoundary ? ", bar on boundary, " : ", bar inside, ")
                   << names[(int) c.scenario] << (c.hostPlayHead ? "" : ", internal clock");
    }

    // Noise that tells every input sample apart.
    float timingInputAt (std::int64_t t, int channel)
    {
        // Depends on time and channel alone, so the expected output can be recomputed without
        // storing the input. Each pair gets its own key, for example t = 3 on channel 1 gives 7.
        // The unsigned products wrap by definition, and the low 24 bits are scaled to -0.5 to 0.5.
        auto x = (std::uint64_t) (t * 2 + channel) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        return (float) ((double) (x & 0xFFFFFF) / (double) 0xFFFFFF - 0.5);
    }

    // Derives everything from `time`, which the test sets before each block. The host always
    // plays; only the track's own transport stops and starts.
    class HostTimeline : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo position;
            // At 120 bpm a quarter note is 24000 samples, so time 120000 is quarter 5, and in 4/4
            // the last bar started at quarter 4.
            const auto ppq = (double) time * bpm / (60.0 * timingSampleRate);
            const auto bar = numerator * 4.0 / 4.0;
            position.setTimeInSamples (time);
            position.setPpqPosition (ppq);
            position.setPpqPositionOfLastBarStart (std::floor (ppq / bar) * bar);
            position.setBpm (bpm);
            position.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
            position.setIsPlaying (true);
            return position;
        }

        std::int64_t time = 0;
        double bpm = 120.0;
        int numerator = 4;
    };

    class SampleExactTiming : public ::testing::TestWithParam<TimingCase>
    {
    protected:
        void SetUp() override
        {
            const auto& c = GetParam();
            processor.setPlayConfigDetails (2, 2, timingSampleRate, c.blockSize);
            processor.prepareToPlay (timingSampleRate, c.blockSize);
            head.bpm = c.bpm;
            head.numerator = c.numerator;

            // Without a play head the metre has to come from the context instead.
            if (c.hostPlayHead)
                processor.setPlayHead (&head);
            else
                processor.context->numerator = c.numerator;

            processor.context->bpm = c.bpm;
            processor.context->globalMixGain = 1.0f;
            // The expected output has no term for latency or gain, so latency is zero here and
            // every gain is 1.
            processor.context->latencySamples = 0;
            auto& track = *processor.activeTrack;
            track.inputGain = 1.0f;
            track.outputGain = 1.0f;
            setChoice ("snap", (int) c.snap);
            // A failed assertion in SetUp also keeps the test body from running.
            ASSERT_TRUE (pollUntil ([this] { return processor.context->rings->spareLayers.isFull(); }));

            // The tempos used divide evenly, 24000, 28800 and 32000 samples a beat, so rounding
            // loses nothing and the bars are exact.
            beat = (std::int64_t) std::llround (60.0 * timingSampleRate / c.bpm);
            bar = beat * c.numerator;
            // The first take starts at the host's bar 1; the host's first block is placed so that
            // this bar lies on a block boundary or a third of a block inside one. The internal
            // clock always starts at 0.
            takeStart = bar;

            // With 512 samples and a bar of 96000, start is 256 and the bar comes after exactly
            // 187 blocks. Adding 170 makes start 426, and the bar then lies 342 samples into a
            // block.
            if (c.hostPlayHead)
                start = bar % c.blockSize + (c.barOnBoundary ? 0 : c.blockSize / 3);
        }

        // The head is declared after the processor and so destroyed first; the processor must not
        // keep a pointer to it.
        void TearDown() override { processor.setPlayHead (nullptr); }

        void setChoice (const juce::String& id, int value)
        {
            // The host-facing setter takes a value from 0 to 1, so the choice index is converted
            // first.
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
        }

        void setFlag (const juce::String& id, bool on)
        {
            processor.parameters.getParameter (id)->setValueNotifyingHost (on ? 1.0f : 0.0f);
        }

        // Runs the block starting at `now`, recording what came out.
        void runBlockAt (std::int64_t now)
        {
            const auto n = GetParam().blockSize;
            juce::AudioBuffer<float> buffer (2, n);
            juce::MidiBuffer midi;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, timingInputAt (now + i, ch));

            // Must be set before processBlock, which asks the head for its position.
            head.time = now;
            processor.processBlock (buffer, midi);

            // Appending makes index i the sample at start + i, which holds only while blocks are
            // run in order and without gaps.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    output[(size_t) ch].push_back (buffer.getSample (ch, i));
        }

        KavrelAudioProcessor processor;
        HostTimeline head;
        std::int64_t beat = 0, bar = 0, start = 0, takeStart = 0;
        std::vector<float> output[2];
    };
}

using namespace SampleExactTimingTest;

TEST_P (SampleExactTiming, TheOutputIsTheInputDelayedByTheLoopOnEveryPass)
{
    const auto& c = GetParam();
    const auto n = c.blockSize;
    const auto fade = (std::int64_t) processor.context->fadeLength.load();
    auto& track = *processor.activeTrack;

    // Two bars long; a press comes half a beat before the bar it aims at.
    const auto loop = 2 * bar;
    // At 512 samples, 120 bpm and 4/4 the take runs from 96000 to 288000, the overdub from 576000
    // to 672000, Stop is at 576000, Play at 768000, and the run ends at 1056000. The overdub thus
    // covers the second bar of a pass and ends at the loop's seam.
    const auto takeEnd = takeStart + loop;
    const auto overdubStart = takeEnd + loop + bar;
    const auto overdubEnd = overdubStart + bar;
    const auto stopAt = takeEnd + loop + bar;
    const auto playAt = stopAt + 2 * bar;
    const auto end = takeEnd + 4 * loop;

    struct Press
    {
        std::int64_t due;
        const char* id;
        bool on;
        bool done = false;
    };

    // Half a beat ahead, the next beat and the next measure are the same bar, so one schedule
    // serves both snap modes. It is also far longer than a block, so the press always lands before
    // its bar.
    std::vector<Press> presses { { takeStart - beat / 2, "record", true }, { takeEnd - beat / 2, "record", false } };

    if (c.scenario == Scenario::overdubToLoopEnd)
    {
        presses.push_back ({ overdubStart - beat / 2, "record", true });
        presses.push_back ({ overdubEnd - beat / 2, "record", false });
    }
    else if (c.scenario == Scenario::playAndStopAtBar)
    {
        presses.push_back ({ stopAt - beat / 2, "stop", true });
        presses.push_back ({ playAt - beat / 2, "play", true });
    }

    // Where each sample of the track's loop came from, and where the loop plays from.
    const auto loopSample = [&] (std::int64_t t) {
        auto origin = takeStart;

        // Play starts the loop from its beginning. Counted from the take, playAt would be the
        // middle of the loop, as it lies three and a half loops after takeStart.
        if (c.scenario == Scenario::playAndStopAtBar && t >= playAt)
            origin = playAt;

        // The remainder takes the sign of the dividend in C++; adding the loop once keeps the
        // result in 0 to loop - 1.
        return ((t - origin) % loop + loop) % loop;
    };

    const auto heardAt = [&] (std::int64_t t, int ch) {
        // Nothing is heard before the take ends, nor between Stop and Play.
        if (t < takeEnd || (c.scenario == Scenario::playAndStopAtBar && t >= stopAt && t < playAt))
            return 0.0f;

        const auto x = loopSample (t);
        auto sum = timingInputAt (takeStart + x, ch);

        // The overdub covers the loop's second bar and is heard from its next pass on.
        const auto overdubbed = overdubStart + (x - bar);
        // With the numbers above, the overdub's first sample, recorded at 576000, is first
        // expected at 768000, one whole loop later.
        if (c.scenario == Scenario::overdubToLoopEnd && x >= bar && t >= overdubEnd + loop - bar + (x - bar))
            sum += timingInputAt (overdubbed, ch);

        return sum;
    };

    const auto nearEdge = [&] (std::int64_t t) {
        // Leaves out the seam, the middle bar where the overdub begins, and the Stop and Play
        // points. After Play the loop is shifted by one bar against the take, so its new seam
        // falls on the middle bar and is covered as well.
        const auto x = (t - takeStart) % loop;
        const auto nearSeam = x < fade || x >= loop - fade || std::abs (x - bar) < fade;
        const auto nearTransport = (t >= stopAt - fade && t < stopAt + fade) || (t >= playAt - fade && t < playAt + fade);
        return nearSeam || (c.scenario == Scenario::playAndStopAtBar && nearTransport);
    };

    for (auto now = start; now < end; now += n)
    {
        for (auto& press : presses)
        {
            // Sent once, ahead of the first block that starts at or after its time.
            if (! press.done && now >= press.due)
            {
                setFlag (press.id, press.on);
                press.done = true;
            }
        }

        runBlockAt (now);

        // No drift correction moves the playhead: it is where the loop's timeline says.
        const auto stoppedInBetween = c.scenario == Scenario::playAndStopAtBar && now + n > stopAt && now < playAt;

        // After a block the playhead already stands at the next block's first sample, hence now +
        // n.
        if (now + n > takeEnd && track.isPlaying && ! stoppedInBetween)
            ASSERT_EQ (*track.playhead, loopSample (now + n)) << "block at " << now;
    }

    // Checked first, as a wrong length would shift every expected sample below.
    ASSERT_EQ (*track.loopLength, loop);

    int mismatches = 0;
    std::int64_t firstMismatch = -1;

    for (int ch = 0; ch < 2; ++ch)
    {
        for (size_t i = 0; i < output[(size_t) ch].size(); ++i)
        {
            const auto t = start + (std::int64_t) i;

            if (nearEdge (t))
                continue;

            // The tolerance allows for float rounding in the sum of two layers.
            if (std::abs (output[(size_t) ch][i] - heardAt (t, ch)) > 1.0e-5f)
            {
                // Mismatches are counted and reported once, since a shifted loop would otherwise
                // fail at nearly every sample.
                if (firstMismatch < 0)
                    firstMismatch = t;

                ++mismatches;
            }
        }
    }

    EXPECT_EQ (mismatches, 0) << "first at sample " << firstMismatch << " (take " << takeStart << " to " << takeEnd << ")";
}

namespace SampleExactTimingTest
{
    // Four grids, two bar positions and three scenarios give 24 cases, and the internal clock adds
    // one. The 480 and 500 sample blocks divide their bars evenly; 512 and 448 leave a remainder.
    std::vector<TimingCase> timingCases()
    {
        std::vector<TimingCase> cases;
        const Scenario scenarios[] = { Scenario::firstTake, Scenario::overdubToLoopEnd, Scenario::playAndStopAtBar };
        const struct
        {
            int blockSize;
            double bpm;
            int numerator;
            SnapMode snap;
        } grids[] = {
            { 512, 120.0, 4, SnapMode::measure }, { 480, 100.0, 3, SnapMode::measure },
            { 500, 90.0, 4, SnapMode::beat },     { 448, 120.0, 3, SnapMode::beat },
        };

        for (const auto& grid : grids)
            for (auto onBoundary : { false, true })
                for (auto scenario : scenarios)
                    cases.push_back ({ grid.blockSize, grid.bpm, grid.numerator, grid.snap, onBoundary, scenario });

        // The internal clock starts at 0, where the bar at 96000 lies 256 samples inside a block,
        // hence false for the boundary.
        cases.push_back ({ 512, 120.0, 4, SnapMode::measure, false, Scenario::overdubToLoopEnd, false });
        return cases;
    }
}

INSTANTIATE_TEST_SUITE_P (HostAndInternalClock, SampleExactTiming, ::testing::ValuesIn (SampleExactTimingTest::timingCases()));
