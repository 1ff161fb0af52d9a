/*
 * Checks how KavrelSlider turns a value into text, using its decimals field and the suffix set on
 * the slider.
 */
#include "look/KavrelSlider.h"

#include <gtest/gtest.h>

#include <vector>

TEST (KavrelSlider, ValueTextHasTheOwnersDecimalsAndSuffix)
{
    struct Case
    {
        int decimals;
        double value;
        const char* suffix;
        const char* text;
    };

    // Without decimals, exact halves go to the even neighbour (2.5 gives 2, 3.5 gives 4) and -0.4
    // loses its minus sign. Negative decimals count as 0, and 1.0e7 is written out without an
    // exponent.
    const std::vector<Case> cases {
        { 2, 0.5, " dB", "0.50 dB" }, { 0, 2.5, "", "2" },        { 0, 3.5, "", "4" },
        { 0, -0.4, "", "0" },         { 1, -12.34, "", "-12.3" }, { 0, -2.6, " st", "-3 st" },
        { -1, 7.49, "", "7" },        { 1, 1.0e7, "", "10000000.0" }, { 3, 1.23456, "", "1.235" },
    };

    for (const auto& c : cases)
    {
        KavrelSlider slider ("Level");
        slider.decimals = c.decimals;
        slider.setTextValueSuffix (c.suffix);
        EXPECT_EQ (slider.getTextFromValue (c.value), c.text) << c.value << " with " << c.decimals << " decimals";
    }
}

TEST (KavrelSlider, StartsAsAWholeNumberSliderWithItsName)
{
    KavrelSlider slider ("Global Volume");
    EXPECT_EQ (slider.getName(), "Global Volume");
    EXPECT_EQ (slider.decimals, 0);
    EXPECT_EQ (slider.getTextFromValue (0.2), "0");
}
