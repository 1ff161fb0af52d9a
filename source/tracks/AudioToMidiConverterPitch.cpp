/*
 * Finds the pitch of single-voice audio and turns it into MIDI notes. trackPitch slides a frame
 * over the samples and measures level and pitch for each; the pitch comes from detectPitchUpTo,
 * which looks for the shortest lag at which the sound matches a shifted copy of itself.
 * segmentNotes then joins neighbouring frames of similar pitch into notes, so it needs the frames
 * in time order and spaced by melodicHop. Results pass between the steps as arguments and return
 * values, with positions counted in samples.
 */
#include "tracks/AudioToMidiConverter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>

float AudioToMidiConverter::yinDetectPitch (const float* samples, int numSamples, double sampleRate, float& confidence)
{
    return detectPitchUpTo (samples, numSamples, sampleRate, 1500.0, confidence);
}

// Returns 0 with zero confidence when no pitch is found. Half the samples form the comparison
// window and maxLag is at most that half, so window + maxLag never reads past numSamples.
float AudioToMidiConverter::detectPitchUpTo (const float* samples, int numSamples, double sampleRate, double highestHz,
                                             float& confidence)
{
    confidence = 0.0f;
    const auto window = numSamples / 2;
    const auto maxLag = juce::jmin (window, (int) (sampleRate / lowestPitchHz));
    // The highest pitch sets the shortest lag: 44100 Hz and a 1500 Hz limit give lag 29. A buffer
    // too short to hold more lags than this is refused below.
    const auto minLag = juce::jmax (2, (int) (sampleRate / highestHz));

    if (minLag >= maxLag)
        return 0.0f;

    const auto difference = normalisedDifference (samples, window, maxLag);
    auto lag = firstDipBelowThreshold (difference, minLag, maxLag);

    if (lag < 0)
    {
        // With no clear dip the deepest one still counts, provided it is no higher than 0.5; noisy
        // but pitched sound passes this way with a lower confidence.
        lag = deepestLag (difference, minLag, maxLag);

        if (difference[(size_t) lag] > 0.5f)
            return 0.0f;
    }

    lag = shortestRepeatingPeriod (difference, lag, minLag, maxLag);
    const auto refinedLag = refineLag (difference, lag, maxLag);

    if (refinedLag < 1.0 || repeatsWithinShorterPeriod (difference, lag, minLag))
        return 0.0f;

    // Uses the whole-sample lag, since the curve has no value at the refined one.
    confidence = 1.0f - difference[(size_t) lag];
    return (float) (sampleRate / refinedLag);
}

// Audio that repeats after a period also repeats after two or three of them, and where a note
// starts or changes the dips at those multiples may be the deeper: the shortest period that
// repeats nearly as well is the one heard.
int AudioToMidiConverter::shortestRepeatingPeriod (const std::vector<float>& difference, int lag, int minLag, int maxLag)
{
    constexpr float nearlyAsWell = 0.1f;

    // Large divisors come first so that the shortest period wins. With lag 300 and minLag 29 the
    // search starts at 300 / 10 = 30 and ends at 150.
    for (int divisor = lag / minLag; divisor >= 2; --divisor)
    {
        const auto centre = (int) std::lround ((double) lag / divisor);
        auto best = centre;

        // The true period is rarely a whole number of samples, so the dip may lie a little beside
        // the rounded quotient.
        for (auto candidate = juce::jmax (minLag, centre - 2); candidate <= juce::jmin (maxLag, centre + 2); ++candidate)
            if (difference[(size_t) candidate] < difference[(size_t) best])
                best = candidate;

        if (best >= minLag && difference[(size_t) best] <= difference[(size_t) lag] + nearlyAsWell)
            return best;
    }

    return lag;
}

// A tone above the range also repeats at multiples of its period that lie inside the range:
// without this test it would be reported one or more octaves down.
bool AudioToMidiConverter::repeatsWithinShorterPeriod (const std::vector<float>& difference, int lag, int minLag)
{
    for (int divisor = 2; lag / divisor >= 1; ++divisor)
        for (const auto period : { lag / divisor, (lag + divisor - 1) / divisor })
            if (period >= 1 && period < minLag && difference[(size_t) period] < dipThreshold)
                return true;

    return false;
}

