/*
 * Checks the audio-to-MIDI converter against signals computed in memory, so the right notes are
 * known in advance. Small generators write tones, noise and drum sounds into float vectors, and
 * place() mixes them at known sample positions. Some tests call a single stage directly, namely
 * pitch detection, note segmentation, onset detection or hit classification. The others run the
 * whole conversion on a buffer and look at mode, message and notes. Noise takes fixed seeds, and
 * positions and lengths are counted in samples at one shared rate, so expected values can be
 * written down as plain numbers.
 */
#include "tracks/AudioToMidiConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace AudioToMidiConverterTestHelpers
{
    // The literal sample counts in the tests are worked out for this rate: 2646 is 60 ms, 11025 is
    // 250 ms and 132 is 3 ms. Another rate would silently change what they mean.
    constexpr double sampleRate = 44100.0;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Equal temperament around note 69 at 440 Hz, each 12 notes doubling the frequency: 57 gives
    // 220 Hz and 33 gives 55 Hz.
    double frequencyOf (int midiNote)
    {
        return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
    }

    using Waveform = std::function<float (double phase)>; // phase in cycles, 0 to 1

    float sine (double phase) { return (float) std::sin (twoPi * phase); }
    // Climbs from -1 at phase 0 towards 1 and falls back once a cycle, so a note that begins at
    // phase 0 starts with a jump to its negative peak rather than from zero.
    float sawtooth (double phase) { return (float) (2.0 * phase - 1.0); }

    // Notes one after another without gaps, the phase running on across note changes.
    std::vector<float> playNotes (const Waveform& waveform, const std::vector<int>& notes, int samplesPerNote, float peak)
    {
        std::vector<float> x;
        double phase = 0.0;

        for (const auto note : notes)
        {
            for (int i = 0; i < samplesPerNote; ++i)
            {
                // The sample is taken before the phase moves on, so the first note starts at phase
                // 0 exactly.
                x.push_back (peak * waveform (phase));
                // Wrapping at 1 keeps the phase in the range a Waveform expects; an unwrapped
                // phase would make the sawtooth climb without end. Since the phase is not reset
                // per note, a change of note alters only the slope of a sine and leaves no click.
                phase = std::fmod (phase + frequencyOf (note) / sampleRate, 1.0);
            }
        }

        return x;
    }

    // The phase comes from the sample index rather than from a running sum, so rounding does not
    // build up, and each tone starts at a zero crossing.
    std::vector<float> tone (double frequency, int numSamples, float peak)
    {
        std::vector<float> x ((size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
            x[(size_t) i] = peak * (float) std::sin (twoPi * frequency * i / sampleRate);

        return x;
    }

    // Samples are spread evenly over -peak to peak. The same seed gives the same noise on each
    // run, so a failure can be repeated; different seeds keep neighbouring hits from being copies
    // of each other.
    std::vector<float> whiteNoise (int numSamples, float peak, unsigned int seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> distribution (-peak, peak);
        std::vector<float> x ((size_t) numSamples);

        for (auto& sample : x)
            sample = distribution (generator);

        return x;
    }

    // The vector is taken by value, so the caller's samples stay as they are. After one time
    // constant 37 % of the level is left, after three about 5 %.
    std::vector<float> decayed (std::vector<float> x, double timeConstantSeconds)
    {
        for (size_t i = 0; i < x.size(); ++i)
            x[i] *= (float) std::exp (-(double) i / sampleRate / timeConstantSeconds);

        return x;
    }

    // A bass drum: a tone gliding from 160 Hz down to 55 Hz that dies away within about 300 ms.
    std::vector<float> kick()
    {
        std::vector<float> x (13000);
        double phase = 0.0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = (double) i / sampleRate;
            // The frequency is summed into the phase step by step, because a gliding frequency
            // multiplied by the time would give the wrong pitch. The glide has a time constant of
            // 25 ms: 160 Hz at the start, about 94 Hz after 25 ms.
            phase += (55.0 + 105.0 * std::exp (-t / 0.025)) / sampleRate;
            x[i] = (float) (0.8 * std::sin (twoPi * phase) * std::exp (-t / 0.08));
        }

        // A sound that stops dead is a hit of its own: the tail fades out over 10 ms.
        const size_t fade = 441;
        // Runs backwards from the last sample, which is multiplied by 0. Without the fade the tone
        // would break off at up to 0.02, since exp (-0.295 / 0.08) is about 0.025 of the peak of
        // 0.8.
        for (size_t i = 0; i < fade; ++i)
            x[x.size() - 1 - i] *= (float) i / (float) fade;

        return x;
    }

    // A tom: a tone that drops 15 % onto its pitch and rings for a while.
    std::vector<float> tom (double frequency)
    {
        // 20000 samples are 0.45 s, a little over two of the 0.2 s time constants, so the tom
        // still rings at about a tenth of its level when it ends.
        std::vector<float> x (20000);
        double phase = 0.0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = (double) i / sampleRate;
            phase += frequency * (1.0 + 0.15 * std::exp (-t / 0.05)) / sampleRate;
            x[i] = (float) (0.6 * std::sin (twoPi * phase) * std::exp (-t / 0.2));
        }

        return x;
    }

    // White noise differenced twice: nearly all of its energy lies above 5 kHz.
    std::vector<float> brightNoise (int numSamples, float peak, unsigned int seed)
    {
        // Differencing twice needs two samples more than it returns. Its weights 1, -2 and 1 add
        // up to 4 in size, so noise of a quarter of the peak cannot exceed the peak afterwards.
        const auto white = whiteNoise (numSamples + 2, peak / 4.0f, seed);
        std::vector<float> x ((size_t) numSamples);

        for (size_t i = 0; i < x.size(); ++i)
            x[i] = white[i + 2] - 2.0f * white[i + 1] + white[i];

        return x;
    }

    // The time constant decides how the hat reads: at 0.01 s it is gone within a few hundredths of
    // a second, at 0.2 s it still sounds at a tenth of its level after the 20000 samples.
    std::vector<float> hat (double timeConstantSeconds, float peak, unsigned int seed)
    {
        return decayed (brightNoise (20000, peak, seed), timeConstantSeconds);
    }

    // A 190 Hz tone for the drum's body under louder noise that also dies away more slowly, so the
    // noise outweighs the tone throughout. The fixed seed makes each call return the same hit.
    std::vector<float> snareHit()
    {
        auto x = decayed (tone (190.0, 12000, 0.3f), 0.05);
        const auto wires = decayed (whiteNoise (12000, 0.5f, 9), 0.07);

        for (size_t i = 0; i < x.size(); ++i)
            x[i] += wires[i];

        return x;
    }

    // A bright click: 16 samples of full-scale alternation.
    std::vector<float> click()
    {
        // Changing sign at each sample puts the energy at half the sample rate, the highest
        // frequency the audio can hold. The 16 samples last under 0.4 ms, so the position of the
        // click is exact.
        std::vector<float> x (16);

        for (size_t i = 0; i < x.size(); ++i)
            x[i] = i % 2 == 0 ? 1.0f : -1.0f;

        return x;
    }

    // Adds to what is already there instead of replacing it, so the tail of one hit rings on under
    // the next. Whatever reaches beyond the end of x is dropped.
    void place (std::vector<float>& x, const std::vector<float>& hit, int position)
    {
        const auto start = (size_t) position;

        for (size_t i = 0; i < hit.size() && start + i < x.size(); ++i)
            x[start + i] += hit[i];
    }

    // Gives the converter a mono buffer with a copy of the samples, so the vector need not outlive
    // the call.
    juce::AudioBuffer<float> toBuffer (const std::vector<float>& x)
    {
        juce::AudioBuffer<float> audio (1, (int) x.size());
        audio.copyFrom (0, 0, x.data(), (int) x.size());
        return audio;
    }

    AudioToMidiConverter::Result convert (const std::vector<float>& x)
    {
        return AudioToMidiConverter::convert (toBuffer (x), sampleRate);
    }

    // Marks a run of unvoiced frames. It lies far from the pitches used in the tests, one of which
    // is -0.5, so a small negative number would not do. framesOf compares it exactly and turns it
    // into a frequency of 0.
    constexpr double noPitch = -1000.0;

    // A stretch of equal pitch frames, so that a case can be written as a few runs. The confidence
    // comes last and has a default that counts as voiced, so only the cases about confidence need
    // to give it.
    struct FrameRun
    {
        double midiPitch;
        float levelDb;
        int numFrames;
        float confidence = 0.9f;
    };

    // Lays the runs end to end on one frame grid, skipping the audio and the pitch detector, which
    // lets segmentNotes be tested with exact pitches, levels and confidences.
    std::vector<AudioToMidiConverter::PitchFrame> framesOf (const std::vector<FrameRun>& runs)
    {
        std::vector<AudioToMidiConverter::PitchFrame> frames;

        for (const auto& run : runs)
            for (int i = 0; i < run.numFrames; ++i)
            {
                const auto frequency = run.midiPitch != noPitch ? (float) (440.0 * std::pow (2.0, (run.midiPitch - 69.0) / 12.0)) : 0.0f;
                // The number of frames so far gives the position: the first frame starts at 0, the
                // seventh at 6 * 512 = 3072, whichever run they belong to.
                frames.push_back ({ frequency, run.confidence, run.levelDb, (int) frames.size() * 512 });
            }

        return frames;
    }

    // What a note should look like, with start and length in samples. The velocity is compared
    // within a tolerance, the rest exactly.
    struct ExpectedNote
    {
        int num;
        float vel;
        int start;
        int length;
    };

    void expectNotes (const std::vector<MidiNote>& actual, const std::vector<ExpectedNote>& expected,
                      float velocityTolerance = 1.0e-4f)
    {
        // A wrong count ends this helper before the loop could read past the end of the shorter
        // list. It ends only the helper: the calling test carries on with its next case.
        ASSERT_EQ (actual.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE ("note " + std::to_string (i));
            EXPECT_EQ (actual[i].num, expected[i].num);
            EXPECT_NEAR (actual[i].vel, expected[i].vel, velocityTolerance);
            EXPECT_EQ (actual[i].start, expected[i].start);
            EXPECT_EQ (actual[i].length, expected[i].length);
        }
    }
}

