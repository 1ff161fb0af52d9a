#include "tracks/AudioToMidiConverter.h"
#include "tracks/DrumHitPower.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <vector>

namespace
{
    // The strongest frequency from 150 to 400 Hz 10 to 50 ms after the stroke, once the tone's
    // first glide is over.
    double snareToneFrequency (const float* samples, int numSamples, int position, double sampleRate)
    {
        const auto power = DrumHitPower::powerOf (samples, numSamples, position + (int) (0.01 * sampleRate),
                                                  (int) (0.04 * sampleRate), false);
        const auto binWidth = sampleRate / DrumHitPower::size;
        std::vector<double> body;

        for (size_t bin = 0; bin < power.size() && (double) bin * binWidth < 400.0; ++bin)
            body.push_back ((double) bin * binWidth < 150.0 ? 0.0 : (double) power[bin]);

        return (double) (std::max_element (body.begin(), body.end()) - body.begin()) * binWidth;
    }

    // The sound at `frequency` in a Hann window of about 23 ms centred on `centre`, its phase
    // taken against the start of the audio so that readings at different times compare.
    std::complex<double> tonePhasorAt (const float* samples, int numSamples, double sampleRate, double frequency, int centre)
    {
        const auto half = (int) (sampleRate * 0.0116);
        const auto step = juce::MathConstants<double>::twoPi * frequency / sampleRate;
        std::complex<double> sum;

        for (int i = juce::jmax (-half, -centre); i < half && centre + i < numSamples; ++i)
        {
            const auto window = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * i / half);
            sum += window * (double) samples[centre + i] * std::polar (1.0, -step * (centre + i));
        }

