#include "core/KavrelContext.h"
#include "look/KavrelLookAndFeel.h"
#include "views/OpenGLViewPixels.h"
#include "views/OpenGLAudioMeter.h"

#include <gtest/gtest.h>

namespace
{
using ViewPixels::Rgb;

constexpr juce::uint32 meterTestUntouched = 0xFF0000FF;

struct MeterTestCase
{
    int theme;
    float left, right;
    juce::uint32 background, surround;
    Rgb wave;
};

// Pixel centre row yb (from the window's bottom) inside a bar whose device rectangle starts at y0.
Rgb expectedMeterPixel (const MeterTestCase& c, float level, int yb, int y0, int height)
{
    const auto y = ((float) yb + 0.5f - (float) y0) / (float) height;
    if (level - y >= 0.0f)
        return ViewPixels::mixRgb (c.wave, { 1.0f, 1.0f, 1.0f }, y);
    return ViewPixels::rgbOf (c.background);
}
} // namespace

TEST (OpenGLAudioMeter, BarSpansAreFifthsWithTheFirstChannelTwoAndAHalfWidthsRight)
{
    EXPECT_EQ (OpenGLAudioMeter::barSpan (1, 0, 50), std::make_pair (0, 10));
    EXPECT_EQ (OpenGLAudioMeter::barSpan (0, 0, 50), std::make_pair (25, 10));
    // 0.2 x 62 = 12.4 -> 12; 2.5 x 12 = 30 from the view's own x.
    EXPECT_EQ (OpenGLAudioMeter::barSpan (0, 7, 62), std::make_pair (37, 12));
    // A view without width has bars without width.
    EXPECT_EQ (OpenGLAudioMeter::barSpan (1, 0, 0), std::make_pair (0, 0));
}

// An empty bar is a faint groove in either theme: no stronger against its surround in the light
// theme than in the dark one, where it never read as a full bar.
TEST (OpenGLAudioMeter, AnEmptyBarBarelyStandsOutFromTheSurroundInEitherTheme)
{
    for (const auto& [bar, surround] : { std::pair { OpenGLAudioMeter::darkBackground, OpenGLAudioMeter::darkSurround },
                                         std::pair { OpenGLAudioMeter::lightBackground, OpenGLAudioMeter::lightSurround } })
        EXPECT_LT (KavrelLookAndFeel::contrastRatio (juce::Colour (bar), juce::Colour (surround)), 1.25)
            << juce::String::toHexString (bar);
}

TEST (OpenGLAudioMeter, BarsFillToTheLevelInTheThemeColoursOnTheMetersSurround)
{
    OpenGLTestRig rig;
    ASSERT_TRUE (rig.isReady());

    const MeterTestCase cases[] {
        { 0, 0.5f, 1.2f, OpenGLAudioMeter::darkBackground, OpenGLAudioMeter::darkSurround, { 0.831f, 0.686f, 0.216f } },
        { 1, 0.0f, 0.75f, OpenGLAudioMeter::lightBackground, OpenGLAudioMeter::lightSurround, { 0.102f, 0.102f, 0.133f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("theme " + std::to_string (c.theme));
        std::atomic<float> left { c.left }, right { c.right };
        auto engine = std::make_shared<KavrelContext>();
        engine->themeId = c.theme;

        OpenGLAudioMeter meter (left, right);
        meter.openGLContext = rig.context;
        meter.setContext (engine);
        rig.window.addAndMakeVisible (meter);
        // Device rectangle: x 100, y 300 - 250 = 50, 50 x 200; bars 10 wide at 100 and 125.
        meter.setBounds (100, 50, 50, 200);

        const auto pixels = rig.drawAndRead ([&] {
            meter.init();
            meter.renderOpenGL();
        }, juce::Colour (meterTestUntouched));

        for (int yb : { 50, 99, 150, 151, 200, 249 })
        {
            SCOPED_TRACE ("row " + std::to_string (yb));
            EXPECT_TRUE (ViewPixels::near (rig.at (pixels, 104, yb), expectedMeterPixel (c, c.right, yb, 50, 200)));
            EXPECT_TRUE (ViewPixels::near (rig.at (pixels, 130, yb), expectedMeterPixel (c, c.left, yb, 50, 200)));
            // Between the bars and right of them lies the meter's surround, never what was there before.
            EXPECT_TRUE (ViewPixels::near (rig.at (pixels, 115, yb), ViewPixels::rgbOf (c.surround)));
            EXPECT_TRUE (ViewPixels::near (rig.at (pixels, 140, yb), ViewPixels::rgbOf (c.surround)));
        }

        for (int x : { 99, 100, 109, 110, 124, 125, 134, 135, 149, 150 })
        {
            const auto inView = x >= 100 && x < 150;
            const auto inBar = (x >= 100 && x < 110) || (x >= 125 && x < 135);
            const auto expected = inBar ? expectedMeterPixel (c, x < 110 ? c.right : c.left, 60, 50, 200)
                                        : ViewPixels::rgbOf (inView ? c.surround : meterTestUntouched);
            EXPECT_TRUE (ViewPixels::near (rig.at (pixels, x, 60), expected)) << x;
        }

        // Above the view nothing is cleared.
        EXPECT_TRUE (ViewPixels::near (rig.at (pixels, 104, 260), ViewPixels::rgbOf (meterTestUntouched)));
        rig.onGL ([&] { meter.openGLContextClosing(); });
    }
}
