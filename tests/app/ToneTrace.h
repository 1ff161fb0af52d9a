#pragma once

#include <vector>

// What a listener hears of one known frequency in a stretch of the app's output: 20 ms frames
// (a whole number of cycles for multiples of 50 Hz), each marked as holding the tone or not.
struct ToneTrace
{
    static constexpr double frameSeconds = 0.02;

    ToneTrace (const std::vector<float>& samples, long from, long to, double frequency, double sampleRate,
               float presentAbove);

    double presentFraction() const;
    double loudest() const;
    // Seconds from the start of the stretch at which the tone comes back after a pause.
    std::vector<double> onsets() const;
    // The median time between onsets; 0 with fewer than two.
    double period() const;

    std::vector<float> levels;
    std::vector<bool> present;
};

// Seconds from an onset of `first` to the next onset of `second`, averaged over the stretch.
double meanDelayBetweenOnsets (const ToneTrace& first, const ToneTrace& second);
