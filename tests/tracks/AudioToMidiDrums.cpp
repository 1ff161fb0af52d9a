/*
 * Synthesises test pieces: drum loops with a list of the strokes in them, and three awkward
 * signals without one, namely a click, white noise and a sweep. For a loop, one random generator
 * is handed from step to step: it draws the sounds of the kit, then the pattern, then the room and
 * the bass, so an extra draw early on changes what follows for the same seed. The strokes are
 * rendered into one buffer, reverb and bass are laid on top and the peak is set last. The list of
 * true strokes comes from the pattern, not from the audio.
 */
#include "AudioToMidiMaterial.h"

#include "AudioToMidiSynthesis.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace AudioToMidiMaterial
{
    namespace
    {
        using namespace Synthesis;

        //==============================================================================
        // A drum kit drawn from the seed: kick, snare, metallic hats, three toms.
        class Kit
        {
        public:
            // Draws the sounds once, so that all strokes of a loop come from the same drums. The
            // noise seed is taken first, before the draws in the body.
            Kit (Random& random, double rate) : sampleRate (rate), noiseSeed (random.seed())
            {
                kickFrom = random.uniform (110.0, 180.0);
                kickTo = random.uniform (45.0, 62.0);
                kickDecay = random.uniform (0.06, 0.12);
                snareTone = random.uniform (160.0, 240.0);
                snareDecay = random.uniform (0.05, 0.12);
                snareColour = (float) random.uniform (3000.0, 6000.0);
                hatScale = random.uniform (1.4, 2.6);
                closedSeconds = random.uniform (0.04, 0.15);
                openSeconds = random.uniform (0.3, 0.8);
                // Each tom is tuned relative to the one below it, so the three stay in rising
                // order whatever is drawn: 90 Hz with factors of 1.4 gives 126 and about 176 Hz.
                const auto low = random.uniform (80.0, 100.0);
                const auto mid = low * random.uniform (1.3, 1.5);
                const auto high = mid * random.uniform (1.3, 1.5);
                toms = { low, mid, high };
                tomDecay = random.uniform (0.15, 0.35);
            }

            // Adds one stroke; a hat is cut off at `choke` (a sample position) if it rings so long.
            void add (std::vector<float>& out, int note, int start, double gain, int choke)
            {
                // Each stroke has a generator of its own, seeded from its position and note. Its
                // noise therefore does not depend on the strokes rendered before it, and two drums
                // struck together get different noise.
                Random random (noiseSeed + (unsigned int) start * 31u + (unsigned int) note);
                // The stroke ends at the end of the buffer, at the choke or after one second,
                // whichever comes first. The result is 0 or less when nothing is left to sound,
                // and the stroke is then skipped.
                const auto length = juce::jmin ((int) out.size() - start, choke - start, samplesOf (1.0, sampleRate));

                if (length <= 0)
                    return;

                std::vector<float> y ((size_t) length, 0.0f);

                switch (note)
                {
                    case 36: kick (y, random); break;
                    case 38: snare (y, random); break;
                    case 42: hat (y, random, closedSeconds); break;
                    case 46: hat (y, random, openSeconds); break;
                    // Note 45 is the low tom and 47 the middle one; any other note not listed
                    // above plays the high tom.
                    default: tom (y, random, note == 45 ? toms[0] : note == 47 ? toms[1] : toms[2]); break;
                }

                const auto fade = samplesOf (0.005, sampleRate);

                for (int i = 0; i < length; ++i)
                {
                    // Only a stroke that reaches its choke position is faded, over its last 5 ms,
                    // so that cutting a ringing hat does not click. One that stops earlier, at the
                    // one-second limit, keeps its own decay.
                    const auto tail = start + length < choke ? 1.0 : juce::jmin (1.0, (double) (length - i) / fade);
                    out[(size_t) (start + i)] += (float) (gain * tail * y[(size_t) i]);
                }
            }

        private:
            double sampleRate;
            unsigned int noiseSeed;
            double kickFrom, kickTo, kickDecay, snareTone, snareDecay, hatScale, closedSeconds, openSeconds, tomDecay;
            float snareColour;
            std::array<double, 3> toms;

            void kick (std::vector<float>& y, Random& random) const
            {
                auto phase = 0.0;

                for (size_t i = 0; i < y.size(); ++i)
                {
                    const auto t = i / sampleRate;
                    phase += (kickTo + (kickFrom - kickTo) * std::exp (-t / 0.03)) / sampleRate;
                    // The tone is ramped up over 0.5 ms, while the noise of the beater is added
                    // outside the ramp: it starts at once and is gone after 3 ms, which marks the
                    // attack at the first sample.
                    y[i] = (float) (std::sin (twoPi * phase) * std::exp (-t / kickDecay) * juce::jmin (1.0, t / 0.0005)
                                    + (t < 0.003 ? 0.25 * random.white() * (1.0 - t / 0.003) : 0.0));
                }
            }

            void snare (std::vector<float>& y, Random& random) const
            {
                // The wires are noise kept between 400 Hz and the kit's snare colour. They decay
                // with 50 to 120 ms against the fixed 40 ms of the tone, so the noise outlasts the
                // tone.
                auto wires = noise (random, y.size());
                filter (wires, Coefficients::makeLowPass (sampleRate, snareColour));
                filter (wires, Coefficients::makeHighPass (sampleRate, 400.0f));
                auto phase = 0.0;

                for (size_t i = 0; i < y.size(); ++i)
                {
                    const auto t = i / sampleRate;
                    phase += snareTone * (1.0 + 0.2 * std::exp (-t / 0.01)) / sampleRate;
                    y[i] = (float) ((0.6 * std::sin (twoPi * phase) * std::exp (-t / 0.04) + 0.9 * wires[i] * std::exp (-t / snareDecay))
                                    * juce::jmin (1.0, t / 0.0005));
                }
            }

            // Six square waves at unrelated frequencies, high-passed, with some noise: about
            // 60 dB down after `ringSeconds`.
            void hat (std::vector<float>& y, Random& random, double ringSeconds) const
            {
                const std::array<double, 6> partials { 205.3, 304.4, 369.6, 522.7, 540.0, 800.0 };
                std::array<double, 6> phases {};

                // Random starting phases keep the six squares from all jumping together at the
                // first sample of each hat.
                for (auto& phase : phases)
                    phase = random.uniform (0.0, 1.0);

                // 60 dB is a factor of 1000, whose natural logarithm is about 6.9. A ring of 0.3 s
                // thus means a time constant of about 43 ms.
                const auto tau = ringSeconds / 6.9;

                for (size_t i = 0; i < y.size(); ++i)
                {
                    auto metal = 0.0;

                    for (size_t k = 0; k < partials.size(); ++k)
                    {
                        phases[k] += partials[k] * hatScale / sampleRate;
                        phases[k] -= std::floor (phases[k]);
                        metal += phases[k] < 0.5 ? 1.0 : -1.0;
                    }

                    const auto t = i / sampleRate;
                    y[i] = (float) ((metal / 6.0 + 0.5 * random.white()) * std::exp (-t / tau));
                }

                // The same high-pass twice makes the cut below 6 kHz steeper, which removes the
                // squares' low fundamentals and leaves their upper harmonics. The filters run
                // after the decay has been applied, and the peak at 9 kHz needs a sample rate
                // above 18 kHz.
                filter (y, Coefficients::makeHighPass (sampleRate, 6000.0f));
                filter (y, Coefficients::makeHighPass (sampleRate, 6000.0f));
                filter (y, Coefficients::makePeakFilter (sampleRate, 9000.0f, 1.0f, 2.0f));

                for (auto& sample : y)
                    sample *= 2.5f;
            }

            void tom (std::vector<float>& y, Random& random, double frequency) const
            {
                auto phase = 0.0;

                for (size_t i = 0; i < y.size(); ++i)
                {
                    const auto t = i / sampleRate;
                    phase += frequency * (1.0 + 0.2 * std::exp (-t / 0.04)) / sampleRate;
                    // The second partial lies at 2.02 times the fundamental, slightly off the
                    // octave, as on a drum skin. The noise of the stick is added outside the decay
                    // and the ramp and lasts 6 ms.
                    y[i] = (float) ((std::sin (twoPi * phase) + 0.25 * std::sin (2.0 * twoPi * phase * 1.01)) * std::exp (-t / tomDecay)
                                    * juce::jmin (1.0, t / 0.0005)
                                    + (t < 0.006 ? 0.2 * random.white() * (1.0 - t / 0.006) : 0.0));
                }
            }
        };

        // One instrument struck once. A grace stroke is rendered like the others but left out of
        // the truth; the quiet ghost notes are not marked and do count.
        struct Stroke
        {
            int note;
            int start;
            double gain;
            bool grace = false;
        };

        bool isHat (int note) { return note == 42 || note == 46; }

        // How loud an instrument sounds at unit gain, to tell which of several struck together
        // leads the stroke.
        double loudnessOf (int note) { return isHat (note) ? 0.4 : note == 38 ? 0.9 : 1.0; }

        std::vector<Stroke> drumPattern (Random& random, int bars, double bpm, double sampleRate, int leadIn)
        {
            // The length of a sixteenth in samples, kept as a fraction: 5512.5 at 120 bpm and 44.1
            // kHz. Each position is rounded from its distance to the start, so the halves do not
            // add up to a drift.
            const auto step = 60.0 / bpm / 4.0 * sampleRate;
            const auto sixteenths = random.chance (0.75);
            std::vector<Stroke> strokes;
            const auto at = [&] (int bar, int s) { return leadIn + (int) std::lround ((bar * 16 + s) * step); };

            for (int bar = 0; bar < bars; ++bar)
            {
                const auto fill = bar == bars - 1 && random.chance (0.7);
                const auto fillStart = fill ? random.integer (8, 12) : 16;
                // The sixteenth after an open hat, where no closed hat is played, so that the open
                // one can ring on.
                auto skipHat = -1;

                for (int s = 0; s < 16; ++s)
                {
                    const auto position = at (bar, s);

                    if (s >= fillStart)
                    {
                        // Splits the fill into three parts going from the high to the low tom. A
                        // fill from step 8 has the high tom on 8 to 10, the middle one on 11 to 13
                        // and the low one on 14 and 15. Without a fill, fillStart is 16 and the
                        // division by zero is never reached.
                        const auto order = (s - fillStart) * 3 / (16 - fillStart);
                        strokes.push_back ({ order == 0 ? 48 : order == 1 ? 47 : 45, position, random.uniform (0.6, 0.9) });

                        // The tom stands alone on the last sixteenth and now and then elsewhere;
                        // otherwise kick and snare may join it below.
                        if (s == 15 || random.chance (0.3))
                            continue;
                    }

                    if (s == 0 || s == 8 || (s == 10 && random.chance (0.5)) || (s == 3 && random.chance (0.3)))
                        strokes.push_back ({ 36, position, random.uniform (0.8, 1.0) });

                    if (s == 4 || s == 12)
                    {
                        if (random.chance (0.25))
                        {
                            // The grace stroke comes 12 to 28 ms before the main one, close enough
                            // for the pair to count as one stroke.
                            const auto grace = position - samplesOf (random.uniform (0.012, 0.028), sampleRate);
                            strokes.push_back ({ 38, grace, random.uniform (0.15, 0.3), true });
                        }

                        strokes.push_back ({ 38, position, random.uniform (0.7, 0.9) });
                    }
                    else if (s % 2 == 1 && s < fillStart && random.chance (0.12))
                        strokes.push_back ({ 38, position, random.uniform (0.12, 0.2) }); // ghost note

                    if (s >= fillStart || s == skipHat || (! sixteenths && s % 2 == 1))
                        continue;

                    if ((s == 6 || s == 14) && random.chance (0.35))
                    {
                        strokes.push_back ({ 46, position, random.uniform (0.3, 0.4) });
                        skipHat = s + 1;
                    }
                    else
                        strokes.push_back ({ 42, position, (s % 4 == 0 ? 0.4 : 0.25) * random.uniform (0.8, 1.1) });
                }
            }

            // The search for the next hat in drumLoop and the comparison with the last entry in
            // truthOf both need rising starts. Strokes with equal starts may come out in any
            // order.
            std::sort (strokes.begin(), strokes.end(), [] (const Stroke& a, const Stroke& b) { return a.start < b.start; });
            return strokes;
        }

        // One true stroke per moment; the grace note of a flam belongs to its main stroke.
        std::vector<TrueStroke> truthOf (const std::vector<Stroke>& strokes, double sampleRate)
        {
            std::vector<TrueStroke> truth;
            const auto together = samplesOf (0.005, sampleRate);
            const auto near = samplesOf (0.05, sampleRate);

            for (size_t i = 0; i < strokes.size(); ++i)
            {
                if (strokes[i].grace)
                    continue;

                // The strokes are sorted, so looking at the last entry is enough to tell whether
                // this one was already covered as part of the same moment.
                if (! truth.empty() && strokes[i].start - truth.back().start <= together)
                    continue;

                auto loudest = strokes[i];
                int instruments = 0;
                auto others = false;

                // The stroke also meets itself here, at distance 0, so a count of 1 means that it
                // sounded alone. Where several coincide, the loudest names the moment: a snare at
                // 0.8 * 0.9 = 0.72 beats a hat at 0.4 * 0.4 = 0.16.
                for (const auto& other : strokes)
                {
                    if (other.grace)
                        continue;

                    const auto distance = std::abs (other.start - strokes[i].start);

                    if (distance <= together)
                    {
                        ++instruments;

                        if (other.gain * loudnessOf (other.note) > loudest.gain * loudnessOf (loudest.note))
                            loudest = other;
                    }
                    else if (distance <= near)
                        others = true;
                }

                // The last value is true only for one instrument with no other stroke within 50
                // ms. Grace strokes do not spoil it.
                truth.push_back ({ strokes[i].start, loudest.note, instruments == 1 && ! others });
            }

            return truth;
        }

    }

    Piece drumLoop (unsigned int seed, double sampleRate, double peakDb, double bpm, Room room, bool withBass, int bars)
    {
        Random random (seed);
        const juce::String roomName = room == Room::dry ? "dry" : room == Room::room ? "room" : "hall";
        auto piece = makePiece ("drums " + juce::String ((int) bpm) + " bpm " + roomName + (withBass ? " with bass" : "") + " "
                                    + rateText (sampleRate) + " #" + juce::String (seed),
                                "drums " + roomName + (withBass ? " + bass" : ""), Kind::percussive, sampleRate);
        Kit kit (random, sampleRate);
        const auto leadIn = samplesOf (random.uniform (0.2, 0.4), sampleRate);
        const auto strokes = drumPattern (random, bars, bpm, sampleRate, leadIn);
        const auto barLength = 240.0 / bpm * sampleRate;
        // Leaves room after the last bar for the sound to die away, longer for the hall. A bar
        // lasts 240 / bpm seconds, 2 s at 120 bpm.
        const auto length = (size_t) (leadIn + (int) (barLength * bars) + samplesOf (room == Room::hall ? 2.0 : 0.8, sampleRate));
        std::vector<float> out (length, 0.0f);

        for (size_t i = 0; i < strokes.size(); ++i)
        {
            auto choke = (int) length;

            // Open and closed hats are one pair of cymbals, so the next hat of either kind
            // silences this one. Other drums get the end of the buffer and ring out.
            if (isHat (strokes[i].note))
                for (auto j = i + 1; j < strokes.size(); ++j)
                    if (isHat (strokes[j].note))
                    {
                        choke = strokes[j].start;
                        break;
                    }

            kit.add (out, strokes[i].note, strokes[i].start, strokes[i].gain, choke);
        }

        // The reverb goes on before the bass is added, so the bass stays dry in any room.
        if (room != Room::dry)
            addReverb (out, sampleRate, room == Room::room ? random.uniform (0.3, 0.5) : random.uniform (0.85, 0.93),
                       room == Room::room ? random.uniform (0.15, 0.3) : random.uniform (0.2, 0.35), 0.4);

        if (withBass)
        {
            std::vector<LineNote> notes;
            const auto eighth = barLength / 8.0;
            auto pitch = random.integer (31, 40);

            for (int n = 0; n < bars * 8; ++n)
            {
                // The line keeps its pitch or, in about two of five eighths, moves by one of these
                // steps, held within notes 28 to 47. Its notes are not entered in the piece's
                // strokes: a converter should find the drums in spite of them.
                if (random.chance (0.4))
                    pitch = juce::jlimit (28, 47, pitch + random.pick (std::vector<int> { -5, -2, 2, 3, 5, 7 }));

                notes.push_back ({ pitch, leadIn + (int) std::lround (n * eighth), (int) (eighth * 0.8), random.uniform (-3.0, 0.0), false });
            }

            const auto bass = bassSamples (random, notes, length, sampleRate, 0.5, 800.0);
            const auto gain = (float) juce::Decibels::decibelsToGain (random.uniform (-10.0, -4.0));

            for (size_t i = 0; i < length; ++i)
                out[i] += gain * bass[i];
        }

        piece.samples = std::move (out);
        piece.strokes = truthOf (strokes, sampleRate);
        // Scaling comes last, so that the requested peak holds for the mix including reverb and
        // bass.
        scaleToPeak (piece.samples, peakDb);
        return piece;
    }

    Piece clickInSilence (double sampleRate)
    {
        auto piece = makePiece ("click in silence " + rateText (sampleRate), "hard", Kind::hard, sampleRate);
        piece.samples.assign ((size_t) samplesOf (2.0, sampleRate), 0.0f);

        // Sixteen samples of alternating sign one second in, with digital silence on both sides.
        // The piece is not scaled, so its peak stays at 0.9.
        for (int i = 0; i < 16; ++i)
            piece.samples[(size_t) (samplesOf (1.0, sampleRate) + i)] = i % 2 == 0 ? 0.9f : -0.9f;

        return piece;
    }

    Piece whiteNoise (unsigned int seed, double sampleRate)
    {
        Random random (seed);
        auto piece = makePiece ("white noise " + rateText (sampleRate), "hard", Kind::hard, sampleRate);
        piece.samples = noise (random, (size_t) samplesOf (3.0, sampleRate));
        // Sets the highest peak to -12 dB, a quarter of full scale.
        scaleToPeak (piece.samples, -12.0);
        return piece;
    }

    Piece sineSweep (double sampleRate, double fromHz, double toHz, double seconds)
    {
        auto piece = makePiece ("sine sweep " + juce::String ((int) fromHz) + "-" + juce::String ((int) toHz) + " Hz " + rateText (sampleRate),
                                "hard", Kind::hard, sampleRate);
        const auto length = (size_t) samplesOf (seconds, sampleRate);
        piece.samples.resize (length);
        auto phase = 0.0;

        for (size_t i = 0; i < length; ++i)
        {
            const auto t = i / sampleRate;
            // Ramps of 20 ms at both ends keep the sweep from starting or stopping with a click.
            const auto fade = juce::jmin (1.0, t / 0.02, (seconds - t) / 0.02);
            piece.samples[i] = (float) (0.5 * fade * std::sin (twoPi * phase));
            // The frequency grows by equal factors in equal times, so each octave takes equally
            // long: 100 to 1600 Hz in 4 s is one octave a second. Both frequencies must be above 0
            // for the ratio to work.
            phase += fromHz * std::pow (toHz / fromHz, t / seconds) / sampleRate;
            phase -= std::floor (phase);
        }

        return piece;
    }
}
