// The conversion on material like what musicians bring: other levels, tempos, rooms, voices and
// kits than the unit tests use, rendered by the synthesis library with its truth known.

#include "tracks/AudioToMidiConverter.h"

#include "AudioToMidiMaterial.h"
#include "AudioToMidiScoring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace AudioToMidiMaterialTestHelpers
{
    using AudioToMidiMaterial::Piece;
    using AudioToMidiMaterial::Room;

    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    AudioToMidiConverter::Result convert (const std::vector<float>& x, double sampleRate)
    {
        juce::AudioBuffer<float> audio (1, (int) x.size());
        audio.copyFrom (0, 0, x.data(), (int) x.size());
        return AudioToMidiConverter::convert (audio, sampleRate);
    }

    AudioToMidiConverter::Result convert (const Piece& piece) { return convert (piece.samples, piece.sampleRate); }

    std::vector<AudioToMidiScoring::FoundNote> foundIn (const AudioToMidiConverter::Result& result, double sampleRate)
    {
        std::vector<AudioToMidiScoring::FoundNote> found;

        for (const auto& note : result.notes)
            found.push_back ({ note.num, note.start / sampleRate });

        return found;
    }

    void place (std::vector<float>& x, const std::vector<float>& sound, int position, float gain = 1.0f)
    {
        for (size_t i = 0; i < sound.size() && (size_t) position + i < x.size(); ++i)
            x[(size_t) position + i] += gain * sound[i];
    }

    // Noise differenced twice (nearly all of it above 5 kHz), falling by 60 dB in `ringSeconds`.
    std::vector<float> hat (double sampleRate, double ringSeconds, unsigned int seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> white (-0.1f, 0.1f);
        std::vector<float> x ((size_t) (sampleRate * 0.8));
        auto a = 0.0f, b = 0.0f;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto c = white (generator);
            x[i] = (c - 2.0f * b + a) * (float) std::exp (-6.9 * (double) i / sampleRate / ringSeconds);
            a = b;
            b = c;
        }

        return x;
    }

    // A snare: a tone under noise, both dying away within about 150 ms.
    std::vector<float> snare (double sampleRate, unsigned int seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> white (-0.5f, 0.5f);
        std::vector<float> x ((size_t) (sampleRate * 0.3));

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = (double) i / sampleRate;
            x[i] = (float) (0.3 * std::sin (twoPi * 190.0 * t) * std::exp (-t / 0.05) + white (generator) * std::exp (-t / 0.07));
        }

        return x;
    }

    // A tom: a tone that drops 15 % onto its pitch and rings on.
    std::vector<float> tom (double sampleRate, double frequency)
    {
        std::vector<float> x ((size_t) (sampleRate * 0.5));
        auto phase = 0.0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = (double) i / sampleRate;
            phase += frequency * (1.0 + 0.15 * std::exp (-t / 0.05)) / sampleRate;
            x[i] = (float) (0.6 * std::sin (twoPi * phase) * std::exp (-t / 0.2));
        }

        // A sound that stops dead is a hit of its own: the tail fades out over 10 ms.
        const auto fade = (size_t) (sampleRate * 0.01);

        for (size_t i = 0; i < fade; ++i)
            x[x.size() - 1 - i] *= (float) i / (float) fade;

        return x;
    }

    bool sameNotes (const std::vector<MidiNote>& a, const std::vector<MidiNote>& b)
    {
        if (a.size() != b.size())
            return false;

        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].num != b[i].num || a[i].start != b[i].start || a[i].length != b[i].length)
                return false;

        return true;
    }
}

using namespace AudioToMidiMaterialTestHelpers;

// A quieter recording of the same playing gives the same notes; only the velocities follow the
// level as recorded.
TEST (AudioToMidiConverterMaterial, TheSameMusicGivesTheSameNotesAtAnyLevel)
{
    const Piece pieces[] = {
        AudioToMidiMaterial::drumLoop (11, 44100.0, 0.0, 70.0, Room::dry, false, 1),
        AudioToMidiMaterial::drumLoop (12, 48000.0, 0.0, 100.0, Room::room, false, 1),
        AudioToMidiMaterial::drumLoop (13, 44100.0, 0.0, 150.0, Room::dry, true, 1),
        AudioToMidiMaterial::sungLine (14, 48000.0, 0.0, true, false),
        AudioToMidiMaterial::bassLine (15, 44100.0, 0.0, 28),
    };

    for (const auto& piece : pieces)
    {
        SCOPED_TRACE (piece.name.toStdString());
        const auto loud = convert (piece);
        ASSERT_TRUE (loud.success);

        for (const auto peakDb : { -3.0, -24.0 })
        {
            SCOPED_TRACE ("peak " + std::to_string (peakDb) + " dB");
            const auto quiet = convert (AudioToMidiMaterial::atPeak (piece, peakDb));

            EXPECT_EQ (quiet.mode, loud.mode);
            EXPECT_TRUE (sameNotes (quiet.notes, loud.notes));

            for (size_t i = 0; i < juce::jmin (quiet.notes.size(), loud.notes.size()); ++i)
                EXPECT_LE (quiet.notes[i].vel, loud.notes[i].vel + 1.0e-4f);
        }
    }
}

