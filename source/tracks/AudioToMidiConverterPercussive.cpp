#include "tracks/AudioToMidiConverter.h"
#include "tracks/DrumHitPower.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace
{
    // Below this an energy counts as silence: about -90 dB per sample.
    constexpr double percussiveEnergyFloor = 1.0e-9;

    // A band more than 40 dB below the rest of its frame renews nothing.
    constexpr double percussiveFrameFloor = 1.0e-4;

    // A hit is new against what sounded up to 100 ms before it, remembered 1 dB weaker with
    // each hop back: the reflections of a room that build up after a hit, and the next bounce
    // of a flam's grace note, bring nothing new, while the next hit of a fast pattern does.
    constexpr size_t percussiveMemoryHops = 18;
    constexpr double percussiveMemoryDecay = 0.8;

    // A hit renews at least this share of its two most renewed bands; the swings of steady
    // noise renew less.
    constexpr float percussiveLeastRenewal = 0.35f;

    // Below 350 Hz a band holds only a few bins, whose energy swings in any reverberation:
    // there it is remembered for 230 ms, 0.25 dB weaker with each hop.
    constexpr size_t percussiveNumLowBands = 3;
    constexpr size_t percussiveLowMemoryHops = 40;
    constexpr double percussiveLowMemoryDecay = 0.944;

    // A low band whose neighbourhood has died steadily over the last blocks of hops, each
    // block's most at least 3 dB under the one before, down to 18 dB under the most it held
    // within its memory, holds a tone dying away in a dry room: a reverberation neither dies
    // that steadily nor that deep so soon. Such a band remembers only 3 dB over its own latest
    // block, so a soft stroke under the tail of a louder one counts as new.
    constexpr size_t percussiveDecayBlockHops = 4;
    constexpr size_t percussiveDecayBlocks = 3;
    constexpr double percussiveSteadyDecayStep = 2.0;
    constexpr double percussiveDryDepth = 63.0;
    constexpr double percussiveSteadyDecayMargin = 2.0;

    // Octave bands of a 1024-point spectrum from its first bin up to half the sample rate.
    constexpr int percussiveNumFluxBands = 9;

    std::array<double, percussiveNumFluxBands> percussiveOctaveBands (const float* magnitudes)
    {
        std::array<double, percussiveNumFluxBands> bands {};

        for (int band = 0; band < percussiveNumFluxBands; ++band)
            for (int bin = 1 << band; bin < 2 << band; ++bin)
                bands[(size_t) band] += (double) magnitudes[bin] * magnitudes[bin];

        return bands;
    }

    // From the sixth band up (about 1.4 kHz) sound is noise, of wires and hats, that does not
    // sweep: there a neighbour masks a band only where it is more than 6 dB louder, so the
    // wires of a soft stroke still count as new beside a louder hat's tail.
    constexpr size_t percussiveFirstNoiseBand = 5;
    constexpr double percussiveNoiseNeighbourShare = 0.25;

    // The most energy a band or its neighbours held: a sweep that carries energy from one band
    // into the next renews neither.
    double percussiveNeighbourhoodEnergy (const std::array<double, percussiveNumFluxBands>& bands, size_t band)
    {
        const auto share = band >= percussiveFirstNoiseBand ? percussiveNoiseNeighbourShare : 1.0;
        auto most = bands[band];

        if (band > 0)
            most = juce::jmax (most, share * bands[band - 1]);

        if (band + 1 < bands.size())
            most = juce::jmax (most, share * bands[band + 1]);

        return most;
    }

    using PercussiveBands = std::array<double, percussiveNumFluxBands>;

    // The first two bands hold only the three lowest bins, up to about 150 Hz, whose energies
    // swing together as a low tail's reflections beat in a hall: they count as one band, so that
    // such a swing alone does not make a hit, while a drum's body or click renews bands above.
    constexpr size_t percussiveNumBassBands = 2;

    // The mean of the two most renewed bands.
    float percussiveStrengthOf (const PercussiveBands& renewed)
    {
        std::array<double, percussiveNumFluxBands - percussiveNumBassBands + 1> bands {};
        bands[0] = *std::max_element (renewed.begin(), renewed.begin() + percussiveNumBassBands);
        std::copy (renewed.begin() + percussiveNumBassBands, renewed.end(), bands.begin() + 1);
        std::partial_sort (bands.begin(), bands.begin() + 2, bands.end(), std::greater<>());
        return (float) ((bands[0] + bands[1]) / 2.0);
    }

    bool percussiveDiesAwayDry (const std::vector<PercussiveBands>& bandEnergies, size_t frame, size_t band)
    {
        if (frame < 2 + percussiveDecayBlockHops * percussiveDecayBlocks)
            return false;

        std::array<double, percussiveDecayBlocks> most {};

        for (size_t block = 0; block < most.size(); ++block)
            for (size_t hop = 0; hop < percussiveDecayBlockHops; ++hop)
                most[block] = juce::jmax (most[block], percussiveNeighbourhoodEnergy (
                                                           bandEnergies[frame - 2 - block * percussiveDecayBlockHops - hop], band));

        for (size_t block = 1; block < most.size(); ++block)
            if (most[block - 1] * percussiveSteadyDecayStep > most[block])
                return false;

        auto remembered = 0.0;

        for (size_t back = 2; back <= percussiveLowMemoryHops && back <= frame; ++back)
            remembered = juce::jmax (remembered, percussiveNeighbourhoodEnergy (bandEnergies[frame - back], band));

        return most[0] * percussiveDryDepth <= remembered;
    }

    // The most the band itself held in the latest block of hops before `frame`.
    double percussiveLatestMost (const std::vector<PercussiveBands>& bandEnergies, size_t frame, size_t band)
    {
        auto most = 0.0;

        for (size_t hop = 0; hop < percussiveDecayBlockHops; ++hop)
            most = juce::jmax (most, bandEnergies[frame - 2 - hop][band]);

        return most;
    }

    // The audio split into four bands (zero-phase, so no band lags behind another), with running
    // sums of squares to read the energy of any stretch of each.
    class PercussiveBandEnergies
    {
    public:
        static constexpr int numBands = 4;

        PercussiveBandEnergies (const float* samples, int numSamples, double sampleRate)
        {
            // Edges in Hz; 0 leaves that side open.
            constexpr std::array<std::pair<float, float>, numBands> edges { { { 0.0f, 150.0f },
                                                                              { 150.0f, 1000.0f },
                                                                              { 1000.0f, 5000.0f },
                                                                              { 5000.0f, 0.0f } } };

            for (size_t band = 0; band < (size_t) numBands; ++band)
            {
                std::vector<float> y (samples, samples + numSamples);
                using Coefficients = juce::dsp::IIR::Coefficients<float>;

                if (edges[band].first > 0.0f)
                    filterBothWays (y, Coefficients::makeHighPass (sampleRate, edges[band].first));

                if (edges[band].second > 0.0f)
                    filterBothWays (y, Coefficients::makeLowPass (sampleRate, edges[band].second));

                auto& sums = squares[band];
                sums.assign ((size_t) numSamples + 1, 0.0);

                for (size_t i = 0; i < y.size(); ++i)
                    sums[i + 1] = sums[i] + (double) y[i] * y[i];
            }
        }

        // Each band's stretch spans at least a period of its lowest frequencies, so that the
        // energy of a steady tone does not swing with its phase.
        static constexpr std::array<int, numBands> stretchLengths { 1024, 512, 256, 256 };

        // The energy of each band in the stretch from `position` and in the one before it.
        std::array<std::pair<double, double>, numBands> aroundPoint (int position) const
        {
            std::array<std::pair<double, double>, numBands> energies {};

            for (size_t band = 0; band < energies.size(); ++band)
            {
                const auto& sums = squares[band];
                const auto last = (int) sums.size() - 1;
                const auto length = stretchLengths[band];
                energies[band] = { stretch (sums, position, juce::jmin (last, position + length)),
                                   stretch (sums, juce::jmax (0, position - length), position) };
            }

            return energies;
        }

    private:
        std::array<std::vector<double>, numBands> squares;

        static double stretch (const std::vector<double>& sums, int from, int to)
        {
            return sums[(size_t) to] - sums[(size_t) from];
        }

        static void filterBothWays (std::vector<float>& y, const juce::dsp::IIR::Coefficients<float>::Ptr& coefficients)
        {
            for (auto pass = 0; pass < 2; ++pass)
            {
                juce::dsp::IIR::Filter<float> filter (coefficients);

                for (auto& sample : y)
                    sample = filter.processSample (sample);

                std::reverse (y.begin(), y.end());
            }
        }
    };

    // What a hit adds to the spectrum: the energy after it beyond twice what sounded near each
    // frequency before it (which also absorbs the spread of tails cut off by the windows), in
    // all, in the body below 400 Hz, from 1.5 kHz up and from 5 kHz up, and the body's pitch.
    struct PercussiveHitSpectrum
    {
        // A hit that adds less than this share of what sounds after it renews a ring.
        static constexpr double restrikeShare = 0.01;

        double total = 0.0, body = 0.0, bright = 0.0, high = 0.0, bodyFrequency = 0.0;
        // The hit adds next to nothing to what sounds: a drum or its wires struck again.
        bool addsLittle = false;

        static PercussiveHitSpectrum of (const float* samples, int numSamples, int position, int length,
                                         double sampleRate)
        {
            const auto after = DrumHitPower::powerOf (samples, numSamples, position, length, false);
            const auto before = DrumHitPower::spreadOf (
                DrumHitPower::powerOf (samples, numSamples, position, length, true), sampleRate);
            const auto binWidth = sampleRate / DrumHitPower::size;
            PercussiveHitSpectrum hit;

            hit.addBands (after, before, binWidth, 2.0);
            PercussiveHitSpectrum sounding;
            sounding.addBands (after, before, binWidth, 0.0);

            // A drum struck again while it still rings adds little beyond its own ring but its
            // attack: what sounds after the hit then tells what was struck.
            const auto addsLittle = hit.total < restrikeShare * sounding.total;

            if (addsLittle && bodyGrowsAt (samples, numSamples, position, binWidth))
                hit = sounding;

            hit.addsLittle = addsLittle;

            // The body's pitch is the lower of the strongest frequencies in the strike, from 5 to
            // 50 ms, and in the later half of the segment, where a bass drum's downward sweep has
            // settled: a bass note that starts with the drum takes over the later half, but not
            // the strike.
            const auto strikeStart = juce::jmin (length / 2, (int) (0.005 * sampleRate));
            const auto strikeLength = juce::jmin (length, (int) (0.05 * sampleRate)) - strikeStart;
            const auto strike = peakFrequency (bodyOf (DrumHitPower::powerOf (samples, numSamples, position + strikeStart,
                                                                             strikeLength, false),
                                                       binWidth),
                                               binWidth);
            const auto late = peakFrequency (bodyOf (DrumHitPower::powerOf (samples, numSamples, position + length / 2,
                                                                           length - length / 2, false),
                                                     binWidth),
                                             binWidth);
            hit.bodyFrequency = strike > 0.0 && late > 0.0 ? juce::jmin (strike, late) : juce::jmax (strike, late);
            return hit;
        }

        // Whether the body below 400 Hz sounds louder just after `position` than just before
        // it, as when a ringing drum is struck again, rather than dying away under a hit on
        // another instrument.
        static bool bodyGrowsAt (const float* samples, int numSamples, int position, double binWidth)
        {
            constexpr int reach = 1024;
            const auto bodyOf = [&] (bool before) { return bodyPower (samples, numSamples, position, reach, before, binWidth); };
            return bodyOf (false) > 1.5 * bodyOf (true);
        }

        // The power from 30 to 400 Hz over `reach` samples after `position`, or before it.
        static double bodyPower (const float* samples, int numSamples, int position, int reach, bool before, double binWidth,
                                 double lowest = 30.0)
        {
            const auto power = DrumHitPower::powerOf (samples, numSamples, position, reach, before);
            auto sum = 0.0;

            for (size_t bin = 1; bin < power.size() && (double) bin * binWidth < 400.0; ++bin)
                sum += (double) bin * binWidth < lowest ? 0.0 : (double) power[bin];

            return sum;
        }

        // Whether the body from 150 to 400 Hz keeps less than 30 % of its energy from the first
        // 40 ms after `position` to the next 40 ms, as the short tone of a snare does; a tom
        // rings on. Below 150 Hz a bass line would ring on under any stroke.
        static bool bodyDiesFast (const float* samples, int numSamples, int position, int length, double sampleRate)
        {
            const auto reach = (int) (0.04 * sampleRate);

            if (length < 2 * reach)
                return false;

            const auto binWidth = sampleRate / DrumHitPower::size;
            const auto bodyOf = [&] (int from) { return bodyPower (samples, numSamples, from, reach, false, binWidth, 150.0); };

            return bodyOf (position + reach) < 0.3 * bodyOf (position);
        }

        // Whether the sound from 1.5 to 5 kHz holds, 10 to 40 ms after `position`, at least 80 %
        // of its energy of the 30 ms before, and 2 % of all that sounds then: snare wires struck
        // again while they ring, where a ring alone dies away and a tom's stick click is over
        // within a few milliseconds. Above 5 kHz the tail of an open hat would outweigh them.
        static bool wiresStruckAt (const float* samples, int numSamples, int position, double sampleRate)
        {
            const auto reach = (int) (0.03 * sampleRate);
            const auto binWidth = sampleRate / DrumHitPower::size;
            const auto brightAndTotal = [&] (int from, bool before)
            {
                const auto power = DrumHitPower::powerOf (samples, numSamples, from, reach, before);
                std::pair<double, double> sums;

                for (size_t bin = 1; bin < power.size(); ++bin)
                {
                    const auto frequency = (double) bin * binWidth;
                    sums.first += frequency >= 1500.0 && frequency < 5000.0 ? (double) power[bin] : 0.0;
                    sums.second += frequency >= 30.0 ? (double) power[bin] : 0.0;
                }

                return sums;
            };

            const auto after = brightAndTotal (position + (int) (0.01 * sampleRate), false);
            const auto before = brightAndTotal (position, true);
            return after.first >= 0.8 * before.first && after.first > 0.02 * after.second;
        }

        // What the hit adds beyond `margin` times what sounded before it, by band.
        void addBands (const std::vector<float>& after, const std::vector<float>& before, double binWidth, double margin)
        {
            for (size_t bin = 1; bin < after.size(); ++bin)
            {
                const auto frequency = (double) bin * binWidth;

                if (frequency < 30.0)
                    continue;

                const auto added = juce::jmax (0.0, (double) after[bin] - margin * before[bin]);
                total += added;
                body += frequency < 400.0 ? added : 0.0;
                bright += frequency >= 1500.0 ? added : 0.0;
                high += frequency >= 5000.0 ? added : 0.0;
            }
        }

        // The bins from 30 to 400 Hz; those below 30 Hz count as silent.
        static std::vector<double> bodyOf (const std::vector<float>& power, double binWidth)
        {
            std::vector<double> body;

            for (size_t bin = 0; bin < power.size() && (double) bin * binWidth < 400.0; ++bin)
                body.push_back ((double) bin * binWidth < 30.0 ? 0.0 : (double) power[bin]);

            return body;
        }

        // The frequency of the strongest bin, placed between its neighbours by the parabola
        // through the three.
        static double peakFrequency (const std::vector<double>& power, double binWidth)
        {
            if (power.empty())
                return 0.0;

            const auto peak = (size_t) (std::max_element (power.begin(), power.end()) - power.begin());

            if (power[peak] <= 0.0)
                return 0.0;

            if (peak == 0 || peak + 1 >= power.size())
                return (double) peak * binWidth;

            const auto p = power[peak - 1], q = power[peak], r = power[peak + 1];
            const auto curvature = p - 2.0 * q + r;
            const auto offset = std::abs (curvature) > 1.0e-20 ? 0.5 * (p - r) / curvature : 0.0;
            return ((double) peak + juce::jlimit (-0.5, 0.5, offset)) * binWidth;
        }
    };

    // The sample in [searchStart, searchEnd) where what follows adds most to what came before:
    // the sum over the bands of each band's gain there, measured against the most that band
    // holds anywhere in the search. A step in energy peaks sharply where it happens, and no
    // band outweighs another by being louder.
    int percussiveHitPosition (const PercussiveBandEnergies& bands, int numSamples, int searchStart, int searchEnd)
    {
        constexpr int step = 4;
        searchStart = juce::jmax (0, searchStart);
        searchEnd = juce::jmin (numSamples, searchEnd);
        std::vector<std::array<std::pair<double, double>, PercussiveBandEnergies::numBands>> around;
        std::array<double, PercussiveBandEnergies::numBands> most {};

        for (auto position = searchStart; position < searchEnd; position += step)
        {
            around.push_back (bands.aroundPoint (position));

            for (size_t band = 0; band < most.size(); ++band)
                most[band] = juce::jmax (most[band], around.back()[band].first);
        }

        // A band more than 20 dB below the loudest holds only the spill of the others.
        const auto loudestBand = *std::max_element (most.begin(), most.end());

        for (auto& band : most)
            band = juce::jmax (band, 0.01 * loudestBand) + percussiveEnergyFloor * 1024;

        std::vector<double> gains;

        for (const auto& energies : around)
        {
            auto gain = 0.0;

            for (size_t band = 0; band < most.size(); ++band)
                gain += juce::jmax (0.0, energies[band].first - energies[band].second) / most[band];

            gains.push_back (gain);
        }

        if (gains.empty())
            return searchStart;

        // A hit shorter than a stretch gains as much at every point up to a stretch before it:
        // it lies at the end of that plateau.
        auto best = (size_t) (std::max_element (gains.begin(), gains.end()) - gains.begin());
        const auto plateau = 0.98 * gains[best];

        while (best + 1 < gains.size() && gains[best + 1] >= plateau)
            ++best;

        return searchStart + (int) best * step;
    }

    // A recorded closed hi-hat takes 150 to 300 ms to fall 40 dB below its stroke, an open one
    // far longer: the hat rings on when the highs (the second difference of the samples) lose
    // less than 9 dB per 100 ms. The rate is the slope of the line through the levels of 5 ms
    // windows, from the loudest of the first four up to 200 ms or the next hit, each relative
    // to that loudest window and no lower than 60 dB under it. What sounded before is not taken
    // off: a hat's stroke cuts the ring of the one before. Highs that die 20 dB away and come
    // back within 6 dB of the stroke ring on too, as an echo or a swelling wash does.
    constexpr double percussiveHatWindowSeconds = 0.005;
    constexpr double percussiveHatReachSeconds = 0.2;
    constexpr double percussiveOpenHatLeastDbPerSecond = 90.0;

    double percussiveHighsEnergy (const float* samples, int from, int to)
    {
        auto sum = 0.0;

        for (int i = juce::jmax (2, from); i < to; ++i)
        {
            const auto curve = (double) samples[i] - 2.0 * samples[i - 1] + samples[i - 2];
            sum += curve * curve;
        }

        return sum;
    }

    bool percussiveRingsOn (const float* samples, int numSamples, int position, int length, double sampleRate)
    {
        const auto window = juce::jmax (1, (int) (sampleRate * percussiveHatWindowSeconds));
        const auto reach = juce::jmin ((int) (sampleRate * percussiveHatReachSeconds), numSamples - position);
        const auto numWindows = reach / window;
        const auto windowsToNext = juce::jmin (length, reach) / window;

        if (windowsToNext < 4)
            return false;

        std::vector<double> energies;

        for (int w = 0; w < numWindows; ++w)
            energies.push_back (percussiveHighsEnergy (samples, position + w * window, position + (w + 1) * window));

        const auto loudest = (size_t) (std::max_element (energies.begin(), energies.begin() + 4) - energies.begin());

        if (energies[loudest] <= 0.0 || (size_t) windowsToNext - loudest < 3)
            return false;

        // The least-squares slope of level over time. A hit found next may be the ring's own
        // swell: the line goes on past it, up to where the highs rise 6 dB over the quietest
        // they fell to, as a new stroke's do.
        auto sumT = 0.0, sumL = 0.0, sumTT = 0.0, sumTL = 0.0, count = 0.0;
        auto quietest = 0.0;

        for (auto w = loudest; w < energies.size(); ++w)
        {
            const auto t = (double) (w - loudest) * window / sampleRate;
            const auto level = juce::jmax (-60.0, 10.0 * std::log10 (juce::jmax (1.0e-30, energies[w] / energies[loudest])));
            const auto beforeNext = w < (size_t) windowsToNext;

            if (beforeNext && quietest <= -20.0 && level >= -6.0)
                return true;

            if (! beforeNext && level > quietest + 6.0)
                break;

            quietest = juce::jmin (quietest, level);
            sumT += t;
            sumL += level;
            sumTT += t * t;
            sumTL += t * level;
            count += 1.0;
        }

        const auto slope = (count * sumTL - sumT * sumL) / (count * sumTT - sumT * sumT);
        return -slope < percussiveOpenHatLeastDbPerSecond;
    }

    // How loud a hit is: its mean power over its first 10 ms.
    constexpr double percussiveLoudnessSeconds = 0.01;

    double percussiveMeanPower (const float* samples, int numSamples, int position, int length)
    {
        length = juce::jmin (length, numSamples - position);
        auto sum = 0.0;

        for (int i = position; i < position + length; ++i)
            sum += (double) samples[i] * samples[i];

        return length > 0 ? sum / length : 0.0;
    }

    // Names the toms of one file by the order of their pitches: pitches within two semitones
    // of each other are one drum; the lowest drum is the low tom, the highest the high tom.
    void percussiveNameTomsByOrder (std::vector<AudioToMidiConverter::Onset>& onsets, const std::vector<double>& frequencies)
    {
        std::vector<std::pair<double, size_t>> toms;

        for (size_t i = 0; i < onsets.size(); ++i)
            if (frequencies[i] > 0.0)
                toms.push_back ({ frequencies[i], i });

        std::sort (toms.begin(), toms.end());
        std::vector<std::vector<size_t>> drums;

        for (size_t t = 0; t < toms.size(); ++t)
        {
            if (t == 0 || toms[t].first > toms[t - 1].first * 1.12)
                drums.emplace_back();

            drums.back().push_back (toms[t].second);
        }

        if (drums.size() < 2)
            return;

        const auto name = [&] (size_t drum)
        {
            if (drum == 0)
                return AudioToMidiConverter::lowTom;

            return drum + 1 == drums.size() ? AudioToMidiConverter::highTom : AudioToMidiConverter::midTom;
        };

        for (size_t drum = 0; drum < drums.size(); ++drum)
            for (const auto index : drums[drum])
                onsets[index].noteNumber = name (drum);
    }
}

