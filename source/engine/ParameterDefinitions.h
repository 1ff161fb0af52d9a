#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The 87 automatable parameters, in the order hosts list them and the state stores them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// One record of the constant table the 33 command bool parameters are built from.
struct BoolCommandRecord
{
    const char* identifier;
    const char* displayName;
    bool isMeta;
};

extern const std::array<BoolCommandRecord, 33> boolCommandTable;

// Fader mapping: 0 dB sits at three quarters of the normalised range.
float faderFrom0To1 (float rangeStart, float rangeEnd, float normalised);
float faderTo0To1 (float rangeStart, float rangeEnd, float decibels);
juce::NormalisableRange<float> makeFaderRange (float rangeStart, float rangeEnd);

// Gain mapping: the normalised value is a linear gain relative to the top of the range.
float gainFrom0To1 (float rangeStart, float rangeEnd, float normalised);
float gainTo0To1 (float rangeStart, float rangeEnd, float decibels);

// The values a fresh track gives its per-track parameters when it is bound (its stored levels
// 0.7 and 0.5 normalised, and "Measure"); the parameters start at them.
constexpr float freshTrackInputLevel = -4.0f;
constexpr float freshTrackOutputLevel = -20.0f;
constexpr int freshTrackSnapMode = 1;
