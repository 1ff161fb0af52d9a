/*
 * Renders synthetic audio pieces together with the exact notes played in them. Most builders
 * follow one path: a generator made from the seed draws a single-voice line, the line's end plus a
 * tail fixes the buffer length, a synthesis step renders into that buffer, and the last step
 * stores the notes and scales the samples to the peak level. Sung, whistled and saw pieces first
 * turn the line into per-sample pitch and gain curves, while plucked ones add one decaying string
 * per note. Filters and reverb have to run before the scaling, as they change the peak. The set
 * builder at the end draws seeds, rates and levels for a whole mix of such pieces, and two helpers
 * derive louder, quieter or shorter copies.
 */
#include "AudioToMidiMaterial.h"

#include "AudioToMidiSynthesis.h"

#include <algorithm>
#include <cmath>

namespace AudioToMidiMaterial
{
    namespace
    {
        using namespace Synthesis;

        //==============================================================================

        struct LineShape
        {
            // Both ends of the range can be reached. The range must hold another pitch within a
            // melodic step of each of its pitches, or the redraw in composeLine never ends.
            int lowest = 55;
            int highest = 76;
            double bpm = 100.0;
            int numNotes = 14;
            double legato = 0.5;   // chance that a note joins the next
            double repeat = 0.1;   // chance that a note repeats the pitch before
            // Each note gets a level between minus this value and 0 dB.
            double levelSpreadDb = 4.4;
            // Lengths from one note start to the next, in beats. A length listed twice is drawn
            // more often than one listed once.
            std::vector<double> beats { 0.5, 1.0, 1.0, 1.5, 2.0 };
            double gapSeconds = 0.06; // between detached notes, at least
        };

        // Walks through the line with a running position in samples, giving each note a pitch, a
        // span up to the next start and a sounding length. The position stays a double and is
        // rounded only when stored, so rounding errors do not add up along the line. Notes come
        // out in time order and do not overlap. With numNotes below 1 the result is empty, which
        // endOf and voiceCurves cannot take.
        std::vector<LineNote> composeLine (Random& random, const LineShape& shape, int start, double sampleRate)
        {
            std::vector<LineNote> notes;
            // Samples per beat: at 100 bpm and 48000 Hz this is 0.6 * 48000 = 28800.
            const auto beat = 60.0 / shape.bpm * sampleRate;
            auto pitch = random.integer (shape.lowest, shape.highest);
            auto position = (double) start;

            for (int n = 0; n < shape.numNotes; ++n)
            {
                // The first note keeps the pitch drawn above. A later one that draws a repeat
                // skips the step and so keeps the pitch before it.
                if (n > 0 && ! random.chance (shape.repeat))
                {
                    const std::vector<int> steps { -5, -4, -3, -2, -2, -1, -1, 1, 1, 2, 2, 3, 4, 5, 7, -7 };
                    auto next = pitch + random.pick (steps);

                    // Steps are drawn again until they land inside the range on a different pitch,
                    // so only the repeat chance above yields equal neighbours.
                    while (next < shape.lowest || next > shape.highest || next == pitch)
                        next = pitch + random.pick (steps);

                    pitch = next;
                }

                const auto span = random.pick (shape.beats) * beat;
                // The last note is never joined, which is what lets other code read notes[n + 1]
                // whenever legatoToNext is set.
                const auto legato = n + 1 < shape.numNotes && random.chance (shape.legato);
                // A joined note fills its whole span. A detached one loses 10 to 35 percent of it,
                // but at least gapSeconds: half a beat at 100 bpm lasts 0.3 s, so the share is
                // 0.03 to 0.105 s, and the default minimum of 0.06 s lifts the low end.
                const auto gap = legato ? 0.0 : juce::jmax (shape.gapSeconds * sampleRate, span * random.uniform (0.1, 0.35));
                notes.push_back ({ pitch, (int) std::lround (position), (int) std::lround (span - gap),
                                   random.uniform (-shape.levelSpreadDb, 0.0), legato });
                // Advances by the full span, gap included, so gaps shorten the notes without
                // moving the beat.
                position += span;
            }

            return notes;
        }

        // A tune of 12 to 16 notes at 80 to 120 bpm, half of them joined, in the given range, after
        // a lead-in drawn from the given seconds.
        std::vector<LineNote> composeTune (Random& random, int lowest, int highest, double leadInFrom, double leadInTo,
                                           double sampleRate)
        {
            LineShape shape;
            shape.lowest = lowest;
            shape.highest = highest;
            shape.bpm = random.uniform (80.0, 120.0);
            shape.numNotes = random.integer (12, 16);
            shape.legato = 0.5;
            shape.repeat = 0.15;
            // The lead-in is silence before the first note, passed on as that note's start.
            const auto leadIn = samplesOf (random.uniform (leadInFrom, leadInTo), sampleRate);
            return composeLine (random, shape, leadIn, sampleRate);
        }

        // The end of the last note, without its trailing gap. The line must not be empty. Callers
        // add a tail for releases and reverb.
        int endOf (const std::vector<LineNote>& notes) { return notes.back().start + notes.back().length; }

