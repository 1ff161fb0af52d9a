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

// The parameter table's default of its fader levels: 0.5 dB, normalised 0.7604167 (0 dB sits at
// 0.75 and +12 dB at 1 of the -60 to +12 dB fader). A normalised 0.5 would be -20 dB.
constexpr float defaultLevelDecibels = 0.5f;
constexpr float defaultLevelNormalised = 0.75f + 0.25f * defaultLevelDecibels / 12.0f;

// The values a fresh track gives its per-track parameters when it is bound (its stored levels,
// the table's default, and "Measure"); the parameters start at them, so a host's defaults are
// what the engine plays with.
constexpr float freshTrackInputLevel = defaultLevelDecibels;
constexpr float freshTrackOutputLevel = defaultLevelDecibels;
constexpr int freshTrackSnapMode = 1;
