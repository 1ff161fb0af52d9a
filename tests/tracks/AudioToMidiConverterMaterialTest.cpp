// The conversion on material like what musicians bring: other levels, tempos, rooms, voices and
// kits than the unit tests use, rendered by the synthesis library with its truth known.

#include "tracks/AudioToMidiConverter.h"

#include "AudioToMidiMaterial.h"
#include "AudioToMidiScoring.h"
#include "AudioToMidiSynthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace AudioToMidiMaterialTestHelpers
{
    using AudioToMidiMaterial::Piece;
    using AudioToMidiMaterial::Room;

    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // A bass note of six harmonics with a 5 ms attack, ringing out over 0.6 s.
    std::vector<float> bassNote (double sampleRate, double frequency, float gain)
    {
        std::vector<float> x ((size_t) (sampleRate * 0.6));

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = (double) i / sampleRate;
            auto tone = 0.0;

            for (int harmonic = 1; harmonic <= 6; ++harmonic)
                tone += std::sin (twoPi * frequency * harmonic * t) / harmonic;

            x[i] = gain * (float) (tone * std::min (1.0, t / 0.005) * std::exp (-t / 0.6));
        }

        return x;
    }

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

    // A snare whose tone glides down 20 % onto its pitch within about 20 ms, under wires of
    // filtered noise ringing for `wireSeconds`.
    std::vector<float> glidingSnare (double sampleRate, double toneHz, double wireSeconds, double colourHz, unsigned int seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> white (-1.0f, 1.0f);
        using Coefficients = juce::dsp::IIR::Coefficients<float>;
        juce::dsp::IIR::Filter<float> dark (Coefficients::makeLowPass (sampleRate, (float) colourHz));
        juce::dsp::IIR::Filter<float> thin (Coefficients::makeHighPass (sampleRate, 400.0f));
        std::vector<float> x ((size_t) (sampleRate * 0.6));
        auto phase = 0.0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = (double) i / sampleRate;
            phase += toneHz * (1.0 + 0.2 * std::exp (-t / 0.01)) / sampleRate;
            const auto noise = (double) thin.processSample (dark.processSample (white (generator)));
            x[i] = (float) ((0.6 * std::sin (twoPi * phase) * std::exp (-t / 0.04) + 0.9 * noise * std::exp (-t / wireSeconds))
                            * juce::jmin (1.0, t / 0.0005));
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

    struct SnareKit
    {
        const char* name;
        double toneHz, wireSeconds, colourHz;
    };

    struct GhostGroove
    {
        double bpm, ghostDb, peakDb;
    };

    struct GhostLoop
    {
        std::vector<float> samples;
        std::vector<int> played, ghosts;
    };

    // Four bars of a low tom on 1 and 3, the kit's snare on 2 and 4 with a ghost stroke
    // `ghostAfter` samples after each, and hats on the eighths, scaled to the groove's peak.
    GhostLoop backbeatsWithGhosts (double sampleRate, const SnareKit& kit, const GhostGroove& groove, int ghostAfter)
    {
        const auto sixteenth = 60.0 / groove.bpm / 4.0 * sampleRate;
        const auto at = [&] (int step) { return (int) (sampleRate * 0.3 + step * sixteenth); };
        const auto snare = [&] (unsigned int seed) { return glidingSnare (sampleRate, kit.toneHz, kit.wireSeconds, kit.colourHz, seed); };
        GhostLoop loop;
        loop.samples.assign ((size_t) at (4 * 16 + 8), 0.0f);

        for (int step = 0; step < 4 * 16; ++step)
        {
            const auto s = step % 16;

            if (s == 0 || s == 8)
                place (loop.samples, tom (sampleRate, 55.0), at (step), 1.2f);
            else if (s == 4 || s == 12)
            {
                place (loop.samples, snare ((unsigned int) step + 300), at (step), 0.8f);
                place (loop.samples, snare ((unsigned int) step + 700), at (step) + ghostAfter,
                       0.8f * (float) juce::Decibels::decibelsToGain (groove.ghostDb));
                loop.ghosts.push_back (at (step) + ghostAfter);
                loop.played.push_back (loop.ghosts.back());
            }

            if (s % 2 == 0)
            {
                place (loop.samples, hat (sampleRate, 0.05, (unsigned int) step + 900), at (step), 0.5f);
                loop.played.push_back (at (step));
            }
        }

        AudioToMidiMaterial::Synthesis::scaleToPeak (loop.samples, groove.peakDb);
        return loop;
    }

    bool nothingWhereNothingWasPlayed (const std::vector<MidiNote>& notes, const std::vector<int>& played, double sampleRate)
    {
        const auto tolerance = (int) (sampleRate * 0.02);
        return std::all_of (notes.begin(), notes.end(), [&] (const MidiNote& note)
                            { return std::any_of (played.begin(), played.end(), [&] (int position) { return std::abs (note.start - position) <= tolerance; }); });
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

// Each piece is cut short: what it checks shows within a few seconds, and the tests stay quick
// under the sanitisers.
constexpr double excerptSeconds = 2.5;

struct ModeCase
{
    const char* name;
    std::function<Piece()> make;
    int expectedMode;
    double otherPeakDb; // the same playing recorded at this level gives the same notes
    double seconds = excerptSeconds;
};

void PrintTo (const ModeCase& c, std::ostream* out) { *out << c.name; }

class AudioToMidiConverterMaterialMode : public ::testing::TestWithParam<ModeCase>
{
};

// The mode fits the material at any tempo and level, and a quieter or louder recording of the
// same playing gives the same notes; only the velocities follow the level as recorded.
TEST_P (AudioToMidiConverterMaterialMode, FitsTheMaterialAndGivesTheSameNotesAtAnyLevel)
{
    const auto& c = GetParam();
    const auto piece = AudioToMidiMaterial::excerpt (c.make(), c.seconds);
    const auto asRecorded = convert (piece);
    ASSERT_TRUE (asRecorded.success);
    EXPECT_EQ (asRecorded.mode, c.expectedMode);

    const auto other = convert (AudioToMidiMaterial::atPeak (piece, c.otherPeakDb));
    const auto& quieter = c.otherPeakDb < 0.0 ? other : asRecorded;
    const auto& louder = c.otherPeakDb < 0.0 ? asRecorded : other;

    EXPECT_EQ (other.mode, asRecorded.mode);
    EXPECT_TRUE (sameNotes (other.notes, asRecorded.notes));

    for (size_t i = 0; i < juce::jmin (quieter.notes.size(), louder.notes.size()); ++i)
        EXPECT_LE (quieter.notes[i].vel, louder.notes[i].vel + 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (
    Pieces, AudioToMidiConverterMaterialMode,
    ::testing::Values (
        ModeCase { "drums70Dry", [] { return AudioToMidiMaterial::drumLoop (11, 44100.0, 0.0, 70.0, Room::dry, false, 1); },
                   AudioToMidiConverter::percussive, -24.0 },
        ModeCase { "drums100Room", [] { return AudioToMidiMaterial::drumLoop (12, 48000.0, 0.0, 100.0, Room::room, false, 1); },
                   AudioToMidiConverter::percussive, -3.0 },
        ModeCase { "drums150OverBass", [] { return AudioToMidiMaterial::drumLoop (13, 44100.0, 0.0, 150.0, Room::dry, true, 1); },
                   AudioToMidiConverter::percussive, -24.0 },
        ModeCase { "drums60Quiet", [] { return AudioToMidiMaterial::drumLoop (21, 44100.0, -6.0, 60.0, Room::dry, false, 1); },
                   AudioToMidiConverter::percussive, -24.0 },
        ModeCase { "drums120Hall", [] { return AudioToMidiMaterial::drumLoop (22, 48000.0, -12.0, 120.0, Room::hall, false, 1); },
                   AudioToMidiConverter::percussive, 0.0 },
        ModeCase { "drums180OverBass", [] { return AudioToMidiMaterial::drumLoop (23, 44100.0, -3.0, 180.0, Room::dry, true, 1); },
                   AudioToMidiConverter::percussive, -24.0 },
        ModeCase { "drums90OverBassQuiet", [] { return AudioToMidiMaterial::drumLoop (24, 48000.0, -18.0, 90.0, Room::dry, true, 1); },
                   AudioToMidiConverter::percussive, 0.0 },
        // Sparse slow parts that hide most of their hats under kicks and snares, heard for a bar and
        // more (the hall for its whole two bars).
        ModeCase { "drums71SparseHall", [] { return AudioToMidiMaterial::drumLoop (1469709886u, 48000.0, -6.0, 71.0, Room::hall, false); },
                   AudioToMidiConverter::percussive, -24.0, 10.0 },
        ModeCase { "drums64SparseOverBass", [] { return AudioToMidiMaterial::drumLoop (3521976323u, 44100.0, 0.0, 64.0, Room::dry, true); },
                   AudioToMidiConverter::percussive, -18.0, 5.0 },
        ModeCase { "sungLegato", [] { return AudioToMidiMaterial::sungLine (14, 48000.0, 0.0, true, false); },
                   AudioToMidiConverter::melodic, -24.0 },
        ModeCase { "sungLegatoRepeats", [] { return AudioToMidiMaterial::sungLine (25, 44100.0, -9.0, true, true); },
                   AudioToMidiConverter::melodic, 0.0 },
        ModeCase { "bassFromE1", [] { return AudioToMidiMaterial::bassLine (15, 44100.0, 0.0, 28); },
                   AudioToMidiConverter::melodic, -24.0 },
        ModeCase { "bassFromE1Quiet", [] { return AudioToMidiMaterial::bassLine (26, 48000.0, -6.0, 28); },
                   AudioToMidiConverter::melodic, -24.0 },
        ModeCase { "plucked", [] { return AudioToMidiMaterial::pluckedLine (27, 44100.0, -12.0, 0.0); },
                   AudioToMidiConverter::melodic, 0.0 },
        // Its tail makes two soft onsets that sound like hats, one in nine of its onsets: heard
        // whole, as the tail is what brings them.
        ModeCase { "pluckedInAHallWithStrayHats", [] { return AudioToMidiMaterial::pluckedLine (3246968997u, 44100.0, -6.0, 2.5); },
                   AudioToMidiConverter::melodic, -24.0, 20.0 },
        ModeCase { "chords", [] { return AudioToMidiMaterial::chords (28, 48000.0, -6.0, 2); },
                   AudioToMidiConverter::melodic, -24.0 }),
    [] (const ::testing::TestParamInfo<ModeCase>& info) { return std::string (info.param.name); });

// A closed hat falls 60 dB within 40 to 450 ms of its stroke (a recorded one takes 150 to 300 ms
// to fall 40 dB), an open one rings far longer, at any sample rate.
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
        { 0.3, AudioToMidiConverter::closedHiHat },
        { 0.45, AudioToMidiConverter::closedHiHat },
        { 0.9, AudioToMidiConverter::openHiHat },
        { 1.5, AudioToMidiConverter::openHiHat },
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

// A bass note that starts with the bass drum and outlasts it takes over the drum's tail, not its
// strike: the drum stays a bass drum. (A steady note as loud as the strike still outweighs the
// strike's gliding body.)
TEST (AudioToMidiConverterMaterial, NamesABassDrumWhereABassNoteStartsWithIt)
{
    const auto kick = [] (double sampleRate)
    {
        std::vector<float> x ((size_t) (sampleRate * 0.4));
        auto phase = 0.0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = (double) i / sampleRate;
            phase += (55.0 + 90.0 * std::exp (-t / 0.01)) / sampleRate;
            x[i] = (float) (0.9 * std::sin (twoPi * phase) * std::exp (-t / 0.06));
        }

        return x;
    };

    const struct
    {
        double frequency;
        float gain;
    } notes[] = { { 123.5, 0.4f }, { 146.8, 0.4f }, { 196.0, 0.4f } };

    for (const auto sampleRate : { 44100.0, 48000.0 })
        for (const auto& note : notes)
        {
            SCOPED_TRACE (std::to_string (sampleRate) + " Hz, a bass note at " + std::to_string (note.frequency) + " Hz, gain "
                          + std::to_string (note.gain));
            const auto position = (int) (sampleRate * 0.3);
            std::vector<float> x ((size_t) sampleRate, 0.0f);
            place (x, kick (sampleRate), position);
            place (x, bassNote (sampleRate, note.frequency, note.gain), position);

            EXPECT_EQ (AudioToMidiConverter::classifyHit (x.data(), (int) x.size(), position, (int) (sampleRate * 0.25), sampleRate),
                       AudioToMidiConverter::bassDrum);
        }
}

// Hats struck in a groove ring until the next stroke cuts them: how fast each falls in the time
// it has, not whether it is still sounding when the next comes, tells open from closed.
TEST (AudioToMidiConverterMaterial, NamesLongRingingHatsInAGrooveByHowFastTheyFall)
{
    constexpr double sampleRate = 44100.0;

    const struct
    {
        const char* name;
        double ringSeconds; // to 60 dB down
        double spacingSeconds;
        int expectedNote;
    } cases[] = {
        { "closed hats falling 40 dB in 150 ms, on sixteenths at 120 bpm", 0.225, 0.125, AudioToMidiConverter::closedHiHat },
        { "closed hats falling 40 dB in 300 ms, on eighths at 120 bpm", 0.45, 0.25, AudioToMidiConverter::closedHiHat },
        { "closed hats falling 40 dB in 300 ms, on eighths at 90 bpm", 0.45, 0.333, AudioToMidiConverter::closedHiHat },
        { "open hats ringing on quarters at 120 bpm", 1.5, 0.5, AudioToMidiConverter::openHiHat },
        { "open hats ringing on eighths at 120 bpm", 1.5, 0.25, AudioToMidiConverter::openHiHat },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        constexpr int numStrokes = 12;
        const auto spacing = (int) (sampleRate * c.spacingSeconds);
        std::vector<float> x ((size_t) (spacing * (numStrokes + 2)), 0.0f);

        for (int stroke = 0; stroke < numStrokes; ++stroke)
        {
            const auto at = spacing / 2 + stroke * spacing;
            // One hat: a stroke cuts the ring of the one before.
            std::fill (x.begin() + at, x.end(), 0.0f);
            place (x, hat (sampleRate, c.ringSeconds, (unsigned int) stroke + 1), at);
        }

        const auto result = convert (x, sampleRate);

        ASSERT_EQ (result.mode, AudioToMidiConverter::percussive);
        ASSERT_EQ ((int) result.notes.size(), numStrokes);

        for (const auto& note : result.notes)
            EXPECT_EQ (note.num, c.expectedNote);
    }
}

// A closed hat on the offbeat where a bass line's next note begins: a body pitched above any
// bass drum's, many times the hat's highs, still makes a hat. A bass drum struck with the hat
// stays a bass drum.
TEST (AudioToMidiConverterMaterial, NamesAHatWhereABassNoteBeginsUnderIt)
{
    const auto kick = [] (double sampleRate)
    {
        std::vector<float> x ((size_t) (sampleRate * 0.4));
        auto phase = 0.0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = (double) i / sampleRate;
            phase += (55.0 + 90.0 * std::exp (-t / 0.03)) / sampleRate;
            x[i] = (float) (0.9 * std::sin (twoPi * phase) * std::exp (-t / 0.15));
        }

        return x;
    };

    for (const auto sampleRate : { 44100.0, 48000.0 })
    {
        const auto position = (int) (sampleRate * 0.5);
        const auto length = (int) (sampleRate * 0.2);

        for (const auto frequency : { 98.0, 110.0, 123.5 })
            for (const auto gain : { 0.1f, 0.17f, 0.2f })
            {
                SCOPED_TRACE (std::to_string (sampleRate) + " Hz, a bass note at " + std::to_string (frequency) + " Hz, gain "
                              + std::to_string (gain));
                std::vector<float> x ((size_t) sampleRate, 0.0f);
                place (x, bassNote (sampleRate, frequency * 0.75, gain), position - (int) (sampleRate * 0.4));
                place (x, bassNote (sampleRate, frequency, gain), position);
                place (x, hat (sampleRate, 0.05, 9), position);

                EXPECT_EQ (AudioToMidiConverter::classifyHit (x.data(), (int) x.size(), position, length, sampleRate),
                           AudioToMidiConverter::closedHiHat);
            }

        SCOPED_TRACE (std::to_string (sampleRate) + " Hz, a bass drum with the hat");
        std::vector<float> x ((size_t) sampleRate, 0.0f);
        place (x, kick (sampleRate), position);
        place (x, hat (sampleRate, 0.05, 9), position);
        EXPECT_EQ (AudioToMidiConverter::classifyHit (x.data(), (int) x.size(), position, length, sampleRate),
                   AudioToMidiConverter::bassDrum);
    }
}

struct LineCase
{
    const char* name;
    std::function<Piece()> make;
    // How much of the piece is analysed, from a note's start.
    double seconds;
};

void PrintTo (const LineCase& c, std::ostream* out) { *out << c.name; }

class AudioToMidiConverterMaterialLines : public ::testing::TestWithParam<LineCase>
{
};

// Repeated pitches (a voice singing one pitch again and again, joined by short dips, and bass
// lines down to a bass guitar's low E) stay apart, and what sounds between a line's notes (a
// soft pad, a hall) makes no notes of its own: every note comes out with its pitch near its
// attack.
TEST_P (AudioToMidiConverterMaterialLines, GivesEveryNoteOnceAndNothingBetween)
{
    const auto piece = AudioToMidiMaterial::excerpt (GetParam().make(), GetParam().seconds);
    const auto tally = AudioToMidiScoring::scoreMelodic (piece, foundIn (convert (piece), piece.sampleRate));

    EXPECT_GE (tally.truths, 4);
    EXPECT_GE (tally.good, tally.truths - 1);
    EXPECT_LE (tally.extra, 1);
}

INSTANTIATE_TEST_SUITE_P (
    Lines, AudioToMidiConverterMaterialLines,
    ::testing::Values (
        LineCase { "sungLegato", [] { return AudioToMidiMaterial::sungLine (31, 44100.0, -6.0, true, true); }, 5.0 },
        LineCase { "sungDetachedQuiet", [] { return AudioToMidiMaterial::sungLine (32, 48000.0, -20.0, false, true); }, 5.0 },
        LineCase { "bass", [] { return AudioToMidiMaterial::bassLine (33, 44100.0, -10.0, 33); }, 5.0 },
        LineCase { "bassFromE1", [] { return AudioToMidiMaterial::bassLine (44, 44100.0, -6.0, 28); }, 5.0 },
        LineCase { "bassFromE1At48k", [] { return AudioToMidiMaterial::bassLine (46, 48000.0, -6.0, 28); }, 5.0 },
        LineCase { "overAPad", [] { return AudioToMidiMaterial::melodyOverPad (34, 44100.0, -6.0); }, 6.0 },
        LineCase { "overAPadQuiet", [] { return AudioToMidiMaterial::melodyOverPad (35, 48000.0, -16.0); }, 6.0 },
        LineCase { "pluckedInAHall", [] { return AudioToMidiMaterial::pluckedLine (36, 44100.0, -6.0, 2.5); }, 6.0 }),
    [] (const ::testing::TestParamInfo<LineCase>& info) { return std::string (info.param.name); });

struct VoiceInRoomCase
{
    const char* name;
    unsigned int seed;
    double sampleRate;
    double peakDb;
    double roomSize; // 0 leaves the voice dry
};

void PrintTo (const VoiceInRoomCase& c, std::ostream* out) { *out << c.name; }

class AudioToMidiConverterMaterialVoices : public ::testing::TestWithParam<VoiceInRoomCase>
{
};

// A voice sung legato changes its level by a few decibels from note to note, and more so as its
// harmonics pass through a room's resonances: that is no attack, and each note starts where its
// pitch begins to slide from the note before.
TEST_P (AudioToMidiConverterMaterialVoices, StartsLegatoNotesWhereThePitchChanges)
{
    const auto& c = GetParam();
    auto piece = AudioToMidiMaterial::sungLine (c.seed, c.sampleRate, c.peakDb, true, true);

    if (c.roomSize > 0.0)
    {
        AudioToMidiMaterial::Synthesis::addReverb (piece.samples, c.sampleRate, c.roomSize, 0.25, 0.5);
        AudioToMidiMaterial::Synthesis::scaleToPeak (piece.samples, c.peakDb);
    }

    const auto tally = AudioToMidiScoring::scoreMelodic (piece, foundIn (convert (piece), piece.sampleRate));

    EXPECT_GE (tally.truths, 12);
    EXPECT_EQ (tally.good, tally.truths);
    EXPECT_LE (tally.extra, 1);
    EXPECT_LE (std::abs (tally.meanError()), 6.0);
    EXPECT_LT (tally.errorDeviation(), 8.0);
}

INSTANTIATE_TEST_SUITE_P (
    Voices, AudioToMidiConverterMaterialVoices,
    ::testing::Values (VoiceInRoomCase { "inARoom", 3844937840u, 44100.0, -9.0, 0.5 },
                       VoiceInRoomCase { "inARoomAt48k", 2343620050u, 48000.0, -3.0, 0.5 },
                       VoiceInRoomCase { "inALargerRoomQuiet", 803299698u, 44100.0, -22.0, 0.7 },
                       VoiceInRoomCase { "dry", 2278623549u, 44100.0, -12.0, 0.0 }),
    [] (const ::testing::TestParamInfo<VoiceInRoomCase>& info) { return std::string (info.param.name); });

TEST (AudioToMidiConverterMaterial, AHeldPitchWithShortDipsGivesOneNotePerAttack)
{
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

// With hats on the eighths, a ghost stroke falls a sixteenth after a hat, whose tail still rings
// well above the ghost's wires: the wires still show as new, at any tempo of a fast groove, at any
// level, and over a bass line that hides the ghost's tone.
TEST (AudioToMidiConverterMaterial, FindsAGhostStrokeASixteenthAfterAHat)
{
    const struct
    {
        const char* kit;
        double toneHz, wireSeconds, colourHz, hatScale;
    } kits[] = {
        { "deep, long wires", 170.0, 0.11, 3500.0, 1.0 },
        { "tight, bright", 230.0, 0.06, 5500.0, 1.3 },
    };

    const double tempos[] = { 140.0, 175.0 };
    const double peaksDb[] = { 0.0, -18.0 };
    constexpr double sampleRate = 44100.0;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    const auto noise = [] (size_t length, unsigned int seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> white (-1.0f, 1.0f);
        std::vector<float> x (length);

        for (auto& sample : x)
            sample = white (generator);

        return x;
    };

    const auto filtered = [] (std::vector<float> x, const Coefficients::Ptr& coefficients)
    {
        juce::dsp::IIR::Filter<float> filter (coefficients);

        for (auto& sample : x)
            sample = filter.processSample (sample);

        return x;
    };

    for (const auto& kit : kits)
        for (const auto bpm : tempos)
            for (const auto peakDb : peaksDb)
                for (const auto withBass : { false, true })
                {
                    SCOPED_TRACE (std::string (kit.kit) + ", " + std::to_string (bpm) + " bpm, peak " + std::to_string (peakDb)
                                  + " dB" + (withBass ? ", with bass" : ""));

                    const auto snareOfKit = [&] (unsigned int seed)
                    {
                        auto wires = filtered (filtered (noise ((size_t) (sampleRate * 0.5), seed),
                                                         Coefficients::makeLowPass (sampleRate, (float) kit.colourHz)),
                                               Coefficients::makeHighPass (sampleRate, 400.0f));

                        for (size_t i = 0; i < wires.size(); ++i)
                        {
                            const auto t = (double) i / sampleRate;
                            wires[i] = (float) (0.6 * std::sin (twoPi * kit.toneHz * t) * std::exp (-t / 0.04)
                                                + 0.9 * wires[i] * std::exp (-t / kit.wireSeconds));
                        }

                        return wires;
                    };

                    // Square waves at unrelated frequencies with some noise, from 6 kHz up, about
                    // 60 dB down after `ringSeconds`.
                    const auto hat = [&] (unsigned int seed, double ringSeconds)
                    {
                        const double partials[] = { 205.3, 304.4, 369.6, 522.7, 540.0, 800.0 };
                        auto x = noise ((size_t) (sampleRate * ringSeconds * 1.5), seed);

                        for (size_t i = 0; i < x.size(); ++i)
                        {
                            const auto t = (double) i / sampleRate;
                            auto metal = 0.0;

                            for (const auto partial : partials)
                                metal += std::fmod (partial * kit.hatScale * t, 1.0) < 0.5 ? 1.0 : -1.0;

                            x[i] = (float) ((metal / 6.0 + 0.5 * x[i]) * std::exp (-6.9 * t / ringSeconds));
                        }

                        return filtered (filtered (x, Coefficients::makeHighPass (sampleRate, 6000.0f)),
                                         Coefficients::makeHighPass (sampleRate, 6000.0f));
                    };

                    const auto sixteenth = (int) (sampleRate * 15.0 / bpm);
                    std::vector<float> x ((size_t) (sampleRate * 0.3) + (size_t) (16 * sixteenth) + (size_t) sampleRate, 0.0f);
                    std::vector<int> ghosts;

                    for (int s = 0; s < 16; ++s)
                    {
                        const auto at = (int) (sampleRate * 0.3) + s * sixteenth;

                        if (s % 8 == 0)
                            place (x, tom (sampleRate, 55.0), at, 1.2f);

                        if (s % 8 == 4)
                            place (x, snareOfKit ((unsigned int) s), at, 0.8f);

                        if (s % 2 == 0)
                            place (x, hat ((unsigned int) s + 100, s % 8 == 6 ? 0.5 : 0.12), at, s % 8 == 6 ? 1.5f : 1.0f);

                        if (s % 8 == 3 || s % 8 == 7)
                        {
                            place (x, snareOfKit ((unsigned int) s + 200), at, 0.15f);
                            ghosts.push_back (at);
                        }

                        if (withBass && s % 4 == 0)
                            place (x, tom (sampleRate, s % 8 == 0 ? 65.0 : 98.0), at, 0.7f);
                    }

                    AudioToMidiMaterial::Synthesis::scaleToPeak (x, peakDb);
                    const auto onsets = AudioToMidiConverter::detectOnsets (x.data(), (int) x.size(), sampleRate);

                    for (const auto ghost : ghosts)
                    {
                        const auto found = std::find_if (onsets.begin(), onsets.end(), [&] (const auto& onset)
                                                         { return std::abs (onset.position - ghost) <= (int) (sampleRate * 0.02); });
                        if (found == onsets.end())
                        {
                            ADD_FAILURE() << "no onset at the ghost at " << ghost;
                            continue;
                        }

                        EXPECT_EQ (found->noteNumber, AudioToMidiConverter::snare) << "ghost at " << ghost;
                    }
                }
}

// A ghost stroke, played softly after a backbeat, sounds while the backbeat's wires still ring:
// its tone stands out, its wires hardly do. It is a snare for every kit and level, not a tom.
TEST (AudioToMidiConverterMaterial, NamesAGhostStrokeUnderTheBackbeatsRingSnare)
{
    const struct
    {
        const char* kit;
        double toneHz, wireSeconds, colourHz;
    } kits[] = {
        { "deep, long wires", 165.0, 0.12, 3500.0 },
        { "tight, bright", 235.0, 0.06, 6000.0 },
        { "middle, dark wires", 200.0, 0.1, 3000.0 },
    };

    const struct
    {
        double ghostDb, afterSeconds, peakDb;
    } strokes[] = {
        { -14.0, 0.26, 0.0 },
        { -16.0, 0.3, -20.0 },
        { -12.0, 0.28, -6.0 },
        // A sixteenth after the backbeat at about 100 bpm, while the backbeat's tone still dies.
        { -14.0, 0.145, 0.0 },
        { -16.0, 0.14, -24.0 },
        { -13.0, 0.15, -12.0 },
    };

    constexpr double sampleRate = 44100.0;

    for (const auto& kit : kits)
        for (const auto& stroke : strokes)
        {
            SCOPED_TRACE (std::string (kit.kit) + ", ghost " + std::to_string (stroke.ghostDb) + " dB, "
                          + std::to_string (stroke.afterSeconds) + " s after, peak " + std::to_string (stroke.peakDb) + " dB");

            const auto snareOfKit = [&] (unsigned int seed)
            {
                std::mt19937 generator (seed);
                std::uniform_real_distribution<float> white (-1.0f, 1.0f);
                std::vector<float> wires ((size_t) (sampleRate * 0.6));

                for (auto& sample : wires)
                    sample = white (generator);

                using Coefficients = juce::dsp::IIR::Coefficients<float>;
                juce::dsp::IIR::Filter<float> dark (Coefficients::makeLowPass (sampleRate, (float) kit.colourHz));
                juce::dsp::IIR::Filter<float> thin (Coefficients::makeHighPass (sampleRate, 400.0f));
                std::vector<float> x (wires.size());

                for (size_t i = 0; i < x.size(); ++i)
                {
                    const auto t = (double) i / sampleRate;
                    const auto noise = (double) thin.processSample (dark.processSample (wires[i]));
                    x[i] = (float) (0.6 * std::sin (twoPi * kit.toneHz * t) * std::exp (-t / 0.04)
                                    + 0.9 * noise * std::exp (-t / kit.wireSeconds));
                }

                return x;
            };

            std::vector<float> x ((size_t) (sampleRate * 3.0), 0.0f);
            std::vector<int> ghosts;

            for (int bar = 0; bar < 4; ++bar)
            {
                const auto backbeat = (int) (sampleRate * (0.3 + 0.6 * bar));
                const auto ghost = backbeat + (int) (sampleRate * stroke.afterSeconds);
                place (x, snareOfKit ((unsigned int) bar), backbeat, 0.8f);
                place (x, snareOfKit ((unsigned int) bar + 10), ghost, 0.8f * (float) juce::Decibels::decibelsToGain (stroke.ghostDb));
                ghosts.push_back (ghost);
            }

            AudioToMidiMaterial::Synthesis::scaleToPeak (x, stroke.peakDb);
            const auto onsets = AudioToMidiConverter::detectOnsets (x.data(), (int) x.size(), sampleRate);

            for (const auto ghost : ghosts)
            {
                const auto found = std::find_if (onsets.begin(), onsets.end(),
                                                 [&] (const auto& onset) { return std::abs (onset.position - ghost) <= (int) (sampleRate * 0.01); });
                if (found == onsets.end())
                {
                    ADD_FAILURE() << "no onset at the ghost at " << ghost;
                    continue;
                }

                EXPECT_EQ (found->noteNumber, AudioToMidiConverter::snare) << "ghost at " << ghost;
            }
        }
}

// A sixteenth after a backbeat at a fast tempo, a ghost stroke on a kit with long wires hides
// under the backbeat's wires, which still ring as loud as its own: only its tone, at the
// backbeat's pitch, rises over the backbeat's dying tone. The whole conversion names at least half
// such ghosts snares at any level (none were found before), and finds nothing where nothing was
// played.
TEST (AudioToMidiConverterMaterial, FindsAGhostStrokeUnderALongWiredBackbeat)
{
    const SnareKit kits[] = {
        { "low tone, dark wires", 170.0, 0.12, 3500.0 },
        { "middle tone, bright wires", 210.0, 0.11, 5500.0 },
        { "high tone, long wires", 240.0, 0.12, 4500.0 },
    };

    const GhostGroove grooves[] = {
        { 140.0, -14.0, 0.0 },
        { 150.0, -13.0, -12.0 },
        { 145.0, -15.0, -24.0 },
    };

    constexpr double sampleRate = 44100.0;

    for (const auto& kit : kits)
        for (const auto& groove : grooves)
        {
            SCOPED_TRACE (std::string (kit.name) + ", " + std::to_string (groove.bpm) + " bpm, ghost " + std::to_string (groove.ghostDb)
                          + " dB, peak " + std::to_string (groove.peakDb) + " dB");

            const auto sixteenth = (int) (60.0 / groove.bpm / 4.0 * sampleRate);
            const auto loop = backbeatsWithGhosts (sampleRate, kit, groove, sixteenth);
            const auto result = AudioToMidiMaterialTestHelpers::convert (loop.samples, sampleRate);
            ASSERT_EQ (result.mode, AudioToMidiConverter::percussive);

            size_t named = 0;

            for (const auto ghost : loop.ghosts)
            {
                const auto found = std::find_if (result.notes.begin(), result.notes.end(), [&] (const MidiNote& note)
                                                 { return std::abs (note.start - ghost) <= (int) (sampleRate * 0.02); });
                named += found != result.notes.end() && found->num == AudioToMidiConverter::snare ? 1 : 0;
            }

            EXPECT_GE (named, loop.ghosts.size() / 2) << named << " of " << loop.ghosts.size() << " ghosts found as snares";
            EXPECT_TRUE (nothingWhereNothingWasPlayed (result.notes, loop.played, sampleRate));
        }
}

// A sixteenth after the backbeat at a fast tempo in a dry room, a ghost stroke's tone meets the
// backbeat's while that still sounds about as loud. Where the ghost falls opposite in phase, the
// two cancel: the tone grows quieter at the ghost instead of louder, and such ghosts were not
// found. Every one is found as a snare, for any kit and level, and nothing where nothing was
// played.
TEST (AudioToMidiConverterMaterial, FindsAGhostStrokeWhoseToneCancelsTheBackbeats)
{
    const SnareKit kits[] = {
        { "low tone, short wires", 175.0, 0.06, 4000.0 },
        { "middle tone, dark wires", 200.0, 0.09, 3000.0 },
        { "high tone, bright wires", 235.0, 0.08, 5500.0 },
    };

    const GhostGroove grooves[] = {
        { 172.0, -14.0, 0.0 },
        { 165.0, -16.0, -12.0 },
        { 178.0, -13.0, -24.0 },
    };

    constexpr double sampleRate = 48000.0;

    for (const auto& kit : kits)
        for (const auto& groove : grooves)
        {
            SCOPED_TRACE (std::string (kit.name) + ", " + std::to_string (groove.bpm) + " bpm, ghost " + std::to_string (groove.ghostDb)
                          + " dB, peak " + std::to_string (groove.peakDb) + " dB");

            // The sixteenth moved to where the ghost's tone, once settled, is opposite the backbeat's.
            const auto sixteenth = 60.0 / groove.bpm / 4.0 * sampleRate;
            const auto periods = std::round (kit.toneHz * sixteenth / sampleRate - 0.5) + 0.5;
            const auto loop = backbeatsWithGhosts (sampleRate, kit, groove, (int) std::lround (periods / kit.toneHz * sampleRate));
            const auto result = AudioToMidiMaterialTestHelpers::convert (loop.samples, sampleRate);
            ASSERT_EQ (result.mode, AudioToMidiConverter::percussive);

            for (const auto ghost : loop.ghosts)
            {
                const auto found = std::find_if (result.notes.begin(), result.notes.end(), [&] (const MidiNote& note)
                                                 { return std::abs (note.start - ghost) <= (int) (sampleRate * 0.02); });

                if (found == result.notes.end())
                {
                    ADD_FAILURE() << "no note at the ghost at " << ghost;
                    continue;
                }

                EXPECT_EQ (found->num, AudioToMidiConverter::snare) << "ghost at " << ghost;
            }

            EXPECT_TRUE (nothingWhereNothingWasPlayed (result.notes, loop.played, sampleRate));
        }
}

// A ghost stroke a sixteenth after the backbeat at a fast tempo in a hall: the later stretches of
// the backbeat's tail, read shorter, fit its decay better than the stretch that holds the ghost
// and once hid it. The loop is a fast one from a measured set; its second ghost stays hidden.
TEST (AudioToMidiConverterMaterial, FindsAGhostStrokeASixteenthAfterTheBackbeatInAHall)
{
    const auto piece = AudioToMidiMaterial::drumLoop (1212364744u, 44100.0, -14.7, 166.79232583055273, Room::hall, false, 2);
    const auto result = convert (piece);
    ASSERT_EQ (result.mode, AudioToMidiConverter::percussive);
    std::vector<AudioToMidiScoring::FoundNote> found;

    for (const auto& note : result.notes)
        found.push_back ({ note.num, note.start / piece.sampleRate });

    const auto tally = AudioToMidiScoring::scoreDrums (piece, found);
    EXPECT_GE (tally.paired, tally.truths - 1) << tally.paired << " of " << tally.truths;
    EXPECT_EQ (tally.extra, 0);
}

// A soft snare stroke a sixteenth after the backbeat, in a room, a hall or over a bass line, adds
// next to nothing to what still rings: what its spectrum adds says nothing, and such strokes were
// named hats. Their wires, struck again while they ring, make them snares. The loops are from
// measured sets, each with one such stroke.
TEST (AudioToMidiConverterMaterial, NamesASnareStrokeThatAddsNextToNothingToTheRingBySnareWires)
{
    const struct
    {
        unsigned int seed;
        double sampleRate, peakDb, bpm;
        Room room;
        bool withBass;
    } loops[] = {
        { 1547394555u, 44100.0, -11.844498926773667, 134.74756429344416, Room::room, false },
        { 2741004703u, 48000.0, -16.458895951509476, 101.60126124648377, Room::dry, true },
        { 481100816u, 44100.0, -22.195313656702638, 139.25419416604564, Room::hall, false },
    };

    for (const auto& loop : loops)
    {
        const auto piece = AudioToMidiMaterial::drumLoop (loop.seed, loop.sampleRate, loop.peakDb, loop.bpm, loop.room, loop.withBass);
        SCOPED_TRACE (piece.name.toStdString());
        const auto result = convert (piece);
        ASSERT_EQ (result.mode, AudioToMidiConverter::percussive);
        const auto tally = AudioToMidiScoring::scoreDrums (piece, foundIn (result, piece.sampleRate));

        for (const auto hat : { AudioToMidiConverter::closedHiHat, AudioToMidiConverter::openHiHat })
        {
            const auto named = tally.confusion.find ({ AudioToMidiConverter::snare, hat });
            EXPECT_TRUE (named == tally.confusion.end() || named->second == 0) << "single snares named " << hat << ": " << named->second;
        }
    }
}

// The low tail of a kick or a tom in a hall swings in the lowest bins as its reflections beat.
// Such swings are no hits: over slow and fast hall loops at any rate and level, fewer than one
// hit in twelve strokes is found where no stroke was played (one in seven counted the swings).
TEST (AudioToMidiConverterMaterial, ADrumsLowTailInAHallGivesHardlyAnyHitOfItsOwn)
{
    const struct
    {
        unsigned int seed;
        double sampleRate, bpm, peakDb;
    } loops[] = { { 31, 44100.0, 62.0, 0.0 },    { 32, 48000.0, 70.0, -20.0 }, { 33, 44100.0, 94.0, -6.0 },
                  { 34, 48000.0, 66.0, -12.0 },  { 35, 44100.0, 140.0, 0.0 },  { 36, 48000.0, 178.0, -24.0 } };

    auto strokes = 0;
    auto extra = 0;
    juce::String perLoop;

    for (const auto& loop : loops)
    {
        const auto piece = AudioToMidiMaterial::drumLoop (loop.seed, loop.sampleRate, loop.peakDb, loop.bpm, Room::hall, false);
        const auto onsets = AudioToMidiConverter::detectOnsets (piece.samples.data(), (int) piece.samples.size(), loop.sampleRate);
        std::vector<AudioToMidiScoring::FoundNote> found;

        for (const auto& onset : onsets)
            found.push_back ({ onset.noteNumber, onset.position / loop.sampleRate });

        const auto tally = AudioToMidiScoring::scoreDrums (piece, found);
        strokes += tally.truths;
        extra += tally.extra;
        perLoop << juce::String (loop.bpm) << " bpm: " << tally.extra << " of " << tally.truths << "; ";
    }

    EXPECT_LE (extra, strokes / 12) << perLoop;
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
        std::vector<float> x ((size_t) (sampleRate * 1.9), 0.0f);
        const auto step = (int) (sampleRate * 0.2);

        for (int stroke = 0; stroke < 6; ++stroke)
            place (x, tom (sampleRate, kit[(size_t) (2 - stroke / 2)]), (int) (sampleRate * 0.2) + stroke * step);

        for (int stroke = 0; stroke < 6; ++stroke)
            place (x, hat (sampleRate, 0.05, (unsigned int) stroke), (int) (sampleRate * 0.2) + stroke * step + step / 2, 0.5f);

        const auto result = convert (x, sampleRate);
        ASSERT_EQ (result.mode, AudioToMidiConverter::percussive);
        std::vector<int> toms;

        for (const auto& note : result.notes)
            if (note.num != AudioToMidiConverter::closedHiHat)
                toms.push_back (note.num);

        ASSERT_EQ (toms.size(), 6u);

        for (size_t i = 0; i < toms.size(); ++i)
            EXPECT_EQ (toms[i], expected[i / 2]) << "stroke " << i;
    }
}

// Strokes on a drum that still rings from the one before add hardly more than their stick's
// click to the spectrum; they are still that drum, not a hat or a snare, and keep its pitch.
TEST (AudioToMidiConverterMaterial, ADrumStruckAgainWhileItRingsStaysThatDrum)
{
    struct Case
    {
        double sampleRate;
        double gapSeconds;
    };

    const Case cases[] = { { 44100.0, 0.09 }, { 48000.0, 0.1 }, { 48000.0, 0.12 } };
    const float gains[] = { 0.9f, 0.65f, 0.8f, 0.6f };
    const double drums[] = { 105.0, 160.0 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("strokes " + std::to_string (c.gapSeconds) + " s apart at " + std::to_string (c.sampleRate) + " Hz");
        std::vector<float> x ((size_t) (c.sampleRate * (0.6 + 8 * c.gapSeconds)), 0.0f);
        std::vector<int> strokes;
        std::mt19937 generator (7);
        std::uniform_real_distribution<float> white (-0.2f, 0.2f);

        for (size_t drum = 0; drum < 2; ++drum)
            for (size_t i = 0; i < 4; ++i)
            {
                const auto position = (int) (c.sampleRate * (0.2 + (double) (drum * 4 + i) * c.gapSeconds));
                std::vector<float> click ((size_t) (c.sampleRate * 0.005));

                for (size_t k = 0; k < click.size(); ++k)
                    click[k] = white (generator) * (1.0f - (float) k / (float) click.size());

                place (x, tom (c.sampleRate, drums[drum]), position, gains[i]);
                place (x, click, position, gains[i]);
                strokes.push_back (position);
            }

        const auto onsets = AudioToMidiConverter::detectOnsets (x.data(), (int) x.size(), c.sampleRate);
        ASSERT_EQ (onsets.size(), strokes.size());

        for (size_t i = 0; i < onsets.size(); ++i)
        {
            EXPECT_NEAR (onsets[i].position, strokes[i], c.sampleRate * 0.003) << "stroke " << i;
            EXPECT_EQ (onsets[i].noteNumber, i < 4 ? AudioToMidiConverter::lowTom : AudioToMidiConverter::highTom)
                << "stroke " << i;
        }
    }
}

// A sine gliding steadily over more than three octaves is no run of notes, nor is noise.
TEST (AudioToMidiConverterMaterial, ASweepOrNoiseGivesNoNotes)
{
    const Piece pieces[] = {
        AudioToMidiMaterial::sineSweep (44100.0, 100.0, 1500.0, 2.0),
        AudioToMidiMaterial::sineSweep (48000.0, 1200.0, 150.0, 2.5),
        AudioToMidiMaterial::whiteNoise (41, 44100.0),
    };

    for (const auto& piece : pieces)
    {
        SCOPED_TRACE (piece.name.toStdString());
        EXPECT_LE (convert (piece).notes.size(), 1u);
    }
}