TEST (AudioToMidiConverterMaterial, ChoosesTheModeForDrumLoopsAndPitchedLines)
{
    const struct
    {
        Piece piece;
        int expectedMode;
    } cases[] = {
        { AudioToMidiMaterial::drumLoop (21, 44100.0, -6.0, 60.0, Room::dry, false, 1), AudioToMidiConverter::percussive },
        { AudioToMidiMaterial::drumLoop (22, 48000.0, -12.0, 120.0, Room::hall, false, 1), AudioToMidiConverter::percussive },
        { AudioToMidiMaterial::drumLoop (23, 44100.0, -3.0, 180.0, Room::dry, true, 1), AudioToMidiConverter::percussive },
        { AudioToMidiMaterial::drumLoop (24, 48000.0, -18.0, 90.0, Room::dry, true, 1), AudioToMidiConverter::percussive },
        { AudioToMidiMaterial::sungLine (25, 44100.0, -9.0, true, true), AudioToMidiConverter::melodic },
        { AudioToMidiMaterial::bassLine (26, 48000.0, -6.0, 28), AudioToMidiConverter::melodic },
        { AudioToMidiMaterial::pluckedLine (27, 44100.0, -12.0, 0.0), AudioToMidiConverter::melodic },
        { AudioToMidiMaterial::chords (28, 48000.0, -6.0), AudioToMidiConverter::melodic },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.piece.name.toStdString());
        EXPECT_EQ (convert (c.piece).mode, c.expectedMode);
    }
}

// A closed hat is silent 40 to 150 ms after it is struck, an open one rings for 300 ms and more,
// at any sample rate.
TEST (AudioToMidiConverterMaterial, NamesHiHatsOpenOrClosedByHowLongTheyRingInMilliseconds)
{
    const struct
    {
        double ringSeconds;
        int expectedNote;
    } cases[] = {
        { 0.04, AudioToMidiConverter::closedHiHat },
        { 0.1, AudioToMidiConverter::closedHiHat },
        { 0.15, AudioToMidiConverter::closedHiHat },
        { 0.3, AudioToMidiConverter::openHiHat },
        { 0.6, AudioToMidiConverter::openHiHat },
    };

    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::to_string (sampleRate) + " Hz, ringing " + std::to_string (c.ringSeconds) + " s");
            const auto position = (int) (sampleRate * 0.1);
            std::vector<float> x ((size_t) (sampleRate * 1.0), 0.0f);
            place (x, hat (sampleRate, c.ringSeconds, 5), position);

            EXPECT_EQ (AudioToMidiConverter::classifyHit (x.data(), (int) x.size(), position, (int) (sampleRate * 0.5), sampleRate),
                       c.expectedNote);
        }
}

// A voice that sings one pitch again and again, joined by short dips, and a bass line, both with
// pitches repeated: every note comes out with its pitch near its attack.
TEST (AudioToMidiConverterMaterial, RepeatedNotesOnOnePitchStayApart)
{
    const Piece pieces[] = {
        AudioToMidiMaterial::sungLine (31, 44100.0, -6.0, true, true),
        AudioToMidiMaterial::sungLine (32, 48000.0, -20.0, false, true),
        AudioToMidiMaterial::bassLine (33, 44100.0, -10.0, 33),
    };

    for (const auto& piece : pieces)
    {
        SCOPED_TRACE (piece.name.toStdString());
        const auto tally = AudioToMidiScoring::scoreMelodic (piece, foundIn (convert (piece), piece.sampleRate));

        EXPECT_GE (tally.good, tally.truths - 1);
        EXPECT_LE (tally.extra, 1);
    }

    // One held pitch with two 50 ms dips to -16 dB.
    constexpr double sampleRate = 44100.0;
    std::vector<float> x ((size_t) (sampleRate * 1.6), 0.0f);

    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto fromDip = juce::jmin (std::abs (t - 0.5), std::abs (t - 1.0)) / 0.025;
        const auto dip = juce::Decibels::decibelsToGain (-16.0 * juce::jmax (0.0, 1.0 - fromDip));
        x[i] = (float) (0.4 * dip * std::sin (twoPi * 220.0 * t) * juce::jmin (1.0, t / 0.01, (1.6 - t) / 0.01));
    }

    const auto result = convert (x, sampleRate);
    ASSERT_EQ (result.notes.size(), 3u);

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (result.notes[i].num, 57);
        EXPECT_NEAR (result.notes[i].start / sampleRate, 0.5 * (double) i, 0.02);
    }
}