std::vector<AudioToMidiConverter::Onset> AudioToMidiConverter::detectOnsets (const float* samples, int numSamples,
                                                                            double sampleRate)
{
    if (numSamples < onsetFrameSize)
        return {};

    auto strengths = onsetStrengths (samples, numSamples);
    const auto numFrames = (int) strengths.size();
    const auto largest = *std::max_element (strengths.begin(), strengths.end());

    if (numFrames < 3 || largest < 1.0e-10f)
        return {};

    for (auto& strength : strengths)
        strength /= largest;

    const auto halfWidth = juce::jmax (3, (int) (sampleRate / onsetHop * 0.1));
    const auto minimumGap = (int) (sampleRate * 0.03);
    const PercussiveBandEnergies bands (samples, numSamples, sampleRate);
    std::vector<Onset> onsets;

    for (int i = 1; i < numFrames - 1; ++i)
    {
        const auto strength = strengths[(size_t) i];
        const auto isPeak = strength > strengths[(size_t) i - 1] && strength >= strengths[(size_t) i + 1];

        if (! isPeak || strength < localMedian (strengths, i, halfWidth) + 0.3f || strength * largest < percussiveLeastRenewal)
            continue;

        // The rise peaks in the first frame that reaches the hit, which may lie anywhere in it.
        const auto frameStart = i * onsetHop;
        const auto position = percussiveHitPosition (bands, numSamples, frameStart - onsetHop,
                                                     frameStart + onsetFrameSize + onsetHop);

        // Of two hits closer than the gap (a flam) the louder stays, at its own onset.
        if (! onsets.empty() && position - onsets.back().position < minimumGap)
        {
            const auto previous = onsets.back().position;
            const auto heard = (int) (sampleRate * percussiveLoudnessSeconds);

            if (percussiveMeanPower (samples, numSamples, position, heard)
                > percussiveMeanPower (samples, numSamples, previous, juce::jmin (heard, position - previous)))
                onsets.back() = { position, strength, 0 };

            continue;
        }

        onsets.push_back ({ position, strength, 0 });
    }

    std::vector<double> tomFrequencies (onsets.size(), 0.0);

    for (size_t i = 0; i < onsets.size(); ++i)
    {
        const auto next = i + 1 < onsets.size() ? onsets[i + 1].position : numSamples;
        const auto length = next - onsets[i].position;
        onsets[i].noteNumber = classifyHit (samples, numSamples, onsets[i].position, length, sampleRate);

        if (onsets[i].noteNumber == lowTom || onsets[i].noteNumber == midTom || onsets[i].noteNumber == highTom)
            tomFrequencies[i] = PercussiveHitSpectrum::of (samples, numSamples, onsets[i].position,
                                                           std::min ({ length, DrumHitPower::size, numSamples - onsets[i].position }),
                                                           sampleRate)
                                    .bodyFrequency;
    }

    percussiveNameTomsByOrder (onsets, tomFrequencies);

    return onsets;
}