using namespace AudioToMidiConverterTestHelpers;

// Each frame is 60 ms long. The lowest tone, 41.2 Hz, has a period of about 1070 samples, so
// barely two and a half periods fit, which makes it the hardest case for the frame length.
TEST (AudioToMidiConverter, YinFindsPitchesBetween40And1500Hz)
{
    const struct
    {
        const char* name;
        std::vector<float> frame;
        float expectedFrequency;
    } cases[] = {
        { "41.2 Hz sine, a bass guitar's low E", tone (41.2, 2646, 0.5f), 41.2f },
        { "55 Hz sine", tone (55.0, 2646, 0.5f), 55.0f },
        { "110 Hz sine", tone (110.0, 2646, 0.5f), 110.0f },
        { "440 Hz sine", tone (440.0, 2646, 0.5f), 440.0f },
        { "1400 Hz sine", tone (1400.0, 2646, 0.5f), 1400.0f },
        { "220 Hz sawtooth", playNotes (sawtooth, { 57 }, 2646, 0.5f), 220.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts at 0 so that the check for more than 0.95 can pass only if the detector has
        // written a value.
        auto confidence = 0.0f;

        const auto frequency = AudioToMidiConverter::yinDetectPitch (c.frame.data(), (int) c.frame.size(), sampleRate, confidence);

        // A tolerance of 0.1 % is less than 2 cents, far finer than the semitone that picks the
        // note number.
        EXPECT_NEAR (frequency, c.expectedFrequency, c.expectedFrequency * 0.001f);
        EXPECT_GT (confidence, 0.95f);
        EXPECT_LE (confidence, 1.0f);
    }
}

// Covers tones on both sides of the reported range as well as signals with no period. A 2000 Hz
// sine also repeats after two periods, which would read as 1000 Hz, inside the range; the detector
// must not answer with that. The 40-sample frame holds less than half a period of 440 Hz.
TEST (AudioToMidiConverter, YinReportsNoPitchWithoutAClearPeriod)
{
    const struct
    {
        const char* name;
        std::vector<float> frame;
    } cases[] = {
        { "30 Hz sine", tone (30.0, 2646, 0.5f) },
        { "2000 Hz sine, not an octave down", tone (2000.0, 2646, 0.5f) },
        { "3000 Hz sine, not an octave down", tone (3000.0, 2646, 0.5f) },
        { "5000 Hz sine", tone (5000.0, 2646, 0.5f) },
        { "white noise", whiteNoise (2646, 0.5f, 1) },
        { "silence", std::vector<float> (2646, 0.0f) },
        { "frame too short for the lowest pitch and up", tone (440.0, 40, 0.5f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts at 1 so that the check for 0 shows the detector resets the confidence when it
        // finds no pitch.
        auto confidence = 1.0f;

        EXPECT_EQ (AudioToMidiConverter::yinDetectPitch (c.frame.data(), (int) c.frame.size(), sampleRate, confidence), 0.0f);
        EXPECT_EQ (confidence, 0.0f);
    }
}

// At 44.1 kHz a note needs 2205 samples: five frames of 512.
TEST (AudioToMidiConverter, SegmentsPitchFramesIntoNotes)
{
    // The velocity rises in a straight line from 0 at -40 dB to 1 at -6 dB, so -20 dB gives 20 /
    // 34, about 0.59. The converter clamps the result to 0.05 to 1, which this helper leaves out:
    // -39.5 dB would give 0.015 and 0 dB 1.18, so those two cases state the limits themselves.
    const auto velocityOf = [] (float levelDb) { return (levelDb + 40.0f) / 34.0f; };

    // Starts and lengths follow from the frame grid. Six frames make 6 * 512 = 3072 samples; where
    // one frame interrupts the pitch, the second note starts at 7 * 512 = 3584. Five frames, 2560
    // samples, pass the shortest length and four, 2048, do not. The values at -40 dB and at a
    // confidence of 0.3 sit exactly on their limits and count as unvoiced.
    const struct
    {
        const char* name;
        std::vector<FrameRun> runs;
        std::vector<ExpectedNote> expected;
    } cases[] = {
        { "steady pitch, closed after the last frame", { { 69.0, -9.0f, 10 } }, { { 69, velocityOf (-9.0f), 0, 5120 } } },
        { "five frames are long enough", { { 60.0, -20.0f, 5 }, { noPitch, -100.0f, 1 } }, { { 60, velocityOf (-20.0f), 0, 2560 } } },
        { "four frames are too short", { { 60.0, -20.0f, 4 }, { noPitch, -100.0f, 3 } }, {} },
        { "a frame at -40 dB ends the note",
          { { 60.0, -20.0f, 6 }, { 60.0, -40.0f, 1 }, { 60.0, -20.0f, 6 } },
          { { 60, velocityOf (-20.0f), 0, 3072 }, { 60, velocityOf (-20.0f), 3584, 3072 } } },
        { "a confidence of 0.3 ends the note",
          { { 60.0, -20.0f, 6 }, { 60.0, -20.0f, 1, 0.3f }, { 60.0, -20.0f, 6 } },
          { { 60, velocityOf (-20.0f), 0, 3072 }, { 60, velocityOf (-20.0f), 3584, 3072 } } },
        { "a step of more than 0.8 semitone starts a new note",
          { { 60.0, -20.0f, 6 }, { 60.85, -10.0f, 6 } },
          { { 60, velocityOf (-20.0f), 0, 3072 }, { 61, velocityOf (-10.0f), 3072, 3072 } } },
        { "a step within 0.8 semitone joins; the loudest frame sets the velocity",
          { { 60.0, -20.0f, 6 }, { 60.75, -10.0f, 6 } },
          { { 60, velocityOf (-10.0f), 0, 6144 } } },
        { "a mean pitch of 60.6 rounds to 61", { { 60.6, -20.0f, 6 } }, { { 61, velocityOf (-20.0f), 0, 3072 } } },
        { "velocity at least 0.05", { { 60.0, -39.5f, 6 } }, { { 60, 0.05f, 0, 3072 } } },
        { "velocity at most 1", { { 60.0, 0.0f, 6 } }, { { 60, 1.0f, 0, 3072 } } },
        { "pitches outside the MIDI range count as unvoiced", { { -0.5, -20.0f, 6 }, { 127.5, -20.0f, 6 } }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectNotes (AudioToMidiConverter::segmentNotes (framesOf (c.runs), sampleRate), c.expected);
    }
}

TEST (AudioToMidiConverter, AGlideStaysOneNoteWhileItKeepsNearItsMeanPitch)
{
    // The mean trails a steady glide by about half the distance covered. Up to 70.5 the gap ends
    // near 0.75 and the mean of 69.75 rounds to 70. Up to 72 the pitch gains 0.05 a frame and the
    // gap passes 0.8 near frame 32: the first part averages about 69.8, the rest about 71.3, hence
    // 70 and 71.
    const struct
    {
        double toPitch;
        std::vector<int> expectedNumbers;
    } cases[] = {
        { 70.5, { 70 } },     // never more than 0.75 from the running mean
        { 72.0, { 70, 71 } }, // splits once it runs 0.8 ahead of the mean
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("glide from 69 to " + std::to_string (c.toPitch));
        std::vector<FrameRun> runs;

        // 61 runs of one frame each, so that the glide includes both of its end pitches.
        for (int i = 0; i <= 60; ++i)
            runs.push_back ({ 69.0 + (c.toPitch - 69.0) * i / 60.0, -12.0f, 1 });

        const auto notes = AudioToMidiConverter::segmentNotes (framesOf (runs), sampleRate);

        // Ends the whole test on a wrong count, since the loop below indexes both lists by the
        // same i.
        ASSERT_EQ (notes.size(), c.expectedNumbers.size());

        for (size_t i = 0; i < notes.size(); ++i)
            EXPECT_EQ (notes[i].num, c.expectedNumbers[i]);
    }
}

// The length of the result is that of the audio, while the note ends one hop after the start of
// the last whole frame, at 41472. The expected velocity works out at about (-9.03 + 40) / 34 =
// 0.911, and the tolerance of 0.005 allows about 0.17 dB.
TEST (AudioToMidiConverter, ASineBecomesOneNoteWithAVelocityFromItsLevel)
{
    const auto result = convert (tone (440.0, 44100, 0.5f));

    EXPECT_EQ (result.mode, AudioToMidiConverter::melodic);
    EXPECT_TRUE (result.success);
    EXPECT_TRUE (result.message.isEmpty());
    EXPECT_EQ (result.lengthInSamples, 44100);
    // Frames of 2646 samples every 512: the last starts at 40960.
    // A peak of 0.5 is about -9 dB; frames of a fractional number of periods make the loudest a little louder.
    expectNotes (result.notes, { { 69, (20.0f * std::log10 (0.5f / std::sqrt (2.0f)) + 40.0f) / 34.0f, 0, 40960 + 512 } },
                 0.005f);
}

// The conversion follows a melody to the top of a violin's, a flute's or a piano's range, C7,
// above the 1500 Hz that the YIN detector itself reports.
TEST (AudioToMidiConverter, FollowsAMelodyUpToC7)
{
    // Notes 91, 93 and 96 lie at about 1568, 1760 and 2093 Hz, above the detector's limit, while
    // 84 and 88 lie below it, so the line crosses the limit and its last note comes down again
    // from the top.
    const std::vector<int> line { 84, 88, 91, 93, 96, 93 };

    for (const auto& waveform : { Waveform (sine), Waveform (sawtooth) })
    {
        const auto result = convert (playNotes (waveform, line, 11025, 0.5f));
        ASSERT_EQ (result.mode, AudioToMidiConverter::melodic);
        ASSERT_EQ (result.notes.size(), line.size());

        for (size_t i = 0; i < line.size(); ++i)
        {
            EXPECT_EQ (result.notes[i].num, line[i]) << "note " << i;
            // Allows 30 ms either way, ten times the tolerance of the legato test.
            EXPECT_NEAR (result.notes[i].start, (double) i * 11025, 0.03 * sampleRate) << "note " << i;
        }
    }
}

// A held note that swells and fades by up to 10 dB several times a second, as a choir or a
// string section beats, and whose pitch reads an octave up for a moment, stays one note.
TEST (AudioToMidiConverter, ASwellingHeldNoteStaysOneNote)
{
    const struct
    {
        const char* name;
        double swellsPerSecond;
        double depthDb;
    } cases[] = {
        { "slow swells of 10 dB", 4.0, 10.0 },
        { "fast beating of 8 dB", 9.0, 8.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> x ((size_t) (sampleRate * 2.0));

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = (double) i / sampleRate;
            // The raised cosine runs from 0 dB down to -depthDb and back once per swell. With a
            // depth of 10 dB the gain falls to 0.32 in the middle of each swell and is back at 1
            // at its end.
            const auto swell = juce::Decibels::decibelsToGain (-c.depthDb * 0.5 * (1.0 - std::cos (twoPi * c.swellsPerSecond * t)));
            // Ramps of 50 ms at both ends keep the start and the end from adding clicks, so the
            // swells are the only changes of level in between.
            const auto fade = juce::jmin (1.0, t / 0.05, (2.0 - t) / 0.05);
            // A 196 Hz fundamental, note 55, with its octave at half the strength: the octave is
            // what may pull the reading up for a moment.
            x[i] = (float) (0.4 * swell * fade * (std::sin (twoPi * 196.0 * t) + 0.5 * std::sin (twoPi * 392.0 * t)));
        }

        const auto result = convert (x);
        ASSERT_EQ (result.notes.size(), 1u);
        EXPECT_EQ (result.notes[0].num, 55);
    }
}

// A held note through which a breath or a bow's scrape sounds for a moment, hiding the pitch
// and bringing an onset but no rise of the level, stays one note.
TEST (AudioToMidiConverter, AHeldNoteStaysOneNoteThroughNoiseThatDoesNotLiftItsLevel)
{
    auto x = tone (220.0, (int) (sampleRate * 2.0), 0.3f);

    for (const auto at : { 0.5, 0.9 })
    {
        // A burst lasts 1764 samples, less than one 2646-sample frame, and has the same peak as
        // the tone. The seed comes from the time, so the two bursts differ.
        const auto burst = whiteNoise ((int) (sampleRate * 0.04), 0.3f, (unsigned int) (at * 10));

        for (size_t i = 0; i < burst.size(); ++i)
            x[(size_t) (at * sampleRate) + i] += burst[i];
    }

    const auto result = convert (x);
    ASSERT_EQ (result.notes.size(), 1u);
    EXPECT_EQ (result.notes[0].num, 57);
}

// A plucked or bowed string's body thumps at the attack, repeating after two, three or four of
// the string's periods before the string's own period takes over: the note keeps the string's
// pitch from its attack on.
TEST (AudioToMidiConverter, ABodysThumpAtTheAttackIsNoNoteOfItsOwn)
{
    const struct
    {
        const char* name;
        int periodsPerThump;
    } cases[] = {
        { "an octave under", 2 },
        { "two octaves under", 4 },
    };

    constexpr double stringHz = 220.0;
    const auto attack = (int) (sampleRate * 0.2);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> x ((size_t) (sampleRate * 1.2), 0.0f);

        for (auto i = (size_t) attack; i < x.size(); ++i)
        {
            const auto t = (double) (i - (size_t) attack) / sampleRate;
            // The thump falls in a straight line from 0.9 to 0 over 90 ms while the string rises
            // to 0.3 over 60 ms. They are equally strong after 60 ms, so until then the lower
            // tone, 110 or 55 Hz, is the louder one.
            const auto thump = t < 0.09 ? 0.9 * (1.0 - t / 0.09) : 0.0;
            const auto string = 0.3 * juce::jmin (1.0, t / 0.06);
            x[i] = (float) (thump * std::sin (twoPi * stringHz / c.periodsPerThump * t) + string * std::sin (twoPi * stringHz * t));
        }

        const auto result = convert (x);
        ASSERT_EQ (result.notes.size(), 1u);
        EXPECT_EQ (result.notes[0].num, 57);
        // One note is not enough: it must also start within 20 ms of the attack, not only where
        // the string takes over.
        EXPECT_NEAR (result.notes[0].start, attack, 0.02 * sampleRate);
    }
}

// Notes change without a gap, the phase running on: each note starts where the pitch changes
// and lasts until the next one starts.
TEST (AudioToMidiConverter, LegatoNotesStartWhereThePitchChangesAndLeaveNoGaps)
{
    const struct
    {
        const char* name;
        Waveform waveform;
    } cases[] = {
        { "sine", sine },
        { "sawtooth", sawtooth },
    };

    const std::vector<int> melody { 60, 64, 67, 72, 69 };
    constexpr int samplesPerNote = 11025;
    constexpr int tolerance = 132; // 3 ms

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // playNotes does not reset the phase, so the sine version has no attack between notes and
        // the pitch alone shows where one ends.
        const auto result = convert (playNotes (c.waveform, melody, samplesPerNote, 0.5f));

        EXPECT_EQ (result.mode, AudioToMidiConverter::melodic);
        ASSERT_EQ (result.notes.size(), melody.size());

        for (size_t i = 0; i < melody.size(); ++i)
        {
            SCOPED_TRACE ("note " + std::to_string (i));
            EXPECT_EQ (result.notes[i].num, melody[i]);
            EXPECT_NEAR (result.notes[i].start, (int) i * samplesPerNote, tolerance);

            // Checked to the sample, without a tolerance: even where a start is a little off, the
            // note before it must end right there. The last note has no successor to compare with.
            if (i + 1 < melody.size())
                EXPECT_EQ (result.notes[i].start + result.notes[i].length, result.notes[i + 1].start);
        }
    }
}

// On the frame grid a note would open up to a frame (60 ms) before its attack.
TEST (AudioToMidiConverter, DetachedNotesStartAtTheirAttacks)
{
    const struct
    {
        const char* name;
        std::vector<int> melody;
    } cases[] = {
        { "melody", { 72, 67, 76, 69, 74, 71 } },
        { "bass line from A1", { 33, 40, 45, 38, 36, 43 } },
    };

    constexpr int lead = 7000;
    constexpr int step = 9000; // notes of 6300 samples with gaps of 2700
    constexpr int tolerance = 132; // 3 ms

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> x ((size_t) (lead + step * (int) c.melody.size() + 8000), 0.0f);

        for (size_t n = 0; n < c.melody.size(); ++n)
        {
            // Each note is a separate call, so its phase starts at 0 and the sawtooth opens at
            // full level, which gives a sharp attack to measure against.
            auto note = playNotes (sawtooth, { c.melody[n] }, 6300, 0.5f);

            // Fades the end to 0, so that the release does not click and pass for another attack.
            for (size_t i = 0; i < 220; ++i) // 5 ms release
                note[note.size() - 1 - i] *= (float) i / 220.0f;

            place (x, note, lead + (int) n * step);
        }

        const auto result = convert (x);

        EXPECT_EQ (result.mode, AudioToMidiConverter::melodic);
        ASSERT_EQ (result.notes.size(), c.melody.size());

        for (size_t n = 0; n < c.melody.size(); ++n)
        {
            SCOPED_TRACE ("note " + std::to_string (n));
            EXPECT_EQ (result.notes[n].num, c.melody[n]);
            EXPECT_NEAR (result.notes[n].start, lead + (int) n * step, tolerance);
            // The note may outlast its sound by at most half a step, 4500 samples or about 100 ms.
            EXPECT_LE (result.notes[n].start + result.notes[n].length, lead + (int) n * step + 6300 + step / 2);
        }
    }
}

// Eight hits a second, bass drum and quiet hi-hat in turn: the hats are 15 dB below the drum.
TEST (AudioToMidiConverter, PercussiveModeFindsEveryHitAtItsAttack)
{
    constexpr int firstHit = 4410;
    constexpr int spacing = 5512;
    constexpr int numHits = 16;
    std::vector<float> x ((size_t) (firstHit + numHits * spacing + 8000), 0.0f);

    // A kick is 13000 samples long and the spacing is 5512, so its tail runs under the next two
    // hits; the quiet hats have to be found on top of it.
    for (int hit = 0; hit < numHits; ++hit)
        place (x, hit % 2 == 0 ? kick() : hat (0.01, 0.25f, (unsigned int) hit), firstHit + hit * spacing);

    const auto result = convert (x);

    EXPECT_EQ (result.mode, AudioToMidiConverter::percussive);
    ASSERT_EQ (result.notes.size(), (size_t) numHits);

    for (int hit = 0; hit < numHits; ++hit)
    {
        SCOPED_TRACE ("hit " + std::to_string (hit));
        const auto& note = result.notes[(size_t) hit];
        EXPECT_EQ (note.num, hit % 2 == 0 ? AudioToMidiConverter::bassDrum : AudioToMidiConverter::closedHiHat);
        EXPECT_NEAR (note.start, firstHit + hit * spacing, 88); // 2 ms
        // Percussive notes get a fixed length of 80 ms, whatever the drum's own decay. That is
        // shorter than the spacing, so the notes here do not overlap.
        EXPECT_EQ (note.length, 3528);
        EXPECT_GE (note.vel, 0.1f);
        EXPECT_LE (note.vel, 1.0f);
    }
}

// The two gaps lie just on either side of the limit. When the clicks merge, the onset must stay at
// the first one and not move to the second or between them.
TEST (AudioToMidiConverter, HitsCloserThan30msMakeOneOnset)
{
    constexpr int firstClick = 5312;

    const struct
    {
        int gap;
        std::vector<int> expectedPositions;
    } cases[] = {
        { 1280, { firstClick } },                    // 29 ms
        { 1536, { firstClick, firstClick + 1536 } }, // 35 ms
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("gap " + std::to_string (c.gap));
        std::vector<float> x (20000, 0.0f);
        place (x, click(), firstClick);
        place (x, click(), firstClick + c.gap);

        const auto onsets = AudioToMidiConverter::detectOnsets (x.data(), (int) x.size(), sampleRate);

        ASSERT_EQ (onsets.size(), c.expectedPositions.size());

        for (size_t i = 0; i < onsets.size(); ++i)
            EXPECT_NEAR (onsets[i].position, c.expectedPositions[i], 44); // 1 ms
    }
}

// Each hit is placed 4096 samples into the audio and classified from there.
TEST (AudioToMidiConverter, ClassifiesHitsAsDrumNotes)
{
    constexpr int position = 4096;

    // Mixes the given hits into 30000 samples of silence, so that a case can be written as sound
    // and position pairs.
    const auto hitAt = [] (std::initializer_list<std::pair<std::vector<float>, int>> hits)
    {
        std::vector<float> x (30000, 0.0f);

        for (const auto& [hit, start] : hits)
            place (x, hit, start);

        return x;
    };

    // Its echo comes 60 ms later, in the second half of the 80 ms that tell open from closed.
    std::vector<float> clickWithEcho (3000, 0.0f);
    place (clickWithEcho, click(), 0);
    place (clickWithEcho, click(), 2646);

    // The length column is how many samples from the hit on belong to it. 6000 is 136 ms, enough
    // for the 80 ms that separate open from closed hats; 64 is 1.5 ms. Silence and a hit too short
    // to judge both fall back to the snare.
    const struct
    {
        const char* name;
        std::vector<float> x;
        int length;
        int expectedNote;
    } cases[] = {
        { "bass drum gliding down to 55 Hz", hitAt ({ { kick(), position } }), 6000, AudioToMidiConverter::bassDrum },
        { "tom at 100 Hz", hitAt ({ { tom (100.0), position } }), 6000, AudioToMidiConverter::lowTom },
        { "tom at 150 Hz", hitAt ({ { tom (150.0), position } }), 6000, AudioToMidiConverter::midTom },
        { "tom at 230 Hz", hitAt ({ { tom (230.0), position } }), 6000, AudioToMidiConverter::highTom },
        { "snare: a tone under noise", hitAt ({ { snareHit(), position } }), 6000, AudioToMidiConverter::snare },
        { "short bright noise", hitAt ({ { hat (0.01, 0.3f, 1), position } }), 6000, AudioToMidiConverter::closedHiHat },
        { "ringing bright noise", hitAt ({ { hat (0.2, 0.3f, 2), position } }), 6000, AudioToMidiConverter::openHiHat },
        { "click with a late echo", hitAt ({ { clickWithEcho, position } }), 6000, AudioToMidiConverter::openHiHat },
        // What rang before the hit is not taken for part of it.
        { "quiet hat over a bass drum's tail", hitAt ({ { kick(), position - 6000 }, { hat (0.01, 0.15f, 3), position } }),
          6000, AudioToMidiConverter::closedHiHat },
        { "bass drum over a ringing tom", hitAt ({ { tom (150.0), position - 6000 }, { kick(), position } }), 6000,
          AudioToMidiConverter::bassDrum },
        { "silence", std::vector<float> (30000, 0.0f), 6000, AudioToMidiConverter::snare },
        { "too short to tell", hitAt ({ { kick(), position } }), 64, AudioToMidiConverter::snare },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (AudioToMidiConverter::classifyHit (c.x.data(), (int) c.x.size(), position, c.length, sampleRate),
                   c.expectedNote);
    }
}

// The number of attacks alone must not decide. The noise bursts and the plucks come at the same
// four a second, yet only the bursts, which have no pitch, are percussive.
TEST (AudioToMidiConverter, ChoosesTheModeFromOnsetsAndPitch)
{
    std::vector<float> bursts (44100, 0.0f);

    for (int hit = 0; hit < 4; ++hit)
        place (bursts, whiteNoise (2205, 0.5f, (unsigned int) hit), hit * 11025);

    std::vector<float> plucks (44100, 0.0f);

    for (int hit = 0; hit < 4; ++hit)
        place (plucks, decayed (tone (220.0, 11025, 0.8f), 0.1), hit * 11025);

    // Two bursts of 500 samples, 23 ms of sound together, too little to be judged percussive
    // although noise has no pitch.
    std::vector<float> shortBursts (4000, 0.0f);
    place (shortBursts, whiteNoise (500, 0.5f, 1), 0);
    place (shortBursts, whiteNoise (500, 0.5f, 2), 2000);

    // Bass drums whose tails carry a steady pitch through most frames, with hats between them.
    std::vector<float> drumLoop (100000, 0.0f);

    for (int hit = 0; hit < 16; ++hit)
        place (drumLoop, hit % 2 == 0 ? kick() : hat (0.01, 0.25f, (unsigned int) hit), 2000 + hit * 5512);

    // Five notes a second with gaps between them long enough to hold whole frames of silence.
    std::vector<float> detachedBass (100000, 0.0f);

    // Notes of 5000 samples every 8820 leave gaps of 3820, longer than a 2646-sample frame. Those
    // silent frames have no pitch and must not count against the melody.
    for (int note = 0; note < 10; ++note)
        place (detachedBass, playNotes (sawtooth, { note % 2 == 0 ? 33 : 40 }, 5000, 0.5f), 2000 + note * 8820);

    const struct
    {
        const char* name;
        std::vector<float> x;
        int expectedMode;
    } cases[] = {
        { "a sustained tone", tone (440.0, 44100, 0.5f), AudioToMidiConverter::melodic },
        { "four noise bursts a second", bursts, AudioToMidiConverter::percussive },
        { "noise bursts shorter than 0.1 s in all", shortBursts, AudioToMidiConverter::melodic },
        { "four pitched plucks a second", plucks, AudioToMidiConverter::melodic },
        { "bass drums with pitched tails and hats", drumLoop, AudioToMidiConverter::percussive },
        { "a detached saw bass line", detachedBass, AudioToMidiConverter::melodic },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (convert (c.x).mode, c.expectedMode);
    }
}

TEST (AudioToMidiConverter, SaysWhyNoNotesCameOut)
{
    // The second channel is the first one inverted, so both are loud but their mean is 0. The true
    // passed to setSize keeps the first channel's samples while the second is added.
    auto cancelling = toBuffer (tone (440.0, 44100, 0.5f));
    cancelling.setSize (2, 44100, true);
    cancelling.copyFrom (1, 0, cancelling, 0, 0, 44100);
    cancelling.applyGain (1, 0, 44100, -1.0f);

    // Only buffers without samples or channels are reported as not analysed. Quiet audio is
    // analysed and reported as melodic without notes: a peak of 0.01 is -40 dB, and the level of
    // the sine, measured as in the velocity test, about -43 dB.
    const struct
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        juce::String expectedMessage;
        int expectedMode;
    } cases[] = {
        { "no samples", juce::AudioBuffer<float> (1, 0), "Empty audio buffer", AudioToMidiConverter::notAnalysed },
        { "no channels", juce::AudioBuffer<float> (0, 0), "Empty audio buffer", AudioToMidiConverter::notAnalysed },
        { "silence", toBuffer (std::vector<float> (44100, 0.0f)), "No notes detected in audio", AudioToMidiConverter::melodic },
        { "a tone below -40 dB", toBuffer (tone (440.0, 44100, 0.01f)), "No notes detected in audio", AudioToMidiConverter::melodic },
        { "channels that cancel in the mean", cancelling, "No notes detected in audio", AudioToMidiConverter::melodic },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        const auto result = AudioToMidiConverter::convert (c.audio, sampleRate);

        EXPECT_FALSE (result.success);
        EXPECT_TRUE (result.notes.empty());
        EXPECT_EQ (result.message, c.expectedMessage);
        EXPECT_EQ (result.mode, c.expectedMode);
        // The length is still filled in when the conversion fails, and is 0 for a buffer without
        // channels.
        EXPECT_EQ (result.lengthInSamples, c.audio.getNumChannels() > 0 ? c.audio.getNumSamples() : 0);
    }
}
