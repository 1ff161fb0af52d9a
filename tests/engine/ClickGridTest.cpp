#include "engine/PluginProcessor.h"
#include "helpers/ClockedSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

// The metronome over long sessions, blocks of every size from 1 to 2048 as fast as they come:
// every click starts on its beat of the clock's quarter notes, to a sample, however far the
// session has run and right after a tempo change of the host or of the engine's own clock, and
// the first beat of each bar is the accent.
namespace ClickGridTest
{
    constexpr int clickLength = 200;
    constexpr int maximumBlock = 2048;

    struct GridCase
    {
        double bpm;
        double sampleRate;
        double minutes;
        bool withHost = true;
        // A tempo the clock changes to after the first half of the session (0: none).
        double changedBpm = 0.0;
    };

    std::ostream& operator<< (std::ostream& out, const GridCase& c)
    {
        out << c.bpm << " bpm at " << c.sampleRate << " Hz for " << c.minutes << " min, " << (c.withHost ? "host" : "internal clock");
        return c.changedBpm > 0.0 ? out << ", then " << c.changedBpm << " bpm" : out;
    }

    // One click as the output shows it: its first sample and whether it was the accent.
    struct Click
    {
        std::int64_t start;
        bool accent;
    };

    class ClickGrid : public ::testing::TestWithParam<GridCase>
    {
    protected:
        ClickGrid() : timeline (GetParam().sampleRate, GetParam().bpm, 4)
        {
            const auto& c = GetParam();
            processor.setPlayConfigDetails (2, 2, c.sampleRate, maximumBlock);
            processor.prepareToPlay (c.sampleRate, maximumBlock);

            if (c.withHost)
                processor.setPlayHead (&timeline);

            auto& context = *processor.context;
            context.bpm = c.bpm;
            // Clicks of ones and accents of twos: each sample tells which one sounds.
            context.clickSample = std::make_unique<juce::AudioBuffer<float>> (2, clickLength);
            context.accentClickSample = std::make_unique<juce::AudioBuffer<float>> (2, clickLength);

            for (int ch = 0; ch < 2; ++ch)
            {
                juce::FloatVectorOperations::fill (context.clickSample->getWritePointer (ch), 1.0f, clickLength);
                juce::FloatVectorOperations::fill (context.accentClickSample->getWritePointer (ch), 2.0f, clickLength);
            }

            context.clickLevel = 1.0f;
            context.clickOn = true;
        }

        ~ClickGrid() override { processor.setPlayHead (nullptr); }

        // Renders the session and gathers the clicks it plays; the tempo changes at the first
        // block that starts at or after `changeAt`.
        std::vector<Click> run (std::int64_t end, std::int64_t changeAt)
        {
            const auto& c = GetParam();
            std::mt19937 random ((unsigned) (c.bpm * 100.0 + c.sampleRate));
            std::uniform_int_distribution<int> sizes (1, maximumBlock);
            juce::AudioBuffer<float> buffer (2, maximumBlock);
            juce::MidiBuffer midi;
            std::vector<Click> clicks;
            auto previous = 0.0f;

            for (std::int64_t now = 0; now < end;)
            {
                if (c.changedBpm > 0.0 && now >= changeAt && changedAt < 0)
                {
                    changedAt = now;

                    if (c.withHost)
                        timeline.changeTempoAt (now, c.changedBpm);
                    else
                        processor.context->bpm = c.changedBpm;
                }

                const auto n = sizes (random);
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
                block.clear();
                timeline.time = now;
                processor.processBlock (block, midi);
                midi.clear();

                for (int i = 0; i < n; ++i)
                {
                    const auto value = block.getSample (0, i);

                    if (value != 0.0f && previous == 0.0f)
                        clicks.push_back ({ now + i, value > 1.5f });

                    previous = value;
                }

                now += n;
            }

            return clicks;
        }

        // The exact sample of a quarter-note position on the clock's timeline.
        double sampleOfQuarter (double quarters) const
        {
            const auto& c = GetParam();

            if (c.withHost || changedAt < 0)
                return timeline.sampleOfQuarter (quarters);

            // The engine's own clock keeps the quarter notes it played at the old tempo.
            const auto quartersAtChange = (double) changedAt * c.bpm / (60.0 * c.sampleRate);

            if (quarters < quartersAtChange)
                return quarters * 60.0 * c.sampleRate / c.bpm;

            return (double) changedAt + (quarters - quartersAtChange) * 60.0 * c.sampleRate / c.changedBpm;
        }

        KavrelAudioProcessor processor;
        TempoTimeline timeline;
        std::int64_t changedAt = -1;
    };
}

using namespace ClickGridTest;

TEST_P (ClickGrid, EveryClickStartsOnItsBeatAndTheBarsFirstBeatIsTheAccent)
{
    const auto& c = GetParam();
    const auto end = (std::int64_t) (c.minutes * 60.0 * c.sampleRate);
    const auto clicks = run (end, end / 2);

    // The beats from the first to the last whole click.
    std::vector<Click> expected;

    for (std::int64_t beat = 0;; ++beat)
    {
        const auto start = (std::int64_t) std::llround (sampleOfQuarter ((double) beat));

        if (start + clickLength > end)
            break;

        expected.push_back ({ start, beat % 4 == 0 });
    }

    ASSERT_GE (clicks.size(), expected.size());
    int misplaced = 0, wrongSample = 0;
    std::int64_t worst = 0, worstAt = -1;

    for (size_t k = 0; k < expected.size(); ++k)
    {
        const auto distance = clicks[k].start - expected[k].start;

        if (std::abs (distance) > 1)
            ++misplaced;

        if (std::abs (distance) > std::abs (worst))
        {
            worst = distance;
            worstAt = expected[k].start;
        }

        if (clicks[k].accent != expected[k].accent)
            ++wrongSample;
    }

    EXPECT_EQ (misplaced, 0) << "worst " << worst << " samples off at sample " << worstAt << " of " << end;
    EXPECT_EQ (wrongSample, 0);
    EXPECT_LE (clicks.size(), expected.size() + 1) << "a beat clicked twice";
}

INSTANTIATE_TEST_SUITE_P (TempoTable, ClickGrid,
                          ::testing::Values (GridCase { 97.0, 44100.0, 5.0 }, GridCase { 123.0, 48000.0, 5.0 },
                                             GridCase { 133.7, 44100.0, 5.0 }, GridCase { 133.7, 48000.0, 5.0, false },
                                             GridCase { 120.0, 48000.0, 1.0, true, 123.0 },
                                             GridCase { 123.0, 44100.0, 1.0, false, 97.0 }));