        return sum;
    }

    // The tone is read every millisecond from toneLead ms before the backbeat at `position` up
    // to `endPosition`: reading k is centred k - toneLead ms after the backbeat. Both readings of
    // the tone, as energy and with its phase, take the backbeat's peak as the loudest of the
    // first peakReadings.
    constexpr int toneLead = 10;
    constexpr int peakReadings = toneLead + 30;

    std::vector<int> toneReadingCentres (double sampleRate, int position, int endPosition)
    {
        const auto hop = sampleRate / 1000.0;
        std::vector<int> centres;

        for (auto centre = position - toneLead * hop; centre < endPosition; centre += hop)
            centres.push_back ((int) centre);

        return centres;
    }

    // A soft stroke a sixteenth after a backbeat, while the backbeat's wires still ring as loud
    // as the new stroke's, shows only in the snare's own tone: the tone dies within about
    // 100 ms, the wires do not. The tone is read near its own pitch every millisecond, over a
    // Hann window of about 23 ms (a wider band would let the wires in), as energy relative to
    // the backbeat's peak. Index k holds the time k - toneLead milliseconds after the backbeat.
    class SnareTone
    {
    public:
        SnareTone (const float* samples, int numSamples, double sampleRate, double frequency, int position, int endPosition)
        {
            for (const auto centre : toneReadingCentres (sampleRate, position, endPosition))
                energies.push_back (energyNear (samples, numSamples, sampleRate, frequency, centre));

            const auto loudest = *std::max_element (energies.begin(), energies.begin() + juce::jmin ((int) energies.size(), peakReadings));

            for (auto& energy : energies)
                energy /= juce::jmax (loudest, 1.0e-30);

            fitDecay();
        }

        int lastMs() const { return (int) energies.size() - 1 - toneLead; }

        double at (int ms) const { return energies[(size_t) (ms + toneLead)] + 1.0e-30; }

        // The backbeat's own decay, fitted from 20 to 55 ms and carried on.
        double decayAt (int ms) const { return std::pow (10.0, (intercept + slope * ms) / 10.0); }

        // The backbeat's tone as it sounded `ms` after its onset: what a softer stroke of the
        // same drum looks like, scaled.
        double strokeShape (int ms) const
        {
            if (ms < -toneLead)
                return 0.0;

            return ms <= fitEnd ? at (ms) : at (fitEnd) * std::pow (10.0, slope * (ms - fitEnd) / 10.0);
        }

        bool dies() const { return slope < 0.0 && lastMs() > fitEnd; }

    private:
        static constexpr int fitStart = 20, fitEnd = 55;
        std::vector<double> energies;
        double slope = 0.0, intercept = 0.0;

        void fitDecay()
        {
            if (lastMs() <= fitEnd)
                return;

            double sumT = 0.0, sumL = 0.0, sumTT = 0.0, sumTL = 0.0;
            const auto count = fitEnd - fitStart;

            for (int ms = fitStart; ms < fitEnd; ++ms)
            {
                const auto levelDb = 10.0 * std::log10 (at (ms));
                sumT += ms;
                sumL += levelDb;
                sumTT += (double) ms * ms;
                sumTL += ms * levelDb;
            }

            slope = (count * sumTL - sumT * sumL) / (count * sumTT - sumT * sumT);
            intercept = (sumL - slope * sumT) / count;
        }

        // The most energy at `frequency` or 20 Hz to either side (the tone glides a little)
        // in the window centred on `centre`.
        static double energyNear (const float* samples, int numSamples, double sampleRate, double frequency, int centre)
        {
            auto most = 0.0;

            for (const auto offset : { -20.0, 0.0, 20.0 })
                most = juce::jmax (most, std::norm (tonePhasorAt (samples, numSamples, sampleRate, frequency + offset, centre)));

            return most;
        }
    };

    // How well the tone around `strokeMs` is told by the backbeat's decay plus a steady floor
    // (a room's tail, a bass note), with and without a softer stroke of the same drum there.
    struct GhostFit
    {
        double strokeGain = 0.0, floor = 0.0, errorWith = 0.0, errorWithout = 0.0;

        static GhostFit at (const SnareTone& tone, int strokeMs, int lastMs)
        {
            // Least squares on relative error: each millisecond weighs by its own level.
            double a11 = 0.0, a12 = 0.0, a22 = 0.0, b1 = 0.0, b2 = 0.0;

            for (int ms = strokeMs - 10; ms <= lastMs; ++ms)
            {
                const auto weight = 1.0 / juce::square (tone.at (ms));
                const auto rest = tone.at (ms) - tone.decayAt (ms);
                const auto shape = tone.strokeShape (ms - strokeMs);
                a11 += weight;
                a12 += weight * shape;
                a22 += weight * shape * shape;
                b1 += weight * rest;
                b2 += weight * rest * shape;
            }

            GhostFit fit;
            fit.floor = (b1 * a22 - b2 * a12) / (a11 * a22 - a12 * a12);
            fit.strokeGain = (a11 * b2 - a12 * b1) / (a11 * a22 - a12 * a12);

            if (fit.floor < 0.0)
            {
                fit.floor = 0.0;
                fit.strokeGain = b2 / a22;
            }

            const auto floorAlone = juce::jmax (0.0, b1 / a11);
            auto squaresWith = 0.0, squaresWithout = 0.0;

            for (int ms = strokeMs - 10; ms <= lastMs; ++ms)
            {
                const auto withStroke = tone.decayAt (ms) + fit.floor + juce::jmax (0.0, fit.strokeGain) * tone.strokeShape (ms - strokeMs);
                squaresWith += juce::square (10.0 * std::log10 (withStroke / tone.at (ms)));
                squaresWithout += juce::square (10.0 * std::log10 ((tone.decayAt (ms) + floorAlone) / tone.at (ms)));
            }

            const auto count = lastMs - strokeMs + 11;
            fit.errorWith = std::sqrt (squaresWith / count);
            fit.errorWithout = std::sqrt (squaresWithout / count);
            return fit;
        }

        // A stroke 8 to 20 dB under the backbeat (a louder one renews the wires and is found
        // anyway), at least 2 dB over what was sounding, that tells the tone within 1.5 dB and
        // at least 1 dB better than the decay and floor alone.
        bool isGhost (const SnareTone& tone, int strokeMs) const
        {
            const auto gainDb = 10.0 * std::log10 (juce::jmax (strokeGain, 1.0e-30));
            const auto overDb = 10.0 * std::log10 (juce::jmax (strokeGain, 1.0e-30) / (tone.decayAt (strokeMs) + floor));
            return gainDb >= -20.0 && gainDb <= -8.0 && overDb >= 2.0 && errorWith <= 1.5 && errorWithout - errorWith >= 1.0;
        }
    };

    struct GhostStroke
    {
        int ms = 0;               // after the backbeat
        double energyGain = 0.0;  // against the backbeat
    };

    // The ghost stroke found 60 ms after the backbeat up to `searchEndMs`: of the onsets where
    // a softer stroke fits, the one that fits the tone best. An onset whose fit reads less than
    // the whole 45 ms of decay competes only while no whole one fits: a shorter stretch of a
    // hall's tail fits better for being short, and would hide the stroke before it.
    std::optional<GhostStroke> percussiveGhostAfter (const SnareTone& tone, int searchEndMs)
    {
        constexpr int wholeDecayMs = 45;
        std::optional<GhostStroke> best;
        auto bestError = 0.0;
        auto bestReadsWholeDecay = false;
        GhostFit bestFit;

        for (int strokeMs = 60; strokeMs <= searchEndMs; ++strokeMs)
        {
            // Each fit reads at least 25 ms of the stroke's decay.
            const auto lastMs = juce::jmin (strokeMs + wholeDecayMs, tone.lastMs());

            if (lastMs - strokeMs < 25 || (bestReadsWholeDecay && lastMs - strokeMs < wholeDecayMs))
                break;

            const auto fit = GhostFit::at (tone, strokeMs, lastMs);

            if (fit.strokeGain > 0.0 && (! best || fit.errorWith < bestError))
            {
                best = GhostStroke { strokeMs, fit.strokeGain };
                bestError = fit.errorWith;
                bestReadsWholeDecay = lastMs - strokeMs == wholeDecayMs;
                bestFit = fit;
            }
        }

        if (best && ! bestFit.isGhost (tone, best->ms))
            return {};

        return best;
    }

    // Where the backbeat's tone still sounds about as loud as a ghost's, the two interfere: their
    // energies do not add, and the ghost may even cancel the backbeat's tone for a while. There
    // the tone is read with its phase, relative to the backbeat's peak, every millisecond.
    class SnareTonePhasors
    {
    public:
        SnareTonePhasors (const float* samples, int numSamples, double sampleRate, double frequency, int position, int endPosition)
        {
            for (const auto centre : toneReadingCentres (sampleRate, position, endPosition))
                phasors.push_back (tonePhasorAt (samples, numSamples, sampleRate, frequency, centre));

            auto loudest = 1.0e-30;

            for (int k = 0; k < juce::jmin ((int) phasors.size(), peakReadings); ++k)
                loudest = juce::jmax (loudest, std::norm (phasors[(size_t) k]));

            for (auto& phasor : phasors)
                phasor /= std::sqrt (loudest);

            lateStep = decayStep (35, shapeEnd);
        }

        int lastMs() const { return (int) phasors.size() - 1 - toneLead; }

        std::complex<double> at (int ms) const { return phasors[(size_t) (ms + toneLead)]; }

        // The step from one millisecond to the next of a tone that decays steadily over
        // [fromMs, toMs]: the least-squares prediction of each reading from the one before, never
        // growing.
        std::complex<double> decayStep (int fromMs, int toMs) const
        {
            std::complex<double> sum;
            auto energy = 1.0e-30;

            for (int ms = fromMs; ms < toMs; ++ms)
            {
                sum += at (ms + 1) * std::conj (at (ms));
                energy += std::norm (at (ms));
            }

            const auto step = sum / energy;
            return std::abs (step) > 1.0 ? step / std::abs (step) : step;
        }

        // The backbeat's tone as it sounded `ms` after its onset, carried on at its late decay:
        // what a softer stroke of the same drum looks like, scaled and turned.
        std::complex<double> strokeShape (int ms) const
        {
            if (ms < -toneLead)
                return {};

            return ms <= shapeEnd ? at (ms) : at (shapeEnd) * std::pow (lateStep, (double) (ms - shapeEnd));
        }

    private:
        static constexpr int shapeEnd = 55;
        std::vector<std::complex<double>> phasors;
        std::complex<double> lateStep;
    };

    // The tone around `strokeMs` told by the backbeat's ring, carried on from how it decayed just
    // before the stroke's window, plus a softer stroke of the same drum there: both by least
    // squares on the phasors, so that a ring and a stroke that cancel are told as well as ones
    // that add.
    struct PhasorGhostFit
    {
        std::complex<double> strokeGain;
        double ringEnergy = 0.0, residualWithout = 0.0, residualWith = 0.0;
        int count = 0;

        static PhasorGhostFit at (const SnareTonePhasors& tone, int strokeMs, int lastMs)
        {
            // The readings 12 ms and more before the stroke hold nothing of it.
            const auto step = tone.decayStep (juce::jmax (20, strokeMs - 40), strokeMs - 12);
            std::complex<double> ringWithStroke, ringTone, strokeTone;
            auto ringSquares = 0.0, strokeSquares = 0.0, toneSquares = 0.0;
            PhasorGhostFit fit;

            // Silence leaves no ring to carry on.
            if (std::abs (step) == 0.0)
                return fit;

            for (int ms = strokeMs - 25; ms <= lastMs; ++ms)
            {
                const auto ring = std::pow (step, (double) (ms - strokeMs));
                const auto stroke = tone.strokeShape (ms - strokeMs);
                ringSquares += std::norm (ring);
                strokeSquares += std::norm (stroke);
                ringWithStroke += std::conj (ring) * stroke;
                ringTone += std::conj (ring) * tone.at (ms);
                strokeTone += std::conj (stroke) * tone.at (ms);
                toneSquares += std::norm (tone.at (ms));
                ++fit.count;
            }

            const auto determinant = ringSquares * strokeSquares - std::norm (ringWithStroke);
            fit.residualWithout = toneSquares - std::norm (ringTone) / ringSquares;
            fit.residualWith = fit.residualWithout;

            if (determinant <= 1.0e-30)
                return fit;

            const auto ringGain = (strokeSquares * ringTone - ringWithStroke * strokeTone) / determinant;
            fit.strokeGain = (ringSquares * strokeTone - std::conj (ringWithStroke) * ringTone) / determinant;
            fit.ringEnergy = std::norm (ringGain);
            fit.residualWith = toneSquares - std::real (std::conj (ringGain) * ringTone + std::conj (fit.strokeGain) * strokeTone);
            return fit;
        }

        double explained() const { return residualWithout - residualWith; }

        // A stroke 8 to 20 dB under the backbeat, at most 6 dB over the ring it meets (further
        // over, what sounds is a room's tail of the tone, which the fit would bend to), that
        // tells 90 % of what the ring alone leaves and leaves unexplained at most a twenty-fifth
        // of its own energy per millisecond.
        bool isGhost() const
        {
            const auto energyGain = std::norm (strokeGain);
            const auto gainDb = 10.0 * std::log10 (juce::jmax (energyGain, 1.0e-30));
            return gainDb >= -20.0 && gainDb <= -8.0 && energyGain <= 4.0 * ringEnergy && explained() >= 0.9 * residualWithout
                   && residualWith / count <= 0.04 * energyGain;
        }
    };

    // The ghost stroke found 60 ms after the backbeat up to `searchEndMs` by its phasors: where a
    // softer stroke explains most of the tone. A best fit at the very start of the search is the
    // backbeat's own tail bending, not a stroke.
    std::optional<GhostStroke> phasorGhostAfter (const SnareTonePhasors& tone, int searchEndMs)
    {
        constexpr int firstMs = 60;
        std::optional<PhasorGhostFit> best;
        auto bestMs = firstMs;

        for (int strokeMs = firstMs; strokeMs <= searchEndMs; ++strokeMs)
        {
            const auto lastMs = juce::jmin (strokeMs + 45, tone.lastMs());

            if (lastMs - strokeMs < 25)
                break;

            const auto fit = PhasorGhostFit::at (tone, strokeMs, lastMs);

            if (! best || fit.explained() > best->explained())
            {
                best = fit;
                bestMs = strokeMs;
            }
        }

        if (! best || bestMs == firstMs || ! best->isGhost())
            return {};

        return GhostStroke { bestMs, std::norm (best->strokeGain) };
    }
}

