#pragma once

// Building blocks of the synthesised material: a seeded random source, band-limited saws and
// pulses, filters, reverberation, levels, and the finger bass that both bass lines and drum
// loops use.

#include "AudioToMidiMaterial.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <random>

namespace AudioToMidiMaterial::Synthesis
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    inline double hertzOf (double pitch) { return 440.0 * std::pow (2.0, (pitch - 69.0) / 12.0); }

    // Uniform numbers straight from the generator's words, the same with every library.
    class Random
    {
    public:
        explicit Random (unsigned int seed) : generator (seed) {}

        double uniform (double low, double high) { return low + (high - low) * (generator() / 4294967296.0); }
        int integer (int low, int high) { return low + (int) (generator() % (unsigned int) (high - low + 1)); }
        bool chance (double probability) { return uniform (0.0, 1.0) < probability; }
        double white() { return uniform (-1.0, 1.0); }
        unsigned int seed() { return generator(); }

        template <typename T>
        const T& pick (const std::vector<T>& values) { return values[(size_t) integer (0, (int) values.size() - 1)]; }

    private:
        std::mt19937 generator;
    };

    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    inline void filter (std::vector<float>& y, const Coefficients::Ptr& coefficients)
    {
        juce::dsp::IIR::Filter<float> f (coefficients);

        for (auto& sample : y)
            sample = f.processSample (sample);
    }

    // A sawtooth with its step smoothed over one sample either side, so that high notes
    // do not fold back into the band.
    inline double polyBlep (double phase, double increment)
    {
        if (phase < increment)
        {
            const auto t = phase / increment;
            return t + t - t * t - 1.0;
        }

        if (phase > 1.0 - increment)
        {
            const auto t = (phase - 1.0) / increment;
            return t * t + t + t + 1.0;
        }

        return 0.0;
    }

    inline double saw (double phase, double increment) { return 2.0 * phase - 1.0 - polyBlep (phase, increment); }

    // A pulse of the given duty cycle as the difference of two saws.
    inline double pulse (double phase, double increment, double duty)
    {
        auto shifted = phase + duty;
        shifted -= std::floor (shifted);
        return 0.5 * (saw (phase, increment) - saw (shifted, increment));
    }

    inline void scaleToPeak (std::vector<float>& x, double peakDb)
    {
        auto peak = 0.0f;

        for (const auto sample : x)
            peak = std::max (peak, std::abs (sample));

        if (peak <= 0.0f)
            return;

        const auto gain = (float) (juce::Decibels::decibelsToGain (peakDb) / peak);

        for (auto& sample : x)
            sample *= gain;
    }

    inline void addReverb (std::vector<float>& x, double sampleRate, double roomSize, double wet, double damping)
    {
        juce::Reverb reverb;
        juce::Reverb::Parameters parameters;
        parameters.roomSize = (float) roomSize;
        parameters.damping = (float) damping;
        parameters.wetLevel = (float) wet;
        parameters.dryLevel = 1.0f;
        parameters.width = 1.0f;
        reverb.setParameters (parameters);
        reverb.setSampleRate (sampleRate);
        reverb.processMono (x.data(), (int) x.size());
    }

    inline int samplesOf (double seconds, double sampleRate) { return (int) std::lround (seconds * sampleRate); }

    // A line of notes on a beat grid: pitches in a range moving mostly by steps, lengths of
    // an eighth to a half, some notes joined to the next (legato), some repeated.
    struct LineNote
    {
        int pitch;
        int start;
        int length;
        double gainDb;
        bool legatoToNext;
    };

    inline std::vector<float> noise (Random& random, size_t length)
    {
        std::vector<float> y (length);

        for (auto& sample : y)
            sample = (float) random.white();

        return y;
    }

    inline Piece makePiece (juce::String name, juce::String family, Kind kind, double sampleRate)
    {
        Piece piece;
        piece.name = std::move (name);
        piece.family = std::move (family);
        piece.kind = kind;
        piece.sampleRate = sampleRate;
        return piece;
    }

    inline juce::String rateText (double sampleRate) { return sampleRate == 44100.0 ? "44k" : juce::String ((int) (sampleRate / 1000.0)) + "k"; }


    // A finger bass: a saw and a sine at the root, darkened, plucked and dying away.
    inline std::vector<float> bassSamples (Random& random, const std::vector<LineNote>& notes, size_t length,
                                    double sampleRate, double decaySeconds, double brightnessHz)
    {
        std::vector<float> out (length, 0.0f);

        for (size_t n = 0; n < notes.size(); ++n)
        {
            const auto& note = notes[n];
            const auto end = note.legatoToNext ? notes[n + 1].start : note.start + note.length;
            const auto increment = hertzOf (note.pitch) / sampleRate;
            const auto gain = juce::Decibels::decibelsToGain (note.gainDb);
            const auto release = samplesOf (0.015, sampleRate);
            std::vector<float> voice ((size_t) (end - note.start + release));
            auto phase = random.uniform (0.0, 1.0);

            for (size_t i = 0; i < voice.size(); ++i)
            {
                const auto t = i / sampleRate;
                const auto envelope = juce::jmin (1.0, t / 0.003) * std::exp (-t / decaySeconds)
                                      * (i < (size_t) (end - note.start) ? 1.0 : 1.0 - (double) (i - (size_t) (end - note.start)) / release);
                voice[i] = (float) (gain * envelope * (0.5 * saw (phase, increment) + 0.6 * std::sin (twoPi * phase)));
                phase += increment;
                phase -= std::floor (phase);
            }

            filter (voice, Coefficients::makeLowPass (sampleRate, (float) brightnessHz));

            for (size_t i = 0; i < voice.size() && note.start + i < length; ++i)
                out[(size_t) note.start + i] += voice[i];
        }

        return out;
    }
}