// A grace note 12 to 28 ms before a louder main stroke: one note, at the main stroke.
TEST (AudioToMidiConverterMaterial, AFlamKeepsTheLouderStrokeAtItsOnset)
{
    const struct
    {
        double graceSeconds;
        float graceGain;
    } cases[] = {
        { 0.012, 0.25f },
        { 0.02, 0.4f },
        { 0.028, 0.2f },
    };

    constexpr double sampleRate = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("grace " + std::to_string (c.graceSeconds) + " s before");
        std::vector<float> x ((size_t) (sampleRate * 2.5), 0.0f);
        std::vector<int> mains;

        for (int stroke = 0; stroke < 4; ++stroke)
        {
            const auto main = (int) (sampleRate * (0.3 + 0.5 * stroke));
            place (x, snare (sampleRate, (unsigned int) stroke), main - (int) (sampleRate * c.graceSeconds), c.graceGain);
            place (x, snare (sampleRate, (unsigned int) stroke + 10), main);
            place (x, hat (sampleRate, 0.05, (unsigned int) stroke), main + (int) (sampleRate * 0.25), 0.5f);
            mains.push_back (main);
        }

        const auto onsets = AudioToMidiConverter::detectOnsets (x.data(), (int) x.size(), sampleRate);
        std::vector<int> snares;

        for (const auto& onset : onsets)
            if (onset.noteNumber == AudioToMidiConverter::snare)
                snares.push_back (onset.position);

        ASSERT_EQ (snares.size(), mains.size());

        for (size_t i = 0; i < mains.size(); ++i)
            EXPECT_NEAR (snares[i], mains[i], sampleRate * 0.003);
    }
}

// Toms are named by the order of their pitches within the file, wherever the kit is tuned.
TEST (AudioToMidiConverterMaterial, NamesTomsByTheOrderOfTheirPitchesWithinAFile)
{
    const std::array<double, 3> kits[] = {
        { 90.0, 120.0, 175.0 },
        { 130.0, 175.0, 240.0 },
        { 85.0, 105.0, 135.0 },
    };

    constexpr double sampleRate = 44100.0;
    const int expected[] = { AudioToMidiConverter::highTom, AudioToMidiConverter::midTom, AudioToMidiConverter::lowTom };

    for (const auto& kit : kits)
    {
        SCOPED_TRACE ("toms at " + std::to_string (kit[0]) + ", " + std::to_string (kit[1]) + ", " + std::to_string (kit[2]) + " Hz");
        std::vector<float> x ((size_t) (sampleRate * 3.0), 0.0f);
        const auto step = (int) (sampleRate * 0.2);

        for (int stroke = 0; stroke < 12; ++stroke)
            place (x, tom (sampleRate, kit[(size_t) (2 - stroke / 4)]), (int) (sampleRate * 0.2) + stroke * step);

        for (int stroke = 0; stroke < 12; ++stroke)
            place (x, hat (sampleRate, 0.05, (unsigned int) stroke), (int) (sampleRate * 0.2) + stroke * step + step / 2, 0.5f);

        const auto result = convert (x, sampleRate);
        ASSERT_EQ (result.mode, AudioToMidiConverter::percussive);
        std::vector<int> toms;

        for (const auto& note : result.notes)
            if (note.num != AudioToMidiConverter::closedHiHat)
                toms.push_back (note.num);

        ASSERT_EQ (toms.size(), 12u);

        for (size_t i = 0; i < toms.size(); ++i)
            EXPECT_EQ (toms[i], expected[i / 4]) << "stroke " << i;
    }
}

// A sine gliding steadily over more than three octaves is no run of notes, nor is noise.
TEST (AudioToMidiConverterMaterial, ASweepOrNoiseGivesNoNotes)
{
    const Piece pieces[] = {
        AudioToMidiMaterial::sineSweep (44100.0, 100.0, 1500.0, 3.0),
        AudioToMidiMaterial::sineSweep (48000.0, 1200.0, 150.0, 4.0),
        AudioToMidiMaterial::whiteNoise (41, 44100.0),
    };

    for (const auto& piece : pieces)
    {
        SCOPED_TRACE (piece.name.toStdString());
        EXPECT_LE (convert (piece).notes.size(), 1u);
    }
}