        // Keeps pitch, start and length only; level and joining affect the sound but are not part
        // of the truth.
        std::vector<TrueNote> truthOf (const std::vector<LineNote>& notes)
        {
            std::vector<TrueNote> truth;

            for (const auto& note : notes)
                truth.push_back ({ note.pitch, note.start, note.length });

            return truth;
        }

        // The piece with the truth of its notes, scaled to its peak level.
        Piece withTruth (Piece piece, const std::vector<LineNote>& notes, double peakDb)
        {
            piece.notes = truthOf (notes);
            // Scaling comes after all synthesis and effects in the callers, so the stated peak
            // holds for the finished samples.
            scaleToPeak (piece.samples, peakDb);
            return piece;
        }

        // Per-sample pitch and gain of a continuous voice: scoops from below, slides between
        // joined notes, vibrato that sets in after the attack, an attack and a release on
        // detached notes, and a dip between joined notes of the same pitch.
        struct VoiceCurves
        {
            // In semitones on the note number scale, with fractions for slides, scoops and
            // vibrato.
            std::vector<double> pitch;
            // Linear factor, zero wherever no note sounds.
            std::vector<double> gain;
        };

        struct VoiceStyle
        {
            double attackSeconds = 0.02;
            double releaseSeconds = 0.04;
            // Depth to each side of the pitch: 30 cents is 0.3 of a semitone.
            double vibratoCents = 30.0;
            double vibratoHz = 5.5;
            double scoop = 0.3;         // chance of a scoop into a note
            double slideSeconds = 0.06; // pitch glide into a joined note
            double dipDb = -16.0;       // between joined notes of one pitch
            double dipSeconds = 0.05;
        };

        // Goes through the notes in order and writes both curves over each note's samples. A
        // joined note starts from the pitch and level of the one before it, and a repeated joined
        // note also reaches back to lower the end of its predecessor, so the notes cannot be
        // handled in another order. The line must not be empty.
        VoiceCurves voiceCurves (Random& random, const std::vector<LineNote>& notes, size_t length, double sampleRate,
                                 const VoiceStyle& style)
        {
            // Samples outside the notes keep the first note's pitch, a valid value for the
            // oscillators, and a gain of zero that silences them.
            VoiceCurves curves { std::vector<double> (length, (double) notes.front().pitch), std::vector<double> (length, 0.0) };
            const auto vibratoPhase = random.uniform (0.0, 1.0);

            for (size_t n = 0; n < notes.size(); ++n)
            {
                const auto& note = notes[n];
                const auto* previous = n > 0 ? &notes[n - 1] : nullptr;
                const auto joined = previous != nullptr && previous->legatoToNext;
                // Only a note with a fresh attack can scoop; a joined one slides instead.
                const auto scoops = ! joined && random.chance (style.scoop);
                // Drawn for every note, used or not. The depth is in semitones.
                const auto scoopDepth = random.uniform (0.7, 1.8);
                const auto gain = juce::Decibels::decibelsToGain (note.gainDb);
                const auto previousGain = previous != nullptr ? juce::Decibels::decibelsToGain (previous->gainDb) : 0.0;
                // A joined note runs up to the next start instead of start plus length. The two
                // are rounded separately and can differ by a sample, which would leave a hole of
                // zero gain: a start at 10.4 with a span of 5.4 gives 10 + 5 = 15, while the next
                // start is 15.8, rounded to 16.
                const auto end = note.legatoToNext ? notes[n + 1].start : note.start + note.length;

                for (auto i = note.start; i < end && i < (int) length; ++i)
                {
                    const auto t = (i - note.start) / sampleRate;
                    auto p = (double) note.pitch;

                    // Half a cosine from the previous pitch to this one, so the glide starts and
                    // ends without a kink. From 60 to 64 it passes 62 halfway through
                    // slideSeconds.
                    if (joined && previous->pitch != note.pitch && t < style.slideSeconds)
                        p = previous->pitch + (note.pitch - previous->pitch) * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * t / style.slideSeconds));

                    // Starts below the pitch by the scoop depth and closes in on it; after 0.03 s
                    // about 37 percent of the depth is left.
                    if (scoops)
                        p -= scoopDepth * std::exp (-t / 0.03);

                    // No vibrato for the first 0.15 s, then a linear rise to full depth at 0.35 s.
                    // At 0.25 s the depth is half, or 15 cents with the default style.
                    const auto vibratoDepth = juce::jlimit (0.0, 1.0, (t - 0.15) / 0.2) * style.vibratoCents / 100.0;
                    // The sine runs on the sample's place in the piece, not in the note, so its
                    // phase carries on across note borders.
                    p += vibratoDepth * std::sin (twoPi * (style.vibratoHz * i / sampleRate + vibratoPhase));
                    curves.pitch[(size_t) i] = p;

                    auto g = gain;

                    // A joined note moves from the previous level to its own within 0.03 s,
                    // without going through silence. A detached one rises from zero.
                    if (joined)
                        g = previousGain + (gain - previousGain) * juce::jmin (1.0, t / 0.03);
                    else
                        g *= juce::jmin (1.0, t / style.attackSeconds);

                    // The release lies inside the note, so the sound ends where the stored length
                    // ends. With the default 0.04 s at 48000 Hz the fall covers the last 1920
                    // samples.
                    if (! note.legatoToNext)
                        g *= juce::jmin (1.0, (end - i) / (style.releaseSeconds * sampleRate));

                    // Without the dip, two joined notes of one pitch would sound as one long note.
                    // This branch shapes the half after the start, from dipDb at the start back to
                    // 0 dB half of dipSeconds later.
                    if (joined && previous->pitch == note.pitch)
                    {
                        // The dip is centred on the note's start, which lies in its middle.
                        const auto fromCentre = std::abs (t) / (style.dipSeconds / 2.0);
                        g *= juce::Decibels::decibelsToGain (style.dipDb * juce::jmax (0.0, 1.0 - fromCentre));
                    }

                    curves.gain[(size_t) i] = g;
                }

