/*
 * Exercises the level meter hooks of the look and feel: strip geometry, bar and reduction
 * painting, peak text and hit testing. Layout results are compared with rectangles worked out by
 * hand, and painting is judged by rendering onto a transparent component and counting the pixels
 * that were touched in one column. The last test sends mouse events to a real meter, so its clicks
 * pass through the same hit tests to a listener. Each test builds its own look and feel.
 */
#include "look/KavrelLookAndFeel.h"
#include "look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Flags = KavrelMeters::LevelMeter::MeterFlags;

// C++ has no implicit conversion from int to an enum, and the cases combine bits, as in 0x61 =
// 0x40 | 0x20 | 0x1.
Flags meterFlags (int bits)
{
    return static_cast<Flags> (bits);
}

// The strip and flags are the input to all four bounds hooks; the other rectangles are the
// expected results. An expected {} is a zero-sized rectangle at the origin.
struct LayoutCase
{
    const char* name;
    int flags;
    juce::Rectangle<float> strip;
    juce::Rectangle<float> bar, ticks, clip, number;
};

// The tolerance is needed for values such as 188.2f, which a float can't hold exactly. Each edge
// is checked separately, so one failure doesn't hide the others.
void expectRectNear (juce::Rectangle<float> actual, juce::Rectangle<float> expected, const char* what)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1.0e-3f) << what;
    EXPECT_NEAR (actual.getY(), expected.getY(), 1.0e-3f) << what;
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1.0e-3f) << what;
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1.0e-3f) << what;
}

// A meter bar painted alone on a transparent 20 x 200 probe.
juce::Image paintMeterBar (KavrelLookAndFeel& lookAndFeel, int flags, float rms, float peak)
{
    // The probe isn't opaque, so its snapshot keeps an alpha channel and pixels the hook leaves
    // alone stay at alpha 0. The closure captures by reference, which holds because the snapshot
    // paints before this function returns.
    looktest::PaintProbe probe ([&] (juce::Graphics& g, looktest::PaintProbe&) {
        lookAndFeel.drawMeterBar (g, meterFlags (flags), { 0.0f, 0.0f, 20.0f, 200.0f }, rms, peak);
    });
    probe.setSize (20, 200);
    return looktest::snapshot (probe);
}

// Any alpha above 0 counts, so a partly covered edge row counts as a whole one; callers allow a
// row of slack for fills.
int opaqueRowsInColumn (const juce::Image& image, int x)
{
    int rows = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        rows += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    return rows;
}
} // namespace

// The vertical case adds up from the top: the clip light covers 22 to 31, a gap of m puts the bar
// at 33, it ends at 291, and the number runs from 293 to 318, m short of the strip's end at 320.
// Across, 10 + m = 12 starts the bar and 12 + b = 30 starts the ticks.
TEST (LevelMeterHooks, ChannelStripLayout)
{
    // Vertical 40 x 300 at (10, 20): m = 2, b = 18. Horizontal 400 x 40 at (0, 0): m = 2, c = 16, o = 66.
    const std::vector<LayoutCase> cases {
        { "vertical", 0x0, { 10, 20, 40, 300 },
          { 12, 33, 18, 258 }, { 30, 35, 18, 254 }, { 12, 22, 18, 9 }, { 12, 293, 36, 25 } },
        { "horizontal", 0x1, { 0, 0, 400, 40 },
          { 66, 2, 318, 16 }, { 66, 22, 318, 16 }, { 390, 2, 8, 16 }, { 2, 22, 60, 16 } },
        { "no bar", 0x2, { 10, 20, 40, 300 },
          { 10, 20, 40, 300 }, { 10, 20, 40, 300 }, { 10, 20, 40, 300 }, { 10, 20, 40, 300 } },
        // Minimal vertical 20 x 200: m = 1, d = 18.
        { "minimal vertical", 0x20, { 0, 0, 20, 200 },
          { 0, 10, 20, 190 }, { 2, 10, 16, 190 }, { 1, 1, 18, 9 }, {} },
        { "minimal vertical with numbers", 0x60, { 0, 0, 20, 200 },
          { 0, 10, 20, 170 }, { 2, 10, 16, 170 }, { 1, 1, 18, 9 }, { 1, 188.2f, 18, 10.8f } },
        // Minimal horizontal 200 x 20: m = 1, d = 18.
        { "minimal horizontal", 0x21, { 0, 0, 200, 20 },
          { 1, 1, 177, 18 }, { 1, 3, 177, 14 }, { 181, 1, 18, 18 }, {} },
        { "minimal horizontal with numbers", 0x61, { 0, 0, 200, 20 },
          { 1, 1, 177, 18 }, { 1, 3, 177, 14 }, { 181, 1, 18, 18 }, { 181, 1, 18, 18 } },
        { "minimal ignores no bar", 0x22, { 0, 0, 20, 200 },
          { 0, 10, 20, 190 }, { 2, 10, 16, 190 }, { 1, 1, 18, 9 }, {} },
    };

    KavrelLookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        // The four labels below repeat for every case, so the trace is what tells which layout
        // failed.
        SCOPED_TRACE (c.name);
        const auto flags = meterFlags (c.flags);
        expectRectNear (lookAndFeel.getMeterBarBounds (c.strip, flags), c.bar, "bar");
        expectRectNear (lookAndFeel.getMeterTickmarksBounds (c.strip, flags), c.ticks, "ticks");
        expectRectNear (lookAndFeel.getMeterClipIndicatorBounds (c.strip, flags), c.clip, "clip light");
        expectRectNear (lookAndFeel.getMeterMaxNumberBounds (c.strip, flags), c.number, "number");
    }
}

