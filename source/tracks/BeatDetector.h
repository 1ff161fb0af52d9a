#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// Finds the onsets of a mono take by spectral flux with an adaptive threshold, and estimates
// its tempo from the intervals between them. It allocates and its cost grows with the take,
// so it runs off the audio thread; prepare() before each analysis.
class BeatDetector
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int hopSize = frameSize / 2;
    static constexpr int numBins = frameSize / 2 + 1;

    // Frames since the previous onset before another one is accepted.
    static constexpr int refractoryFrames = 13;

    // Clears every result; the second argument is ignored.
    void prepare (int newSampleRate, int);

    // State carries over between calls: a take fed in pieces gives what it gives in one call.
    void processBlock (const float* samples, int numSamples);

    // Beats per minute, a whole number from 60 to 200, or 0 when there is no estimate.
    double tempo = 0.0;
    // Sample positions, ascending, counted from the first sample after prepare().
    std::vector<int> onsets;
    // Flux of every frame analysed since prepare(), in frame order.
    std::vector<float> fluxHistory;
    float maxFlux = 0.0f;

private:
    static constexpr int minFramesForOnsetTest = 6;
    static constexpr int localWindowFrames = 31;
    static constexpr int minTempo = 60;
    static constexpr int maxTempo = 200;

    using TempoHistogram = std::array<double, maxTempo + 1>;

    void analyseFrame();
    float fluxAgainstPreviousFrame() const;
    bool exceedsLocalThreshold() const;
    bool isPastRefractoryPeriod (int frameIndex) const;
    void estimateTempo();
    static void addTempoCandidate (TempoHistogram& histogram, double bpm, double weight);

    int sampleRate = 0;
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> window;
    std::vector<float> previousMagnitudes;
    // Windowed frame in, magnitudes of bins 0 to numBins - 1 out; the FFT needs twice the frame.
    std::vector<float> fftBuffer;
    std::vector<float> frameBuffer;
};