                // The half before the start lies in the previous note, whose gains are already
                // written, so they are multiplied here. Counting from 1 keeps the start sample,
                // dipped above, from being lowered twice.
                if (joined && previous->pitch == note.pitch)
                    for (int i = 1; i < samplesOf (style.dipSeconds / 2.0, sampleRate); ++i)
                    {
                        const auto k = note.start - i;
                        const auto fromCentre = (i / sampleRate) / (style.dipSeconds / 2.0);
                        curves.gain[(size_t) k] *= juce::Decibels::decibelsToGain (style.dipDb * juce::jmax (0.0, 1.0 - fromCentre));
                    }
            }

            return curves;
        }

        // Vowels as three formants (Hz) with their levels.
        struct Vowel
        {
            float f1, f2, f3;
            float g1, g2, g3;
        };

        // The levels in the table are linear factors relative to the first formant. The table is
        // built on the first call and shared from then on, so callers get a reference to constant
        // data.
        const std::vector<Vowel>& vowels()
        {
            static const std::vector<Vowel> table {
                { 730.0f, 1090.0f, 2440.0f, 1.0f, 0.5f, 0.25f }, // a
                { 530.0f, 1840.0f, 2480.0f, 1.0f, 0.4f, 0.25f }, // e
                { 390.0f, 1990.0f, 2550.0f, 1.0f, 0.3f, 0.2f },  // i
                { 570.0f, 840.0f, 2410.0f, 1.0f, 0.6f, 0.15f },  // o
                { 440.0f, 1020.0f, 2240.0f, 1.0f, 0.4f, 0.1f },  // u
            };
            return table;
        }

        // Runs three band-passes side by side, each on its own copy of the source, and sums them
        // by level. Chaining them instead would leave little, as each would remove what the others
        // let through.
        std::vector<float> formantFiltered (const std::vector<float>& source, double sampleRate, const Vowel& vowel)
        {
            std::vector<float> out (source.size(), 0.0f);
            const std::array<std::pair<float, float>, 3> formants { { { vowel.f1, vowel.g1 }, { vowel.f2, vowel.g2 }, { vowel.f3, vowel.g3 } } };

            for (const auto& [frequency, gain] : formants)
            {
                auto band = source;
                filter (band, Coefficients::makeBandPass (sampleRate, frequency, 5.0f));

                for (size_t i = 0; i < out.size(); ++i)
                    out[i] += gain * band[i];
            }

            // Some of the source itself, as a chest resonance.
            auto body = source;
            filter (body, Coefficients::makeLowPass (sampleRate, 500.0f));

            for (size_t i = 0; i < out.size(); ++i)
                out[i] += 0.3f * body[i];

            return out;
        }

        //==============================================================================
        // Karplus-Strong: a delay line of one period fed back through a two-point average.
        void addPluck (std::vector<float>& out, Random& random, double sampleRate, int start, int length, double pitch,
                       double gain, double brightness, double sustain)
        {
            // At least two samples, so that the average below always has two different places to
            // read.
            const auto period = juce::jmax (2, (int) std::lround (sampleRate / hertzOf (pitch) - 0.5));
            std::vector<float> line ((size_t) period);
            auto smoothed = 0.0;

            // Fills the line with noise through a one-pole low-pass. A brightness of 1 leaves the
            // noise white; smaller values take away highs and give a duller pluck.
            for (auto& sample : line)
            {
                smoothed += brightness * (random.white() - smoothed);
                sample = (float) smoothed;
            }

            // Each sample is damped once per trip around the line, about as many trips per second
            // as the pitch has hertz. For 2 s at 100 Hz that is 200 trips, so the factor is 10 to
            // the power of -0.015, about 0.966. The averaging takes further level from the high
            // partials, which therefore fade sooner.
            const auto damping = std::pow (10.0, -3.0 / (sustain * hertzOf (pitch))); // 60 dB in `sustain` seconds
            const auto release = samplesOf (0.02, sampleRate);
            size_t index = 0;

            // Plays on for 0.02 s past the length while fading to zero, to avoid a click. The loop
            // also stops at the end of the buffer, so a late note is cut short instead of writing
            // outside.
            for (int i = 0; i < length + release && start + i < (int) out.size(); ++i)
            {
                const auto next = (index + 1) % line.size();
                const auto value = line[index];
                line[index] = (float) (damping * 0.5 * (line[index] + line[next]));
                index = next;
                const auto fade = i < length ? 1.0 : 1.0 - (double) (i - length) / release;
                // Adds to what is there, as the fade of one note can overlap the start of the
                // next.
                out[(size_t) (start + i)] += (float) (gain * fade * value);
            }
        }

        std::vector<float> pluckedLineSamples (Random& random, const std::vector<LineNote>& notes, size_t length,
                                               double sampleRate, double brightness, double sustain)
        {
            std::vector<float> out (length, 0.0f);

            for (size_t n = 0; n < notes.size(); ++n)
            {
                // A joined note rings until the next start, again to avoid a gap from rounding.
                // Every note is still plucked anew, so joining affects only how long the string
                // sounds.
                const auto end = n + 1 < notes.size() && notes[n].legatoToNext ? notes[n + 1].start : notes[n].start + notes[n].length;
                addPluck (out, random, sampleRate, notes[n].start, end - notes[n].start, notes[n].pitch,
                          juce::Decibels::decibelsToGain (notes[n].gainDb), brightness, sustain);
            }

            return out;
        }

        double randomPeak (Random& random) { return random.uniform (-24.0, 0.0); }
    }

    // Feeds one pulse or saw oscillator, steered by the voice curves, through the formants of a
    // single vowel, then lays breath noise over it. The pitch flag raises the repeat chance from
    // 0.1 to 0.45, and legato raises the joining chance from 0.15 to 0.85.
    Piece sungLine (unsigned int seed, double sampleRate, double peakDb, bool legato, bool repeatedPitches)
    {
        Random random (seed);
        auto piece = makePiece (juce::String ("sung ") + (legato ? "legato" : "detached") + (repeatedPitches ? " repeats" : "")
                                    + " " + rateText (sampleRate) + " #" + juce::String (seed),
                                "sung", Kind::melodic, sampleRate);
        // Picks between two ranges of equal width, an octave apart.
        const auto male = random.chance (0.5);
        LineShape shape;
        shape.lowest = male ? 45 : 57;
        shape.highest = male ? 64 : 76;
        shape.bpm = random.uniform (70.0, 130.0);
        shape.numNotes = random.integer (12, 18);
        shape.legato = legato ? 0.85 : 0.15;
        shape.repeat = repeatedPitches ? 0.45 : 0.1;
        const auto leadIn = samplesOf (random.uniform (0.2, 0.5), sampleRate);
        const auto notes = composeLine (random, shape, leadIn, sampleRate);
        const auto length = (size_t) (endOf (notes) + samplesOf (0.5, sampleRate));

        VoiceStyle style;
        style.attackSeconds = random.uniform (0.01, 0.04);
        style.vibratoHz = random.uniform (4.8, 6.5);
        const auto curves = voiceCurves (random, notes, length, sampleRate, style);
        const auto duty = random.uniform (0.15, 0.4);
        const auto usePulse = random.chance (0.5);
        std::vector<float> source (length);
        auto phase = 0.0;

        for (size_t i = 0; i < length; ++i)
        {
            const auto increment = hertzOf (curves.pitch[i]) / sampleRate;
            source[i] = (float) (curves.gain[i] * (usePulse ? pulse (phase, increment, duty) : saw (phase, increment)));
            // Summing increments, rather than computing the phase from time and pitch, keeps the
            // wave free of jumps while the pitch slides. The wrap holds the phase between 0 and 1.
            phase += increment;
            phase -= std::floor (phase);
        }

        piece.samples = formantFiltered (source, sampleRate, random.pick (vowels()));

        // Breath: soft noise throughout, louder in the gaps before notes.
        auto breath = noise (random, length);
        filter (breath, Coefficients::makeBandPass (sampleRate, 2500.0f, 0.7f));
        // The peak of the voice before any breath is added. The formant output level varies with
        // vowel and pitch, so the breath is set relative to it.
        auto loudest = 0.0f;

        for (const auto sample : piece.samples)
            loudest = std::max (loudest, std::abs (sample));

        for (size_t n = 0; n < notes.size(); ++n)
        {
            const auto breathIn = samplesOf (0.15, sampleRate);

            // No breath is taken before a note that is joined to the one before.
            if (n > 0 && notes[n - 1].legatoToNext)
                continue;

            // A half sine over the 0.15 s before the note, zero at both ends and loudest halfway.
            // In a gap shorter than that it begins under the end of the previous note.
            for (int i = juce::jmax (0, notes[n].start - breathIn); i < notes[n].start; ++i)
                piece.samples[(size_t) i] += 0.03f * loudest * breath[(size_t) i] * (float) std::sin (juce::MathConstants<double>::pi * (notes[n].start - i) / breathIn);
        }

        // A constant, much quieter layer under everything, so the gaps and the lead-in are not
        // digital silence.
        for (size_t i = 0; i < length; ++i)
            piece.samples[i] += 0.004f * loudest * breath[i];

        return withTruth (std::move (piece), notes, peakDb);
    }

    Piece bassLine (unsigned int seed, double sampleRate, double peakDb, int lowestPitch)
    {
        Random random (seed);
        // With 3 as the octave of middle C, pitch 28 appears in the name as E0.
        auto piece = makePiece ("bass from " + juce::MidiMessage::getMidiNoteName (lowestPitch, true, true, 3) + " "
                                    + rateText (sampleRate) + " #" + juce::String (seed),
                                "bass", Kind::melodic, sampleRate);
        LineShape shape;
        shape.lowest = lowestPitch;
        shape.highest = lowestPitch + 19;
        shape.bpm = random.uniform (80.0, 130.0);
        shape.numNotes = random.integer (12, 20);
        shape.legato = 0.3;
        shape.repeat = 0.25;
        shape.levelSpreadDb = 3.0;
        shape.beats = { 0.5, 0.5, 1.0, 1.0, 1.5 };
        const auto leadIn = samplesOf (random.uniform (0.2, 0.4), sampleRate);
        auto notes = composeLine (random, shape, leadIn, sampleRate);

        // The lowest notes are played, not just allowed.
        for (size_t n = 0; n < notes.size(); n += 4)
            notes[n].pitch = lowestPitch + random.integer (0, 3);

        const auto length = (size_t) (endOf (notes) + samplesOf (0.4, sampleRate));
        piece.samples = bassSamples (random, notes, length, sampleRate, random.uniform (0.4, 1.2), random.uniform (500.0, 1200.0));
        return withTruth (std::move (piece), notes, peakDb);
    }

    Piece pluckedLine (unsigned int seed, double sampleRate, double peakDb, double reverbSeconds)
    {
        Random random (seed);
        auto piece = makePiece (juce::String ("plucked") + (reverbSeconds > 0.0 ? " in a hall" : "") + " " + rateText (sampleRate)
                                    + " #" + juce::String (seed),
                                "plucked", Kind::melodic, sampleRate);
        LineShape shape;
        shape.lowest = 52;
        shape.highest = 79;
        shape.bpm = random.uniform (80.0, 140.0);
        shape.numNotes = random.integer (12, 20);
        shape.legato = 0.6;
        shape.repeat = 0.2;
        shape.levelSpreadDb = 4.0;
        const auto leadIn = samplesOf (random.uniform (0.2, 0.4), sampleRate);
        const auto notes = composeLine (random, shape, leadIn, sampleRate);
        // A reverberant piece gets a 2 s tail, whatever reverbSeconds is, so the hall can ring out
        // after the last note.
        const auto length = (size_t) (endOf (notes) + samplesOf (reverbSeconds > 0.0 ? 2.0 : 0.4, sampleRate));
        piece.samples = pluckedLineSamples (random, notes, length, sampleRate, random.uniform (0.3, 0.9), random.uniform (1.5, 4.0));

        // Zero leaves the piece dry. For 2.5 s the first setting is 0.6 + 0.25 = 0.85, and from
        // 3.5 s on it stays at the limit of 0.95. The stored note lengths remain the played ones,
        // without the reverb.
        if (reverbSeconds > 0.0)
            addReverb (piece.samples, sampleRate, juce::jlimit (0.5, 0.95, 0.6 + reverbSeconds / 10.0), random.uniform (0.25, 0.4), 0.3);

        return withTruth (std::move (piece), notes, peakDb);
    }

    // Each note is three slightly detuned saws with a slow swell and a fade past its end, all
    // under one low-pass. No notes are joined, so voiceCurves is not needed.
    Piece stringsLine (unsigned int seed, double sampleRate, double peakDb)
    {
        Random random (seed);
        auto piece = makePiece ("slow strings " + rateText (sampleRate) + " #" + juce::String (seed), "strings", Kind::melodic, sampleRate);
        LineShape shape;
        shape.lowest = 55;
        shape.highest = 79;
        shape.bpm = random.uniform (60.0, 90.0);
        shape.numNotes = random.integer (8, 12);
        shape.legato = 0.0;
        shape.repeat = 0.1;
        shape.beats = { 1.0, 1.5, 2.0 };
        shape.gapSeconds = 0.1;
        const auto leadIn = samplesOf (random.uniform (0.2, 0.4), sampleRate);
        const auto notes = composeLine (random, shape, leadIn, sampleRate);
        const auto length = (size_t) (endOf (notes) + samplesOf (0.6, sampleRate));
        std::vector<float> out (length, 0.0f);
        const auto attack = random.uniform (0.1, 0.25);

        for (const auto& note : notes)
        {
            // The release follows the stored length. At 0.15 s it can outlast the smallest gap of
            // 0.1 s and run into the next note, which is why the samples are added up.
            const auto release = samplesOf (0.15, sampleRate);
            const auto gain = juce::Decibels::decibelsToGain (note.gainDb);
            // Separate random start phases keep the three saws from starting every note lined up.
            std::array<double, 3> phases { random.uniform (0, 1), random.uniform (0, 1), random.uniform (0, 1) };
            // In semitones: 8 cents below, in tune, and 7 cents above, which makes the voices beat
            // slowly against each other.
            const std::array<double, 3> detune { -0.08, 0.0, 0.07 };

            for (int i = 0; i < note.length + release && note.start + i < (int) length; ++i)
            {
                const auto t = i / sampleRate;
                // Half a cosine from silence to full level, so the note's stored start is where
                // the swell begins, not where it is loud.
                const auto rise = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * juce::jmin (1.0, t / attack));
                const auto fall = i < note.length ? 1.0 : 1.0 - (double) (i - note.length) / release;
                auto sum = 0.0;

                for (size_t k = 0; k < phases.size(); ++k)
                {
                    // The shared sine adds a vibrato of 10 cents at 5 Hz, counted from the start
                    // of the note.
                    const auto increment = hertzOf (note.pitch + detune[k] + 0.1 * std::sin (twoPi * 5.0 * t)) / sampleRate;
                    sum += saw (phases[k], increment);
                    phases[k] += increment;
                    phases[k] -= std::floor (phases[k]);
                }

                out[(size_t) (note.start + i)] += (float) (gain * rise * fall * sum / 3.0);
            }
        }

        filter (out, Coefficients::makeLowPass (sampleRate, 3000.0f));
        piece.samples = std::move (out);
        return withTruth (std::move (piece), notes, peakDb);
    }

    // Only the melody goes into the truth; the pad is there as accompaniment and its pitches are
    // not recorded.
    Piece melodyOverPad (unsigned int seed, double sampleRate, double peakDb)
    {
        Random random (seed);
        auto piece = makePiece ("melody over a pad " + rateText (sampleRate) + " #" + juce::String (seed), "over pad", Kind::melodic, sampleRate);
        const auto notes = composeTune (random, 60, 81, 0.3, 0.5, sampleRate);
        const auto length = (size_t) (endOf (notes) + samplesOf (0.5, sampleRate));
        auto melody = pluckedLineSamples (random, notes, length, sampleRate, random.uniform (0.4, 0.8), random.uniform (1.5, 3.0));

        // Triads an octave and more below, changing every two seconds, 18 dB under the melody.
        std::vector<float> pad (length, 0.0f);
        const auto chordLength = samplesOf (2.0, sampleRate);
        const std::vector<std::array<int, 3>> chordsTable { { 48, 52, 55 }, { 45, 48, 52 }, { 50, 53, 57 }, { 43, 47, 50 } };
        std::array<double, 3> phases {};

        for (size_t i = 0; i < length; ++i)
        {
            // The seed picks the chord the cycle starts on: with seed 6 the first is entry 6 % 4 =
            // 2.
            const auto chord = chordsTable[(i / (size_t) chordLength + seed) % chordsTable.size()];
            const auto t = (double) (i % (size_t) chordLength) / sampleRate;
            // Each chord fades in and out over 0.3 s, so pitches change while the pad is silent.
            // At 1.85 s of 2 s the level is 0.15 / 0.3 = 0.5.
            const auto swell = juce::jmin (1.0, t / 0.3) * juce::jmin (1.0, (chordLength / sampleRate - t) / 0.3);
            auto sum = 0.0;

            for (size_t k = 0; k < 3; ++k)
            {
                const auto increment = hertzOf (chord[k]) / sampleRate;
                sum += saw (phases[k], increment);
                phases[k] += increment;
                phases[k] -= std::floor (phases[k]);
            }

            pad[i] = (float) (swell * sum / 3.0);
        }

        filter (pad, Coefficients::makeLowPass (sampleRate, 1200.0f));
        // Root mean square over the whole buffer, rests and lead-in included.
        const auto rmsOf = [] (const std::vector<float>& y)
        {
            auto sum = 0.0;
            for (const auto s : y) sum += (double) s * s;
            return std::sqrt (sum / (double) y.size());
        };
        // Measured after the low-pass, which lowers the pad, so the 18 dB refer to the pad as it
        // is heard. They amount to a factor of about 0.126.
        const auto padGain = (float) (rmsOf (melody) / rmsOf (pad) * juce::Decibels::decibelsToGain (-18.0));

        for (size_t i = 0; i < length; ++i)
            melody[i] += padGain * pad[i];

        piece.samples = std::move (melody);
        return withTruth (std::move (piece), notes, peakDb);
    }

    // The tempo comes from the caller, and its fraction is dropped in the name. At 160 bpm a
    // half-beat note spans 0.1875 s, so its gap is 0.03 to about 0.066 s.
    Piece sawLead (unsigned int seed, double sampleRate, double peakDb, double bpm)
    {
        Random random (seed);
        auto piece = makePiece ("saw lead " + juce::String ((int) bpm) + " bpm " + rateText (sampleRate) + " #" + juce::String (seed),
                                "saw lead", Kind::melodic, sampleRate);
        LineShape shape;
        shape.lowest = 57;
        shape.highest = 84;
        shape.bpm = bpm;
        shape.numNotes = random.integer (16, 24);
        shape.legato = 0.4;
        shape.repeat = 0.15;
        shape.levelSpreadDb = 3.0;
        shape.beats = { 0.5, 0.5, 0.5, 1.0 };
        shape.gapSeconds = 0.03;
        const auto leadIn = samplesOf (random.uniform (0.2, 0.4), sampleRate);
        const auto notes = composeLine (random, shape, leadIn, sampleRate);
        const auto length = (size_t) (endOf (notes) + samplesOf (0.4, sampleRate));
        // Much quicker than the voice defaults, so that attack, slide and dip fit into short
        // notes. With no scoops and little vibrato the pitch stays close to the written one.
        VoiceStyle style;
        style.attackSeconds = 0.003;
        style.releaseSeconds = 0.01;
        style.vibratoCents = 10.0;
        style.scoop = 0.0;
        style.slideSeconds = 0.02;
        style.dipDb = -20.0;
        style.dipSeconds = 0.03;
        const auto curves = voiceCurves (random, notes, length, sampleRate, style);
        std::vector<float> out (length);
        auto phase = 0.0;

        for (size_t i = 0; i < length; ++i)
        {
            const auto increment = hertzOf (curves.pitch[i]) / sampleRate;
            out[i] = (float) (curves.gain[i] * saw (phase, increment));
            phase += increment;
            phase -= std::floor (phase);
        }

        filter (out, Coefficients::makeLowPass (sampleRate, (float) random.uniform (2500.0, 6000.0)));
        piece.samples = std::move (out);
        return withTruth (std::move (piece), notes, peakDb);
    }

    Piece whistle (unsigned int seed, double sampleRate, double peakDb)
    {
        Random random (seed);
        auto piece = makePiece ("whistle " + rateText (sampleRate) + " #" + juce::String (seed), "whistle", Kind::melodic, sampleRate);
        const auto notes = composeTune (random, 74, 88, 0.2, 0.4, sampleRate);
        const auto length = (size_t) (endOf (notes) + samplesOf (0.4, sampleRate));
        VoiceStyle style;
        style.attackSeconds = random.uniform (0.015, 0.04);
        style.vibratoCents = 20.0;
        const auto curves = voiceCurves (random, notes, length, sampleRate, style);
        auto breath = noise (random, length);
        filter (breath, Coefficients::makeHighPass (sampleRate, 3000.0f));
        std::vector<float> out (length);
        auto phase = 0.0;

        for (size_t i = 0; i < length; ++i)
        {
            // A sine with a weak second harmonic and high-passed noise. The gain curve covers the
            // noise too, so the gaps between notes are silent.
            out[i] = (float) (curves.gain[i] * (std::sin (twoPi * phase) + 0.08 * std::sin (2.0 * twoPi * phase) + 0.06 * breath[i]));
            phase += hertzOf (curves.pitch[i]) / sampleRate;
            phase -= std::floor (phase);
        }

        piece.samples = std::move (out);
        return withTruth (std::move (piece), notes, peakDb);
    }

    // Plays triads of decaying partials, one every two beats. It fills in no notes, as its kind is
    // not melodic, and therefore scales the samples itself instead of calling withTruth.
    Piece chords (unsigned int seed, double sampleRate, double peakDb, int numChords)
    {
        Random random (seed);
        auto piece = makePiece ("chords " + rateText (sampleRate) + " #" + juce::String (seed), "chords", Kind::chords, sampleRate);
        // Two beats in samples: at 100 bpm this is 1.2 s.
        const auto step = samplesOf (60.0 / random.uniform (70.0, 110.0) * 2.0, sampleRate);
        const auto leadIn = samplesOf (0.3, sampleRate);
        const std::vector<std::array<int, 3>> progression { { 60, 64, 67 }, { 57, 60, 64 }, { 53, 57, 60 }, { 55, 59, 62 } };
        const auto length = (size_t) (leadIn + step * numChords + samplesOf (1.0, sampleRate));
        piece.samples.assign (length, 0.0f);

        for (int c = 0; c < numChords; ++c)
            for (const auto pitch : progression[(size_t) (c + (int) seed) % progression.size()])
            {
                const auto start = leadIn + c * step;
                const auto frequency = hertzOf (pitch);
                const auto phase = random.uniform (0.0, 1.0);

                // Each chord sounds 0.3 s into the next while fading. The extra second at the end
                // of the buffer leaves room for the last one.
                for (int i = 0; i < step + samplesOf (0.3, sampleRate) && start + i < (int) length; ++i)
                {
                    const auto t = i / sampleRate;
                    auto sum = 0.0;

                    // Partial h has the level 1 / h and decays faster the higher it is: the first
                    // at a rate of 2 per second, the sixth at 8, so the tone darkens as it rings.
                    for (int h = 1; h <= 6; ++h)
                        sum += std::sin (twoPi * (h * frequency * t + phase)) * std::exp (-t * (0.8 + 1.2 * h)) / h;

                    const auto release = i < step ? 1.0 : 1.0 - (i - step) / (0.3 * sampleRate);
                    piece.samples[(size_t) (start + i)] += (float) (0.3 * sum * juce::jmin (1.0, t / 0.004) * release);
                }
            }

        scaleToPeak (piece.samples, peakDb);
        return piece;
    }

    // Works on a copy, so one rendered piece can serve at several levels. Notes and strokes carry
    // over unchanged.
    Piece atPeak (const Piece& piece, double peakDb)
    {
        auto copy = piece;
        scaleToPeak (copy.samples, peakDb);
        copy.name << " at " << juce::String (peakDb, 1) << " dB";
        return copy;
    }

    // Cuts a piece at the last note or stroke start within the limit, not at the limit itself, so
    // no event is left with just a fragment of its attack. With a limit of 5 s at 48000 Hz, or
    // 240000 samples, and notes at 100000, 230000 and 250000, the cut falls at 230000 and only the
    // first note stays.
    Piece excerpt (const Piece& piece, double seconds)
    {
        const auto limit = samplesOf (seconds, piece.sampleRate);
        auto end = 0;

        for (const auto& note : piece.notes)
            if (note.start <= limit)
                end = juce::jmax (end, note.start);

        for (const auto& stroke : piece.strokes)
            if (stroke.start <= limit)
                end = juce::jmax (end, stroke.start);

        // Returned unchanged, name included, if the limit reaches the end of the samples, or if no
        // event starts after sample 0 and within the limit, which would leave an empty cut.
        if (end == 0 || limit >= (int) piece.samples.size())
            return piece;

        auto cut = piece;
        cut.samples.resize ((size_t) end);
        // Events that start exactly at the cut go too, as none of their sound is left.
        cut.notes.erase (std::remove_if (cut.notes.begin(), cut.notes.end(), [end] (const TrueNote& n) { return n.start >= end; }),
                         cut.notes.end());
        cut.strokes.erase (std::remove_if (cut.strokes.begin(), cut.strokes.end(), [end] (const TrueStroke& s) { return s.start >= end; }),
                           cut.strokes.end());

        // A note still sounding at the cut now ends there: one from 100000 is at most 130000
        // samples long when cut at 230000.
        for (auto& note : cut.notes)
            note.length = juce::jmin (note.length, end - note.start);

        cut.name << " cut at " << juce::String ((double) end / piece.sampleRate, 2) << " s";
        return cut;
    }

    // Draws seed, sample rate and peak for each seeded melodic, chord and drum piece from one
    // generator, so adding a piece in the middle changes the ones after it. The set holds 38
    // pieces: 19 pitched ones, 16 drum loops and 3 special signals.
    std::vector<Piece> makeSet (unsigned int seed)
    {
        Random random (seed);
        const auto rate = [&] { return random.chance (0.5) ? 44100.0 : 48000.0; };
        std::vector<Piece> set;

        for (int i = 0; i < 5; ++i)
        {
            // Kept in variables because the last voice needs rate and peak again after it is
            // rendered.
            const auto s = random.seed();
            const auto sr = rate();
            const auto peak = randomPeak (random);
            // Voices 0, 2 and 4 are legato, and voices 3 and 4 repeat pitches often.
            auto voice = sungLine (s, sr, peak, i % 2 == 0, i >= 3);

            if (i == 4)
            {
                addReverb (voice.samples, sr, 0.5, 0.25, 0.5);
                // The reverb changes the peak that sungLine had set, so the level is restored.
                scaleToPeak (voice.samples, peak);
                voice.name << " in a room";
                voice.family = "sung in a room";
            }

            set.push_back (std::move (voice));
        }

        set.push_back (whistle (random.seed(), rate(), randomPeak (random)));
        set.push_back (bassLine (random.seed(), rate(), randomPeak (random), 28));
        set.push_back (bassLine (random.seed(), rate(), randomPeak (random), random.integer (28, 33)));
        set.push_back (bassLine (random.seed(), rate(), randomPeak (random), random.integer (33, 40)));
        set.push_back (pluckedLine (random.seed(), rate(), randomPeak (random), 0.0));
        set.push_back (pluckedLine (random.seed(), rate(), randomPeak (random), 0.0));
        set.push_back (pluckedLine (random.seed(), rate(), randomPeak (random), 2.5));
        set.push_back (stringsLine (random.seed(), rate(), randomPeak (random)));
        set.push_back (stringsLine (random.seed(), rate(), randomPeak (random)));
        set.push_back (melodyOverPad (random.seed(), rate(), randomPeak (random)));
        set.push_back (melodyOverPad (random.seed(), rate(), randomPeak (random)));
        set.push_back (sawLead (random.seed(), rate(), randomPeak (random), 160.0));
        set.push_back (sawLead (random.seed(), rate(), randomPeak (random), random.uniform (90.0, 140.0)));
        set.push_back (chords (random.seed(), rate(), randomPeak (random)));

        // Every tempo is paired with three dry or reverberant rooms and a dry loop with bass, 16
        // loops in all. The offset spreads the tempos: 174 becomes something from 166 to 180 bpm.
        for (const auto bpm : { 70.0, 100.0, 140.0, 174.0 })
            for (const auto& [room, withBass] : { std::pair { Room::dry, false }, { Room::room, false }, { Room::hall, false }, { Room::dry, true } })
                set.push_back (drumLoop (random.seed(), rate(), randomPeak (random), bpm + random.uniform (-8.0, 6.0), room, withBass));

        set.push_back (clickInSilence (rate()));
        set.push_back (whiteNoise (random.seed(), rate()));
        set.push_back (sineSweep (rate(), random.uniform (80.0, 150.0), random.uniform (1200.0, 2000.0), random.uniform (3.0, 5.0)));
        return set;
    }
}
