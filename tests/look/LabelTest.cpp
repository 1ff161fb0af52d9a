/*
 * Checks that vuno::Label draws its text only while needsPaint is set, and that painting clears
 * the flag. Whoever changes the text must therefore set it again.
 */
#include "look/Label.h"

#include <gtest/gtest.h>

namespace
{
// Counts the text pixels a label leaves on a white parent: the label draws black text.
int darkPixelsAfterPaint (vuno::Label& label)
{
    juce::Image image (juce::Image::RGB, label.getWidth(), label.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    // Calls paint directly, so each call to this helper is exactly one paint and uses up the flag
    // if it was set.
    label.paint (g);

    int dark = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            dark += image.getPixelAt (x, y).getBrightness() < 0.5f ? 1 : 0;
    return dark;
}

struct ArmedLabel : public ::testing::Test
{
    ArmedLabel()
    {
        // The size must be set first, because the helper makes its image as large as the label.
        label.setSize (80, 20);
        label.setColour (juce::Label::textColourId, juce::Colours::black);
        label.setFont (juce::Font (16.0f));
    }

    vuno::Label label { "readout", "120.0" };
};
} // namespace

TEST_F (ArmedLabel, DrawsInTheFirstPaintOnlyUntilArmedAgain)
{
    EXPECT_TRUE (label.needsPaint);
    EXPECT_GT (darkPixelsAfterPaint (label), 0);
    EXPECT_FALSE (label.needsPaint);
    EXPECT_EQ (darkPixelsAfterPaint (label), 0);

    label.setText ("121.0", juce::dontSendNotification);
    EXPECT_EQ (darkPixelsAfterPaint (label), 0) << "a new text alone does not arm the label";

    label.needsPaint = true;
    EXPECT_GT (darkPixelsAfterPaint (label), 0);
    EXPECT_EQ (darkPixelsAfterPaint (label), 0);
}
