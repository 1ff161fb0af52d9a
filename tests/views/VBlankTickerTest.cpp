#include "views/VBlankTicker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace
{
// Drives a ticker with vblanks at a display's rate on a clock of its own, and keeps the times
// of its ticks.
struct SimulatedDisplay
{
    explicit SimulatedDisplay (int periodMs)
    {
        ticker.start (periodMs);
    }

    void runFor (double hertz, double durationMs)
    {
        for (const auto end = nowMs + durationMs; nowMs < end;)
        {
            nowMs += 1000.0 / hertz;
            ticker.onVBlank();
        }
    }

    std::vector<double> gaps() const
    {
        std::vector<double> result;

        for (size_t i = 1; i < ticks.size(); ++i)
            result.push_back (ticks[i] - ticks[i - 1]);

        return result;
    }

    double nowMs = 1000.0;
    std::vector<double> ticks;
    VBlankTicker ticker { [this] { ticks.push_back (nowMs); }, [this] { return nowMs; } };
};

bool pumpUntil (const std::function<bool()>& condition, int limitMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return condition();
}
} // namespace

// Whatever the display's rate, the ticks keep to their period on average, never come more often
// than the vblanks, and no gap is longer than a period and a vblank.
TEST (VBlankTicker, KeepsToItsPeriodOnTheVBlanksOfAnyDisplayRate)
{
    for (const auto hertz : { 30.0, 59.94, 60.0, 75.0, 100.0, 120.0, 144.0, 240.0 })
    {
        for (const auto periodMs : { 10, 20, 33, 250 })
        {
            SimulatedDisplay display (periodMs);
            display.runFor (hertz, 20000.0);

            const auto vblankMs = 1000.0 / hertz;
            const auto gaps = display.gaps();
            ASSERT_FALSE (gaps.empty());
            const auto mean = std::accumulate (gaps.begin(), gaps.end(), 0.0) / (double) gaps.size();
            const auto [shortest, longest] = std::minmax_element (gaps.begin(), gaps.end());

            SCOPED_TRACE (juce::String (hertz) + " Hz, " + juce::String (periodMs) + " ms");
            EXPECT_NEAR (mean, std::max ((double) periodMs, vblankMs), 0.02 * std::max ((double) periodMs, vblankMs));
            EXPECT_GE (*shortest, vblankMs - 1.0e-6);
            EXPECT_LE (*longest, periodMs + vblankMs + 1.0e-6);
        }
    }
}

// A window that stalls for a second does not get the ticks it missed in a burst afterwards.
TEST (VBlankTicker, MakesNoBurstOfTicksAfterAStall)
{
    SimulatedDisplay display (20);
    display.runFor (100.0, 1000.0);
    display.nowMs += 1000.0;
    const auto before = display.ticks.size();
    display.runFor (100.0, 1000.0);

    const auto gaps = display.gaps();
    EXPECT_NEAR ((double) (display.ticks.size() - before), 50.0, 1.0);

    for (auto i = before; i < gaps.size(); ++i)
        EXPECT_GE (gaps[i], 20.0 - 1.0e-6) << "tick " << i;
}

TEST (VBlankTicker, StoppedMakesNoTicksAndANewPeriodTakesEffect)
{
    SimulatedDisplay display (20);
    display.runFor (100.0, 200.0);
    display.ticker.stop();
    const auto stoppedAt = display.ticks.size();
    display.runFor (100.0, 200.0);
    EXPECT_EQ (display.ticks.size(), stoppedAt);
    EXPECT_EQ (display.ticker.getPeriodMs(), 0);

    display.ticker.start (50);
    display.runFor (100.0, 1000.0);
    EXPECT_NEAR ((double) (display.ticks.size() - stoppedAt), 20.0, 1.0);
}

// Without vblanks, and once they stop coming, the ticker keeps ticking on a timer of its own.
TEST (VBlankTicker, TicksOnItsOwnTimerWhenNoVBlanksCome)
{
    int ticks = 0;
    VBlankTicker ticker ([&ticks] { ++ticks; });
    ticker.start (10);
    EXPECT_FALSE (ticker.ridesVBlank());
    ASSERT_TRUE (pumpUntil ([&] { return ticks >= 5; }));

    ticker.onVBlank();
    EXPECT_TRUE (ticker.ridesVBlank());
    ticks = 0;
    ASSERT_TRUE (pumpUntil ([&] { return ! ticker.ridesVBlank(); }, 4 * VBlankTicker::vBlankSilenceMs + 2000));
    ASSERT_TRUE (pumpUntil ([&] { return ticks >= 5; }));
}

// A ticker stopped and started again while riding vblanks still notices when they stop coming.
TEST (VBlankTicker, TicksOnItsOwnTimerWhenVBlanksStopAfterARestart)
{
    int ticks = 0;
    VBlankTicker ticker ([&ticks] { ++ticks; });
    ticker.start (10);
    ticker.onVBlank();
    ticker.stop();
    ticker.start (10);
    ticker.onVBlank();
    EXPECT_TRUE (ticker.ridesVBlank());

    ticks = 0;
    ASSERT_TRUE (pumpUntil ([&] { return ! ticker.ridesVBlank(); }, 4 * VBlankTicker::vBlankSilenceMs + 2000));
    ASSERT_TRUE (pumpUntil ([&] { return ticks >= 5; }));
}

// In a window the ticks ride its vblanks; once the window is gone they go on without them, and
// in another window they ride that one's.
TEST (VBlankTicker, FollowsTheComponentFromWindowToWindow)
{
    juce::Component window, child;
    window.setSize (200, 100);
    window.addAndMakeVisible (child);
    child.setBounds (10, 10, 50, 50);

    int ticks = 0;
    VBlankTicker ticker ([&ticks] { ++ticks; });
    ticker.start (20);
    ticker.follow (&child);

    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return ticker.ridesVBlank() && ticks >= 5; }));

    // A window taken off the desktop tells its components nothing: its vblanks stop.
    window.removeFromDesktop();
    ticks = 0;
    EXPECT_TRUE (pumpUntil ([&] { return ! ticker.ridesVBlank() && ticks >= 5; })) << "the ticks went with the window";

    juce::Component otherWindow;
    otherWindow.setSize (200, 100);
    otherWindow.addAndMakeVisible (child);
    otherWindow.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    otherWindow.setVisible (true);
    ticks = 0;
    EXPECT_TRUE (pumpUntil ([&] { return ticker.ridesVBlank() && ticks >= 5; }));

    ticker.follow (nullptr);
    EXPECT_FALSE (ticker.ridesVBlank());
    otherWindow.removeFromDesktop();
}