namespace
{
    // A body pitched lower than this is a bass drum's: recorded ones mostly sound from 45 to 75 Hz, a
    // floor tom from about 85 Hz up.
    constexpr double bassDrumBelowHz = 80.0;
}

// Sorts the hit by what it adds to the spectrum: mostly highs and no body makes a hi-hat, a
// bright share makes a snare, and the pitch of the body tells the bass drum from the low, mid
// and high toms.
int AudioToMidiConverter::classifyHit (const float* samples, int numSamples, int position, int length,
                                       double sampleRate)
{
    const auto untilNext = juce::jmin (length, numSamples - position);
    length = std::min ({ length, DrumHitPower::size, numSamples - position });

    if (length < 65)
        return snare;

    const auto hit = PercussiveHitSpectrum::of (samples, numSamples, position, length, sampleRate);

    if (hit.total < 1.0e-10)
        return snare;

    // What adds next to nothing to a ring tells nothing by its own spectrum: wires that ring on
    // struck again make a soft snare stroke under a louder one's tail, not a hat.
    if (hit.addsLittle && PercussiveHitSpectrum::wiresStruckAt (samples, numSamples, position, sampleRate))
        return snare;

    // Mostly highs and hardly any body make a hi-hat; so does a bright part nearly all above
    // 5 kHz with a bass note starting under it, unless the body is more than a dozen times the
    // highs and pitched as low as a bass drum's (a bass drum struck with the hat). A bass line's
    // note above that may well be louder: only a ring of more than 30 times the highs is a tom's.
    const auto mostBodyOfAHat = hit.bodyFrequency < bassDrumBelowHz ? 12.0 : 30.0;

    if ((hit.high > 0.6 * (hit.total - hit.body) && hit.body < 0.1 * hit.total)
        || (hit.high > 0.9 * hit.bright && hit.body < mostBodyOfAHat * hit.high))
        return percussiveRingsOn (samples, numSamples, position, untilNext, sampleRate) ? openHiHat : closedHiHat;

    // Snare wires add noise from 1.5 kHz up that the ring of a tom lacks.
    if (hit.bright > 0.05 * hit.total || hit.body < 1.0e-10)
        return snare;

    if (hit.bodyFrequency < bassDrumBelowHz)
        return bassDrum;

    // A soft stroke while the wires of a louder one still ring adds little to them: its short
    // tone and wires that ring on at their level tell it from a tom.
    if (PercussiveHitSpectrum::bodyDiesFast (samples, numSamples, position, length, sampleRate)
        && PercussiveHitSpectrum::wiresStruckAt (samples, numSamples, position, sampleRate))
        return snare;

    if (hit.bodyFrequency < 120.0)
        return lowTom;

    return hit.bodyFrequency < 185.0 ? midTom : highTom;
}