std::vector<MidiNote> AudioToMidiConverter::segmentNotes (const std::vector<PitchFrame>& frames, double sampleRate)
{
    struct OpenNote
    {
        int start;
        double pitchSum;
        int numFrames;
        float loudestDb;

        double meanPitch() const { return pitchSum / numFrames; }
    };

    // 50 ms in samples, for example 2205 at 44100 Hz.
    const auto minimumLength = (int) (sampleRate * 50.0 / 1000.0);
    std::vector<MidiNote> notes;
    std::optional<OpenNote> open;

    // Ends the open note at the exclusive position end. Notes that are too short are dropped, but
    // the state is reset either way. Loudness maps linearly to velocity: -6 dB gives 1.0, -23 dB
    // gives 0.5, and -40 dB or less is held at 0.05.
    const auto close = [&] (int end)
    {
        if (open.has_value() && end - open->start >= minimumLength)
            notes.push_back ({ juce::jlimit (0, 127, (int) std::round (open->meanPitch())),
                               juce::jlimit (0.05f, 1.0f, (open->loudestDb + 40.0f) / 34.0f),
                               open->start,
                               end - open->start });

        open.reset();
    };

    for (const auto& frame : frames)
    {
        const auto pitch = voicedMidiPitch (frame);

        if (! pitch.has_value())
        {
            close (frame.start);
            continue;
        }

        // Comparing with the running mean rather than the last frame lets a pitch waver by up to
        // 0.8 semitone without splitting the note. After a split the same frame opens the next
        // note, so the two meet without a gap.
        if (open.has_value() && std::abs (*pitch - open->meanPitch()) > 0.8)
            close (frame.start);

        if (! open.has_value())
        {
            open = OpenNote { frame.start, *pitch, 1, frame.levelDb };
            continue;
        }

        open->pitchSum += *pitch;
        ++open->numFrames;
        open->loudestDb = juce::jmax (open->loudestDb, frame.levelDb);
    }

    // A note still sounding at the end has no later frame to close it, so it is given one hop past
    // the last frame's start.
    if (! frames.empty())
        close (frames.back().start + melodicHop);

    return notes;
}

// The squared difference at each lag is the energies of the two stretches less twice their
// correlation; the correlations of all lags come from one pair of FFTs instead of a sum per lag.
std::vector<float> AudioToMidiConverter::normalisedDifference (const float* samples, int window, int maxLag)
{
    // The transform must hold window + maxLag samples, or the correlation would wrap round and mix
    // in the start of the buffer. 1024 + 600 = 1624 gives order 11, size 2048.
    const auto order = juce::jmax (1, (int) std::ceil (std::log2 ((double) (window + maxLag))));
    const auto size = 1 << order;
    // JUCE's real-only transforms work in place and need room for twice the transform size.
    std::vector<float> head ((size_t) (2 * size), 0.0f);
    std::vector<float> whole ((size_t) (2 * size), 0.0f);
    std::copy (samples, samples + window, head.begin());
    std::copy (samples, samples + window + maxLag, whole.begin());

    const juce::dsp::FFT fft (order);
    fft.performRealOnlyForwardTransform (head.data(), true);
    fft.performRealOnlyForwardTransform (whole.data(), true);

    for (int bin = 0; bin <= size / 2; ++bin)
    {
        // The negated imaginary part is the conjugate, which makes the product a correlation
        // instead of a convolution.
        const std::complex<float> a (head[(size_t) (2 * bin)], -head[(size_t) (2 * bin + 1)]);
        const std::complex<float> b (whole[(size_t) (2 * bin)], whole[(size_t) (2 * bin + 1)]);
        const auto product = a * b;
        whole[(size_t) (2 * bin)] = product.real();
        whole[(size_t) (2 * bin + 1)] = product.imag();
    }

    fft.performRealOnlyInverseTransform (whole.data());
    const auto& correlation = whole;

    const auto headEnergy = (double) energy (samples, window);
    auto shiftedEnergy = headEnergy;
    std::vector<float> difference ((size_t) maxLag + 1, 1.0f);
    double runningSum = 0.0;

    for (int lag = 1; lag <= maxLag; ++lag)
    {
        const auto leaving = (double) samples[lag - 1];
        const auto entering = (double) samples[lag - 1 + window];
        // Slides the energy of the shifted stretch along by one sample, so it covers samples[lag]
        // to samples[lag + window - 1] without a new sum.
        shiftedEnergy += entering * entering - leaving * leaving;
        // Rounding can push a near-perfect match slightly below zero, hence the clamp.
        const auto sum = juce::jmax (0.0, headEnergy + shiftedEnergy - 2.0 * (double) correlation[(size_t) lag]);

        runningSum += sum;
        // Divides by the mean of the sums so far, so values near 0 mean a strong match whatever
        // the loudness, and small lags don't win merely by being small. Silence yields 1, meaning
        // no match.
        difference[(size_t) lag] = runningSum < 1.0e-10 ? 1.0f : (float) (sum * lag / runningSum);
    }

    return difference;
}

