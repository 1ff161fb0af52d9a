#include "views/KavrelLevelMeter.h"
#include "helpers/PollUntil.h"
#include "look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace
{
// A meter whose clock the test steps.
class SteppedClockMeter : public KavrelLevelMeter
{
public:
    juce::int64 now = 1000;

protected:
    juce::int64 currentMilliseconds() const override { return now; }
};

// A source whose RMS is exactly the given per-channel constant: a one-block window of DC.
struct ConstantSource
{
    explicit ConstantSource (int channels)
    {
        source.resize (channels, 1);
        source.setMaxHoldMS (30);
    }

    void feed (std::vector<float> values)
    {
        juce::AudioBuffer<float> block ((int) values.size(), 64);

        for (int ch = 0; ch < (int) values.size(); ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), values[(size_t) ch], 64);

        source.measureBlock (block);
    }

    KavrelMeters::LevelMeterSource source;
};
} // namespace

TEST (KavrelLevelMeter, WithoutASourceNothingMoves)
{
    SteppedClockMeter meter;
    meter.timerCallback();
    EXPECT_EQ (meter.getLevel (0), 0.0f);
    EXPECT_EQ (meter.getLevel (1), 0.0f);

    KavrelMeters::LevelMeterSource empty;
    meter.setMeterSource (&empty);
    meter.timerCallback();
    EXPECT_EQ (meter.getLevel (0), 0.0f);
    EXPECT_TRUE (meter.isTimerRunning());
}

TEST (KavrelLevelMeter, FirstTickShowsTwiceTheRmsAndOnlyTwoChannelsCount)
{
    SteppedClockMeter meter;
    ConstantSource stereoPlus (3);
    stereoPlus.feed ({ 0.25f, 0.1f, 0.9f });
    meter.setMeterSource (&stereoPlus.source);

    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.getLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (meter.getLevel (1), 0.2f);
}

TEST (KavrelLevelMeter, MonoSourceMovesOnlyTheFirstChannel)
{
    SteppedClockMeter meter;
    ConstantSource stereo (2);
    stereo.feed ({ 0.1f, 0.3f });
    meter.setMeterSource (&stereo.source);
    meter.timerCallback();

    ConstantSource mono (1);
    mono.feed ({ 0.05f });
    meter.setMeterSource (&mono.source);
    meter.now += 100;
    meter.timerCallback();

    EXPECT_FLOAT_EQ (meter.getLevel (0), 0.1f);
    EXPECT_FLOAT_EQ (meter.getLevel (1), 0.6f) << "channel 1 keeps its last value";
}

TEST (KavrelLevelMeter, FallsAtOnceAndRisesAfterTheHoldTime)
{
    SteppedClockMeter meter;
    ConstantSource input (2);
    meter.setMeterSource (&input.source);

    struct Step
    {
        int advanceMs;
        float rms;
        float shown;
    };

    // Hold time 30 ms; each row moves the clock, feeds the RMS and ticks once.
    const std::vector<Step> steps {
        { 0, 0.5f, 1.0f },   // first tick: the stamps start at 0
        { 1, 0.1f, 0.2f },   // a fall shows on the next tick
        { 10, 0.5f, 0.2f },  // a rise 10 ms after the change waits
        { 20, 0.5f, 0.2f },  // 30 ms after: still not more than the hold time
        { 1, 0.5f, 1.0f },   // 31 ms after: shown
        { 5, 0.45f, 0.9f },  // a fall again at once
        { 1, 2.5f, 0.9f },   // an RMS above 2 keeps the shown value...
        { 100, 2.5f, 0.9f }, // ...however long it lasts
        { 1, 1.5f, 0.9f },   // the held tick renewed the stamp, so this rise waits
        { 30, 1.5f, 3.0f },  // up to 2 is shown after the hold: at most 4.0 ever
    };

    for (size_t i = 0; i < steps.size(); ++i)
    {
        meter.now += steps[i].advanceMs;
        input.feed ({ steps[i].rms, steps[i].rms });
        meter.timerCallback();
        EXPECT_FLOAT_EQ (meter.getLevel (0), steps[i].shown) << "step " << i;
        EXPECT_FLOAT_EQ (meter.getLevel (1), steps[i].shown) << "step " << i;
    }
}