std::vector<MidiNote> AudioToMidiConverter::drumNotes (const std::vector<Onset>& onsets, double sampleRate)
{
    const auto noteLength = (int) (sampleRate * 80.0 / 1000.0);
    std::vector<MidiNote> notes;

    for (const auto& onset : onsets)
        notes.push_back ({ onset.noteNumber, juce::jlimit (0.1f, 1.0f, onset.strength), onset.position, noteLength });

    return notes;
}

// For each octave band the share of its energy that is new against the frames two to four hops
// back (a full period of the lowest pitches, whose waveform would otherwise beat against the
// frame), so that a quiet bright hat counts as much as a loud low drum; a frame's strength is
// the mean of its two most renewed bands (the two bass bands counting as one), so that a hit
// filling few bands counts as much as one that fills all.
std::vector<float> AudioToMidiConverter::onsetStrengths (const float* samples, int numSamples)
{
    juce::dsp::FFT fft (onsetFrameOrder);
    juce::dsp::WindowingFunction<float> window ((size_t) onsetFrameSize, juce::dsp::WindowingFunction<float>::hann,
                                                false);
    std::vector<float> buffer ((size_t) onsetFrameSize * 2);
    std::vector<std::array<double, percussiveNumFluxBands>> bandEnergies;

    for (int start = 0; start + onsetFrameSize <= numSamples; start += onsetHop)
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        std::copy (samples + start, samples + start + onsetFrameSize, buffer.begin());
        window.multiplyWithWindowingTable (buffer.data(), (size_t) onsetFrameSize);
        fft.performFrequencyOnlyForwardTransform (buffer.data(), true);
        bandEnergies.push_back (percussiveOctaveBands (buffer.data()));
    }

    // Energy more than 50 dB below the loudest frame, or 40 dB below the rest of its own frame
    // (such as the splatter of a note's release), does not count.
    auto loudest = 0.0;

    for (const auto& bands : bandEnergies)
        loudest = juce::jmax (loudest, std::accumulate (bands.begin(), bands.end(), 0.0));

    const auto silence = juce::jmax (percussiveEnergyFloor * onsetFrameSize, 1.0e-5 * loudest);
    std::vector<float> strengths;

    for (size_t frame = 0; frame < bandEnergies.size(); ++frame)
    {
        const auto& now = bandEnergies[frame];
        const auto floor = juce::jmax (silence, percussiveFrameFloor * std::accumulate (now.begin(), now.end(), 0.0));
        std::array<double, percussiveNumFluxBands> renewed {};

        for (size_t band = 0; band < renewed.size(); ++band)
        {
            auto before = 0.0;
            auto remembered = 1.0;
            const auto low = band < percussiveNumLowBands;
            const auto hops = low ? percussiveLowMemoryHops : percussiveMemoryHops;

            for (size_t back = 2; back <= hops && back <= frame; ++back)
            {
                before = juce::jmax (before, remembered * percussiveNeighbourhoodEnergy (bandEnergies[frame - back], band));
                remembered *= low ? percussiveLowMemoryDecay : percussiveMemoryDecay;
            }

            if (low && percussiveDiesAwayDry (bandEnergies, frame, band))
                before = juce::jmin (before, percussiveSteadyDecayMargin * percussiveLatestMost (bandEnergies, frame, band));

            renewed[band] = juce::jmax (0.0, now[band] - before) / (now[band] + floor);
        }

        strengths.push_back (percussiveStrengthOf (renewed));
    }

    return strengths;
}

