/*
 * Builds the value text from the public decimals field: 1.256 with two decimals and suffix " dB"
 * gives "1.26 dB".
 */
#include "look/KavrelSlider.h"

KavrelSlider::KavrelSlider (juce::String name) : juce::Slider (name)
{
}

KavrelSlider::~KavrelSlider() = default;

juce::String KavrelSlider::getTextFromValue (double value)
{
    const auto number = decimals >= 1 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value));
    return number + getTextValueSuffix();
}