TEST (LevelMeterHooks, InnerBoundsAndChannelSplit)
{
    KavrelLookAndFeel lookAndFeel;
    const juce::Rectangle<float> meter { 0, 0, 100, 200 };

    expectRectNear (lookAndFeel.getMeterInnerBounds (meter, meterFlags (0)), meter, "no border");
    // Both border cases fit an inset of 3 plus a hundredth of the width: 3 + 1 = 4 here, 3 + 0.04
    // = 3.04 below. Twice 3.04 is more than the 4 available there, so the size stops at 0 instead
    // of going negative.
    expectRectNear (lookAndFeel.getMeterInnerBounds (meter, meterFlags (0x8)), { 4, 4, 92, 192 }, "border");
    expectRectNear (lookAndFeel.getMeterInnerBounds ({ 0, 0, 4, 4 }, meterFlags (0x8)), { 3.04f, 3.04f, 0, 0 },
                    "border wider than the meter");

    // Channels count from 0 and split the width, or the height when horizontal: 100 / 2 = 50 puts
    // channel 1 at x = 50, and 200 / 4 = 50 puts channel 3 at y = 150. The single-channel flag
    // returns the whole meter whatever the count.
    expectRectNear (lookAndFeel.getMeterBounds (meter, meterFlags (0), 2, 1), { 50, 0, 50, 200 }, "vertical channel 1");
    expectRectNear (lookAndFeel.getMeterBounds (meter, meterFlags (0x1), 4, 3), { 0, 150, 100, 50 }, "horizontal channel 3");
    expectRectNear (lookAndFeel.getMeterBounds (meter, meterFlags (0x4), 2, 1), meter, "single channel");
}

TEST (LevelMeterHooks, BarFillsUpToTheLevelAndMarksThePeak)
{
    KavrelLookAndFeel lookAndFeel;
    lookAndFeel.applyTheme (KavrelThemeId::dark);

    EXPECT_EQ (opaqueRowsInColumn (paintMeterBar (lookAndFeel, 0, 0.0f, 0.0f), 10), 0) << "silence draws nothing";
    EXPECT_EQ (opaqueRowsInColumn (paintMeterBar (lookAndFeel, 0x2, 1.0f, 1.0f), 10), 0) << "no bar";

    // -40 dB is half of the -80 dB range: the lower half of the 198-pixel bar.
    const auto half = paintMeterBar (lookAndFeel, 0, 0.01f, 0.0f);
    EXPECT_NEAR (opaqueRowsInColumn (half, 10), 99, 1);
    EXPECT_TRUE (looktest::coloursNear (half.getPixelAt (10, 197), lookAndFeel.findColour (0x220000E), 8));
    EXPECT_EQ (half.getPixelAt (10, 50).getAlpha(), 0);

    // A peak of 0 dB draws its line at the top of the bar in the over colour.
    const auto full = paintMeterBar (lookAndFeel, 0, 0.0f, 1.0f);
    // With an rms of 0 nothing is filled, so the one row counted is the peak line.
    EXPECT_EQ (opaqueRowsInColumn (full, 10), 1);
    EXPECT_TRUE (looktest::coloursNear (full.getPixelAt (10, 1), lookAndFeel.findColour (0x220000D)));

    // The line's colour depends on the level: 0.8 is about -1.9 dB and 0.1 is -20 dB, and each
    // expects a different colour from the 0 dB peak above.
    struct PeakCase
    {
        float peak;
        int colourId;
    };

    for (const auto& c : std::vector<PeakCase> { { 0.8f, 0x220000C }, { 0.1f, 0x220000B } })
    {
        const auto image = paintMeterBar (lookAndFeel, 0, 0.0f, c.peak);
        EXPECT_EQ (opaqueRowsInColumn (image, 10), 1) << c.peak;

        // Searches for the painted row instead of computing where the line lands. The count above
        // is what fails if nothing was painted, since this loop would then compare nothing.
        for (int y = 0; y < 200; ++y)
            if (image.getPixelAt (10, y).getAlpha() > 0)
                EXPECT_TRUE (looktest::coloursNear (image.getPixelAt (10, y), lookAndFeel.findColour (c.colourId)));
    }

    // 0.003 is about -50.5 dB: still inside the -80 dB range, yet too low for a peak line.
    EXPECT_EQ (opaqueRowsInColumn (paintMeterBar (lookAndFeel, 0, 0.0f, 0.003f), 10), 0) << "a peak below -49 dB";
}