int AudioToMidiConverter::firstDipBelowThreshold (const std::vector<float>& difference, int minLag, int maxLag)
{
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        if (difference[(size_t) lag] >= dipThreshold)
            continue;

        // The first value under the threshold is usually on the slope, so walk down to the bottom
        // of that dip.
        while (lag < maxLag && difference[(size_t) lag + 1] < difference[(size_t) lag])
            ++lag;

        return lag;
    }

    return -1;
}

int AudioToMidiConverter::deepestLag (const std::vector<float>& difference, int minLag, int maxLag)
{
    const auto first = difference.begin() + minLag;
    // Among equal minima the shortest lag is returned; maxLag itself is included.
    return minLag + (int) (std::min_element (first, difference.begin() + maxLag + 1) - first);
}

// The vertex of the parabola through the neighbours gives the lag between samples.
double AudioToMidiConverter::refineLag (const std::vector<float>& difference, int lag, int maxLag)
{
    // At either end a neighbour is missing, so the whole lag is kept.
    if (lag <= 0 || lag >= maxLag)
        return lag;

    const double before = difference[(size_t) lag - 1];
    const double at = difference[(size_t) lag];
    const double after = difference[(size_t) lag + 1];
    const auto curvature = before - 2.0 * at + after;

    if (std::abs (2.0 * curvature) <= 1.0e-10)
        return lag;

    // With 0.3, 0.1 and 0.2 around the lag, the curvature is 0.3 and the shift 0.1 / 0.6, about
    // 0.17 towards the lower neighbour.
    return lag + (before - after) / (2.0 * curvature);
}

std::vector<AudioToMidiConverter::PitchFrame> AudioToMidiConverter::trackPitch (const std::vector<float>& x,
                                                                               double sampleRate, int frameSize)
{
    std::vector<PitchFrame> frames;

    // Only whole frames are analysed; a remainder shorter than frameSize yields no frame.
    for (size_t start = 0; start + (size_t) frameSize <= x.size(); start += melodicHop)
    {
        PitchFrame frame;
        frame.start = (int) start;
        const auto level = frameSize < 2 ? 0.0f : rms (x.data() + start, frameSize);
        frame.levelDb = level < 1.0e-10f ? -100.0f : 20.0f * std::log10 (level);

        // Quiet frames skip the costly detection but are still stored, because segmentNotes needs
        // them to end a note.
        if (frame.levelDb > silenceDb)
            frame.frequency = detectPitchUpTo (x.data() + start, frameSize, sampleRate, highestTrackedPitchHz, frame.confidence);

        frames.push_back (frame);
    }

    return frames;
}

std::optional<double> AudioToMidiConverter::voicedMidiPitch (const PitchFrame& frame)
{
    if (frame.levelDb <= silenceDb || frame.frequency <= 0.0f || frame.confidence <= 0.3f)
        return std::nullopt;

    // Stays fractional so that segmentNotes can average before rounding: 440 Hz gives 69, 220 Hz
    // gives 57. The check above keeps zero frequencies out of the logarithm.
    const auto pitch = 12.0 * std::log2 (frame.frequency / 440.0) + 69.0;

    if (pitch < 0.0 || pitch > 127.0)
        return std::nullopt;

    return pitch;
}