float AudioToMidiConverter::localMedian (const std::vector<float>& strengths, int centre, int halfWidth)
{
    const auto first = strengths.begin() + juce::jmax (0, centre - halfWidth);
    const auto last = strengths.begin() + juce::jmin ((int) strengths.size(), centre + halfWidth + 1);
    std::vector<float> neighbourhood (first, last);
    const auto middle = neighbourhood.begin() + (std::ptrdiff_t) (neighbourhood.size() / 2);
    std::nth_element (neighbourhood.begin(), middle, neighbourhood.end());
    return *middle;
}


// Whether most of what the hit at `position` adds to the spectrum lies at `frequency` and its
// first harmonics: a pitched note struck again rather than a drum.
bool AudioToMidiConverter::renewsPitch (const float* samples, int numSamples, int position, int length,
                                        double sampleRate, double frequency)
{
    length = std::min ({ length, DrumHitPower::size, numSamples - position });

    if (length < 65)
        return false;

    const auto after = DrumHitPower::powerOf (samples, numSamples, position, length, false);
    const auto before = DrumHitPower::spreadOf (
        DrumHitPower::powerOf (samples, numSamples, position, length, true), sampleRate);
    const auto binWidth = sampleRate / DrumHitPower::size;
    auto total = 0.0;
    auto harmonic = 0.0;

    for (size_t bin = 1; bin < after.size(); ++bin)
    {
        const auto added = juce::jmax (0.0, (double) after[bin] - 2.0 * before[bin]);
        const auto ratio = (double) bin * binWidth / frequency;
        const auto nearest = std::round (ratio);
        total += added;

        // Within a semitone of one of the first four harmonics, and at least a bin either way.
        if (nearest >= 1.0 && nearest <= 4.0
            && std::abs (ratio - nearest) * frequency <= juce::jmax (binWidth * 1.5, nearest * frequency * 0.06))
            harmonic += added;
    }

    return total > 1.0e-10 && harmonic > 0.5 * total;
}