TEST (LevelMeterHooks, ReductionBarGrowsFromTheTop)
{
    KavrelLookAndFeel lookAndFeel;
    lookAndFeel.applyTheme (KavrelThemeId::dark);
    looktest::PaintProbe probe ([&] (juce::Graphics& g, looktest::PaintProbe&) {
        // 0.5 is about -6 dB: a fifth of the -30 dB range.
        lookAndFeel.drawMeterReduction (g, meterFlags (0x10), { 0, 0, 20, 300 }, 0.5f);
    });
    probe.setSize (20, 300);
    const auto image = looktest::snapshot (probe);

    EXPECT_NEAR (opaqueRowsInColumn (image, 10), 60, 1);
    // The row count alone would also pass for a bar growing from the bottom; a coloured row 0
    // settles the direction.
    EXPECT_TRUE (looktest::coloursNear (image.getPixelAt (10, 0), lookAndFeel.findColour (0x2200011)));
}

// The text is 20 * log10 of the gain to one decimal, with no plus sign above 0 dB. 1.0e-6 would be
// -120 dB and 0 has no finite level, so both stop at the -80 dB floor.
TEST (LevelMeterHooks, PeakNumberText)
{
    EXPECT_EQ (KavrelLookAndFeel::maxNumberText (0.5f), "-6.0 dB");
    EXPECT_EQ (KavrelLookAndFeel::maxNumberText (1.0f), "0.0 dB");
    EXPECT_EQ (KavrelLookAndFeel::maxNumberText (2.0f), "6.0 dB");
    EXPECT_EQ (KavrelLookAndFeel::maxNumberText (0.0f), "-80.0 dB");
    EXPECT_EQ (KavrelLookAndFeel::maxNumberText (1.0e-6f), "-80.0 dB");
}

TEST (LevelMeterHooks, HitTestsFindTheChannelUnderThePoint)
{
    KavrelLookAndFeel lookAndFeel;
    KavrelMeters::LevelMeterSource source;
    source.resize (2, 4);
    const juce::Rectangle<float> meter { 0, 0, 80, 300 };
    const auto flags = meterFlags (0);

    // Channel strips are 40 wide: clip lights at (2, 2, 18, 9) and (42, 2, 18, 9).
    EXPECT_EQ (lookAndFeel.hitTestClipIndicator ({ 5, 5 }, flags, meter, &source), 0);
    EXPECT_EQ (lookAndFeel.hitTestClipIndicator ({ 45, 5 }, flags, meter, &source), 1);
    // This point lies in channel 0's strip but right of its light, which ends at x = 20, so being
    // in a strip isn't enough for a hit.
    EXPECT_EQ (lookAndFeel.hitTestClipIndicator ({ 30, 5 }, flags, meter, &source), -1);
    // The peak number of channel 1 covers (42, 273, 36, 25), so y = 290 is inside it and y = 100
    // below is not.
    EXPECT_EQ (lookAndFeel.hitTestMaxNumber ({ 45, 290 }, flags, meter, &source), 1);
    EXPECT_EQ (lookAndFeel.hitTestMaxNumber ({ 45, 100 }, flags, meter, &source), -1);
    EXPECT_EQ (lookAndFeel.hitTestClipIndicator ({ 5, 5 }, flags, meter, nullptr), -1);
}

TEST (LevelMeterHooks, KitMeterAnnouncesClicksOnClipLightAndPeakNumber)
{
    // Stores the channels in order of arrival, so comparing whole vectors catches extra calls as
    // well as missing ones.
    struct Clicks : KavrelMeters::LevelMeter::Listener
    {
        void clipLightClicked (KavrelMeters::LevelMeter*, int channel, juce::ModifierKeys) override { clipChannels.push_back (channel); }
        void maxLevelClicked (KavrelMeters::LevelMeter*, int channel, juce::ModifierKeys) override { numberChannels.push_back (channel); }

        std::vector<int> clipChannels, numberChannels;
    };

    KavrelLookAndFeel lookAndFeel;
    KavrelMeters::LevelMeter meter;
    meter.setLookAndFeel (&lookAndFeel);
    meter.setSize (80, 300);
    Clicks clicks;
    meter.addListener (&clicks);

    // Only mouseDown is sent: the announcement has to come from the press, without a release.
    const auto press = [&] (float x, float y, juce::ModifierKeys mods) {
        meter.mouseDown (looktest::mouseEventFor (meter, { x, y }, mods));
    };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    press (5, 5, left);
    EXPECT_TRUE (clicks.clipChannels.empty()) << "no source, no hit test";

    KavrelMeters::LevelMeterSource source;
    source.resize (2, 4);
    meter.setMeterSource (&source);

    press (45, 5, left);
    press (5, 290, left);
    // Same spot as the first left press, so the single entry expected for the clip light shows
    // that a right press isn't announced.
    press (45, 5, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    press (30, 150, left);

    EXPECT_EQ (clicks.clipChannels, std::vector<int> { 1 });
    EXPECT_EQ (clicks.numberChannels, std::vector<int> { 0 });

    // The listener is declared after the meter and so is destroyed first; it has to be removed
    // while both exist.
    meter.removeListener (&clicks);
    meter.setLookAndFeel (nullptr);
}
