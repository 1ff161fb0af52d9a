#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// A layer's audio rewritten off the audio thread. At the start of a block the audio thread puts
// `replacement` in place of `original` in every layer that still holds `original`, then hands the
// record back, so the original is released off the audio thread too.
struct PreparedLayerBuffer
{
    std::shared_ptr<juce::AudioBuffer<float>> original;
    std::shared_ptr<juce::AudioBuffer<float>> replacement;
};