// A second look after each snare stroke for a softer stroke of the same drum 60 to 160 ms
// later, before the next hit, which the onset strengths miss under the backbeat's wires.
std::vector<AudioToMidiConverter::Onset> AudioToMidiConverter::withGhostStrokes (const float* samples, int numSamples,
                                                                                double sampleRate, std::vector<Onset> onsets)
{
    const auto samplesOf = [&] (int ms) { return (int) (sampleRate * ms / 1000.0); };
    const auto found = onsets.size();

    for (size_t i = 0; i < found; ++i)
    {
        if (onsets[i].noteNumber != snare)
            continue;

        const auto position = onsets[i].position;
        const auto next = i + 1 < found ? onsets[i + 1].position : numSamples;
        const auto searchEnd = juce::jmin (position + samplesOf (160), next - samplesOf (30));

        if (searchEnd <= position + samplesOf (60))
            continue;

        const auto frequency = snareToneFrequency (samples, numSamples, position, sampleRate);
        const auto toneEnd = juce::jmin (position + samplesOf (210), next - samplesOf (12));
        const SnareTone tone (samples, numSamples, sampleRate, frequency, position, toneEnd);

        if (! tone.dies())
            continue;

        const auto searchEndMs = (int) ((searchEnd - position) * 1000.0 / sampleRate);
        auto ghost = percussiveGhostAfter (tone, searchEndMs);

        if (! ghost)
            ghost = phasorGhostAfter (SnareTonePhasors (samples, numSamples, sampleRate, frequency, position, toneEnd), searchEndMs);

        if (ghost)
            onsets.push_back ({ position + samplesOf (ghost->ms), onsets[i].strength * (float) std::sqrt (ghost->energyGain), snare });
    }

    std::sort (onsets.begin(), onsets.end(), [] (const Onset& a, const Onset& b) { return a.position < b.position; });
    return onsets;
}