TEST (KavrelLevelMeter, BarViewIsMadeButShownOnlyWithTheSharedContext)
{
    KavrelLookAndFeel lookAndFeel;
    lookAndFeel.applyTheme (KavrelThemeId::dark);
    KavrelLevelMeter meter;
    meter.setLookAndFeel (&lookAndFeel);
    meter.setSize (30, 120);

    ASSERT_NE (meter.audioMeter, nullptr);
    EXPECT_EQ (meter.audioMeter->getName(), "audiometer");
    EXPECT_EQ (meter.audioMeter->shaderName, "meterBar");
    EXPECT_EQ (meter.audioMeter->backgroundColour.load(), 0xFF16161Cu);
    EXPECT_EQ (meter.getNumChildComponents(), 0);
    EXPECT_EQ (meter.openGLContext, nullptr);

    const auto image = looktest::snapshot (meter);
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 3)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << "the meter paints nothing itself";

    auto shared = std::make_shared<juce::OpenGLContext>();
    meter.setOpenGLContext (shared);
    EXPECT_EQ (meter.openGLContext, shared);
    EXPECT_EQ (meter.audioMeter->openGLContext, shared);
    EXPECT_EQ (meter.getIndexOfChildComponent (meter.audioMeter.get()), 0);
    EXPECT_TRUE (meter.audioMeter->isVisible());

    meter.setSize (40, 200);
    EXPECT_EQ (meter.audioMeter->getBounds(), juce::Rectangle<int> (0, 0, 40, 200));
    meter.setLookAndFeel (nullptr);
}

TEST (KavrelLevelMeter, TicksWhileTheSourceIsMeasuredAndTheBarsAreReadElsewhere)
{
    SteppedClockMeter meter;
    ConstantSource input (2);
    meter.setMeterSource (&input.source);
    std::atomic<bool> running { true };

    // The allocator thread measures the source; the render thread reads the shown values.
    std::thread measuring ([&] {
        juce::AudioBuffer<float> block (2, 64);
        for (int i = 0; running.load(); ++i)
        {
            juce::FloatVectorOperations::fill (block.getWritePointer (0), (float) (i % 10) * 0.05f, 64);
            juce::FloatVectorOperations::fill (block.getWritePointer (1), (float) (i % 7) * 0.05f, 64);
            input.source.measureBlock (block);
        }
    });

    float highest = 0.0f;
    std::thread rendering ([&] {
        while (running.load())
            highest = std::max ({ highest, meter.audioMeter->value.load()->load(), meter.audioMeter->rightValue->load() });
    });

    ASSERT_TRUE (pollUntil ([&] { return input.source.getRMSLevel (0) > 0.0f; }));

    for (int tick = 0; tick < 2000; ++tick)
    {
        meter.now += 17;
        meter.timerCallback();
    }

    running = false;
    measuring.join();
    rendering.join();

    EXPECT_LE (highest, 4.0f);
    EXPECT_LE (meter.getLevel (0), 0.9f + 1.0e-5f) << "twice the largest RMS fed";
}

// A meter showing silence of a silent source stops its timer; it must still fall to zero first,
// and wake again when sound comes or when it was stopped while it showed a level.
TEST (KavrelLevelMeter, RestsOnSilenceAndWakesForSound)
{
    SteppedClockMeter meter;
    ConstantSource input (2);
    meter.setMeterSource (&input.source);

    struct Step
    {
        const char* what;
        std::function<void()> action;
        bool running;
        float shownLeft;
    };
    const auto feed = [&input] (float left, float right) { input.feed ({ left, right }); };
    const auto tick = [&meter] { meter.now += 100; meter.timerCallback(); };
    const Step steps[] {
        { "a silent source, nothing shown", [&] { feed (0.0f, 0.0f); tick(); }, false, 0.0f },
        { "woken while still silent", [&] { meter.wakeIfSounding(); }, false, 0.0f },
        { "sound comes", [&] { feed (0.2f, 0.0f); meter.wakeIfSounding(); }, true, 0.0f },
        { "the next tick shows it", tick, true, 0.4f },
        { "the sound stops: the bar falls at once", [&] { feed (0.0f, 0.0f); tick(); }, false, 0.0f },
        { "sound on the second channel only", [&] { feed (0.0f, 0.3f); meter.wakeIfSounding(); tick(); }, true, 0.0f },
        { "stopped while the second bar shows a level", [&] { meter.rest(); feed (0.0f, 0.0f); }, false, 0.0f },
        { "woken by the level it still shows", [&] { meter.wakeIfSounding(); }, true, 0.0f },
        { "and falls to zero before it rests", tick, false, 0.0f },
    };

    for (const auto& step : steps)
    {
        step.action();
        EXPECT_EQ (meter.isTimerRunning(), step.running) << step.what;
        EXPECT_FLOAT_EQ (meter.getLevel (0), step.shownLeft) << step.what;
    }

    EXPECT_EQ (meter.getLevel (1), 0.0f);
}
