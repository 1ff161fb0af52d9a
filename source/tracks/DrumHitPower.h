#pragma once

#include <vector>

// Spectra of a stretch of audio next to a drum hit, for telling what the hit brought.
struct DrumHitPower
{
    static constexpr int order = 12;
    static constexpr int size = 1 << order;

    // The power in each bin of the `length` samples after `onset` (or, `before`, the ones
    // leading up to it), zero-padded. The window rises within 128 samples on the onset's
    // side and falls within at most 512 at the other end: a tail cut off by the window
    // would otherwise spread over the whole spectrum. Samples outside the audio count as
    // silence.
    static std::vector<float> powerOf (const float* samples, int numSamples, int onset, int length, bool before);
    // Each bin raised to the most of its neighbours within 30 Hz, so that the gliding tail
    // of a drum that was already sounding is not heard as new.
    static std::vector<float> spreadOf (const std::vector<float>& power, double sampleRate);
};
