/*
 * Cuts incoming samples into half-overlapping frames, scores each by how much its spectrum grew
 * since the frame before, and records as onsets the frames whose growth stands out. processBlock()
 * gathers samples and hands full frames to analyseFrame(), which stores the flux before testing
 * it, because the threshold test reads it back from the history. From the fourth onset on, each
 * new one triggers a fresh tempo estimate over all of them. prepare() has to come first.
 */
#include "tracks/BeatDetector.h"

#include <algorithm>
#include <cmath>
#include <numeric>

void BeatDetector::prepare (int newSampleRate, int)
{
    sampleRate = newSampleRate;

    window.resize (frameSize);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), frameSize,
                                                              juce::dsp::WindowingFunction<float>::hann, false);

    // With zeros to compare against, the first frame's flux is the sum of its own magnitudes.
    previousMagnitudes.assign (numBins, 0.0f);
    fftBuffer.assign (2 * frameSize, 0.0f);
    frameBuffer.clear();
    frameBuffer.reserve (frameSize);
    onsets.clear();
    fluxHistory.clear();
    tempo = 0.0;
    maxFlux = 0.0f;
}

void BeatDetector::processBlock (const float* samples, int numSamples)
{
    // Before the first prepare() there is no window to analyse with.
    if (window.empty())
        return;

    for (int consumed = 0; consumed < numSamples;)
    {
        const auto count = std::min (numSamples - consumed, frameSize - (int) frameBuffer.size());
        frameBuffer.insert (frameBuffer.end(), samples + consumed, samples + consumed + count);
        consumed += count;

        if ((int) frameBuffer.size() == frameSize)
        {
            analyseFrame();
            // Keeping the last 512 samples makes frame n start at sample n * 512, which the onset
            // positions rely on. Samples short of a full frame wait here for the next call.
            frameBuffer.erase (frameBuffer.begin(), frameBuffer.begin() + hopSize);
        }
    }
}

void BeatDetector::analyseFrame()
{
    const auto frameIndex = (int) fluxHistory.size();

    juce::FloatVectorOperations::multiply (fftBuffer.data(), frameBuffer.data(), window.data(), frameSize);
    // JUCE's forward transform is unscaled, so these are the plain DFT magnitudes.
    fft.performFrequencyOnlyForwardTransform (fftBuffer.data(), true);

    // The flux has to be taken before the copy below, which overwrites the spectrum it is measured
    // against.
    const auto flux = fluxAgainstPreviousFrame();
    std::copy_n (fftBuffer.begin(), numBins, previousMagnitudes.begin());
    fluxHistory.push_back (flux);
    maxFlux = std::max (maxFlux, flux);

    if (frameIndex + 1 < minFramesForOnsetTest || ! exceedsLocalThreshold() || ! isPastRefractoryPeriod (frameIndex))
        return;

    onsets.push_back (frameIndex * hopSize);

    if (onsets.size() >= 4)
        estimateTempo();
}

float BeatDetector::fluxAgainstPreviousFrame() const
{
    float flux = 0.0f;

    for (int bin = 0; bin < numBins; ++bin)
        flux += std::max (0.0f, fftBuffer[(size_t) bin] - previousMagnitudes[(size_t) bin]);

    return flux;
}

bool BeatDetector::exceedsLocalThreshold() const
{
    const auto count = std::min (fluxHistory.size(), (size_t) localWindowFrames);
    const auto first = fluxHistory.end() - (std::ptrdiff_t) count;
    const auto last = fluxHistory.end();

    const auto mean = std::accumulate (first, last, 0.0) / (double) count;
    const auto squaredDeviations = std::accumulate (first, last, 0.0, [mean] (double sum, float value)
                                                    { return sum + (value - mean) * (value - mean); });
    const auto deviation = std::sqrt (squaredDeviations / (double) count);

    // The second term rejects small rises in near silence: with a largest flux of 200 so far,
    // nothing up to 30 passes. Mean and deviation include the frame under test.
    const auto threshold = std::max (mean + 3.0 * deviation, 0.15 * (double) maxFlux);
    return (double) fluxHistory.back() > threshold;
}

bool BeatDetector::isPastRefractoryPeriod (int frameIndex) const
{
    // Onsets are stored as multiples of hopSize, so the division gives back the exact frame index.
    return onsets.empty() || frameIndex - onsets.back() / hopSize >= refractoryFrames;
}

void BeatDetector::estimateTempo()
{
    TempoHistogram histogram {};
    int intervalsCounted = 0;

    for (size_t k = 1; k < onsets.size(); ++k)
    {
        const auto seconds = (double) (onsets[k] - onsets[k - 1]) / (double) sampleRate;

        // Within these limits the tempo lies between 30 and 400, so it, its double or its half
        // falls within 60 to 200.
        if (seconds <= 0.15 || seconds >= 2.0)
            continue;

        ++intervalsCounted;
        const auto bpm = 60.0 / seconds;
        // For example, 43 hops at 44100 Hz last 0.499 s, or 120.2 bpm: 120 gets the full weight,
        // 60 gets half, and 240 is dropped.
        addTempoCandidate (histogram, bpm, 1.0);
        addTempoCandidate (histogram, bpm * 2.0, 0.5);
        addTempoCandidate (histogram, bpm / 2.0, 0.5);
    }

    if (intervalsCounted < 3)
    {
        tempo = 0.0;
        return;
    }

    // max_element keeps the first of equal peaks: the lowest tempo wins a tie.
    const auto peak = std::max_element (histogram.begin() + minTempo, histogram.end());
    tempo = (double) std::distance (histogram.begin(), peak);
}

void BeatDetector::addTempoCandidate (TempoHistogram& histogram, double bpm, double weight)
{
    if (bpm < minTempo || bpm > maxTempo)
        return;

    const auto centre = (int) std::round (bpm);

    // Neighbouring bins get a share that falls with distance (about 0.78 one bin away, 0.37 two
    // away), so slightly uneven intervals still add up to one peak.
    for (int bin = std::max (minTempo, centre - 3); bin <= std::min (maxTempo, centre + 3); ++bin)
        histogram[(size_t) bin] += weight * std::exp (-0.25 * (bin - centre) * (bin - centre));
}
