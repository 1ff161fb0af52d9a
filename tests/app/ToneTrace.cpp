/*
 * Measures one frequency in a recording frame by frame, then derives timing from the result. The
 * constructor fills `levels` and `present` in step, one entry a frame; onsets() reads the pauses
 * and returns of the tone from `present`, and period() and the delay between two traces build on
 * those onsets. Times count from the start of the stretch, in steps of one frame.
 */
#include "ToneTrace.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Amplitude of a sine of this frequency in the block (Goertzel over a rectangular window).
    float toneAmplitude (const float* block, long length, double frequency, double sampleRate)
    {
        const auto coefficient = 2.0 * std::cos (2.0 * M_PI * frequency / sampleRate);
        double previous = 0.0, beforePrevious = 0.0;

        for (long i = 0; i < length; ++i)
        {
            const auto current = block[i] + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = current;
        }

        const auto power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
        // Over whole cycles a sine of peak A gives a magnitude of A * length / 2: a peak of 0.5 in
        // 960 samples gives 240, and 2 * 240 / 960 is 0.5 again. Rounding can push the power just
        // below zero, hence the max.
        return static_cast<float> (2.0 * std::sqrt (std::max (0.0, power)) / static_cast<double> (length));
    }
}

ToneTrace::ToneTrace (const std::vector<float>& samples, long from, long to, double frequency, double sampleRate,
                      float presentAbove)
{
    const auto frameLength = static_cast<long> (std::lround (frameSeconds * sampleRate));

    // A remainder shorter than a frame is dropped. `from` and `to` must lie within `samples`.
    for (long start = from; start + frameLength <= to; start += frameLength)
    {
        levels.push_back (toneAmplitude (samples.data() + start, frameLength, frequency, sampleRate));
        present.push_back (levels.back() > presentAbove);
    }
}

double ToneTrace::presentFraction() const
{
    if (present.empty())
        return 0.0;

    return static_cast<double> (std::count (present.begin(), present.end(), true)) / static_cast<double> (present.size());
}

double ToneTrace::loudest() const
{
    return levels.empty() ? 0.0 : *std::max_element (levels.begin(), levels.end());
}

std::vector<double> ToneTrace::onsets() const
{
    // Two quiet frames before two sounding ones, so that a frame straddling an edge does not count twice.
    std::vector<double> times;

    // A tone already sounding in the first two frames is no onset. Quiet, quiet, sounding,
    // sounding gives one at frame 2, or 0.04 s.
    for (size_t i = 2; i + 1 < present.size(); ++i)
        if (! present[i - 2] && ! present[i - 1] && present[i] && present[i + 1])
            times.push_back (static_cast<double> (i) * frameSeconds);

    return times;
}

double ToneTrace::period() const
{
    const auto times = onsets();

    if (times.size() < 2)
        return 0.0;

    std::vector<double> gaps;

    for (size_t i = 1; i < times.size(); ++i)
        gaps.push_back (times[i] - times[i - 1]);

    // The median shrugs off a stray gap: 2.0, 4.0 and 4.0 give 4.0. With an even number of gaps it
    // is the upper of the middle two.
    std::nth_element (gaps.begin(), gaps.begin() + static_cast<long> (gaps.size() / 2), gaps.end());
    return gaps[gaps.size() / 2];
}

double meanDelayBetweenOnsets (const ToneTrace& first, const ToneTrace& second)
{
    const auto firstOnsets = first.onsets();
    const auto secondOnsets = second.onsets();
    double total = 0.0;
    int count = 0;

    for (auto onset : firstOnsets)
    {
        // Strictly later, so onsets at the same time do not pair. Onsets at 1.0 and 3.0 against
        // 1.2 and 3.4 average 0.3; one with no successor is left out.
        const auto next = std::upper_bound (secondOnsets.begin(), secondOnsets.end(), onset);

        if (next != secondOnsets.end())
        {
            total += *next - onset;
            ++count;
        }
    }

    return count > 0 ? total / count : -1.0;
}
