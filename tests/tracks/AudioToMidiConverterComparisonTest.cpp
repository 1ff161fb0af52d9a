// Measures the converter against aubio's command-line tools on material rendered here, with known
// pitches, onsets and drum labels: melodies in sine, plucked and saw timbres, bass lines, and
// 16th-note drum loops, at 44.1 and 48 kHz.

#include "tracks/AudioToMidiConverter.h"

#include "AudioFileTools.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <vector>

namespace AudioToMidiComparison
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Equal temperament around A4: note 69 gives 440 Hz and twelve notes double or halve it, so
    // note 33, the lowest in the bass line, is 55 Hz.
    double hertzOf (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

    enum class Timbre { sine, plucked, saw };
    enum class Articulation { detached, legato };

    struct TrueNote
    {
        // MIDI note number, compared for equality with what the programs report; an octave error
        // counts as wrong.
        int pitch;
        // Counted from the start of the rendering, lead-in included, so dividing by the sample
        // rate gives the same time axis as the detected notes.
        int start; // samples
    };

    struct TrueHit
    {
        int note;  // General MIDI drum note
        int start; // samples
    };

    struct Rendering
    {
        juce::String name;
        double sampleRate = 44100.0;
        std::vector<float> samples;
        // Chooses the truth list that is filled (notes or hits), the aubio tool that is run and
        // the set of limits that is checked.
        bool melodic = true;
        bool legato = false;
        std::vector<TrueNote> notes;
        std::vector<TrueHit> hits;
    };

    constexpr double leadInSeconds = 0.25;
    // Used by melodies; drum loops reserve a longer tail of their own, as a drum voice can sound
    // for 0.6 s.
    constexpr double tailSeconds = 0.4;

    // Harmonics up to 8 kHz; the plucked timbre's upper harmonics die away first.
    float timbreSample (Timbre timbre, double phase, double frequency, double secondsIntoNote)
    {
        // Phase is counted in cycles, not radians. A caller may wrap it at 1.0 because the
        // harmonics below are whole multiples, so dropping a full cycle leaves their sines
        // unchanged.
        if (timbre == Timbre::sine)
            return (float) std::sin (twoPi * phase);

        auto sum = 0.0;

        // The 8 kHz limit stays well below half of either sample rate, so no harmonic aliases. At
        // 440 Hz the loop ends after harmonic 18 (7920 Hz).
        for (int harmonic = 1; harmonic * frequency < 8000.0; ++harmonic)
        {
            // The decay rate grows with the harmonic number: the first falls to 1/e in 0.5 s, the
            // tenth in 0.05 s. A saw keeps its full spectrum throughout.
            const auto decay = timbre == Timbre::plucked ? std::exp (-secondsIntoNote * 2.0 * harmonic) : 1.0;
            sum += decay * std::sin (twoPi * harmonic * phase) / harmonic;
        }

        // The 1/n series peaks at about 1.85, which this scales to about 1.11; the melody's gain
        // of 0.5 then keeps the result below full scale.
        return (float) (0.6 * sum);
    }

    // Eighth notes; detached notes sound for 70 % of their step, legato ones join without a gap.
    Rendering renderMelody (juce::String name, Timbre timbre, Articulation articulation, double sampleRate,
                            double bpm, const std::vector<int>& pitches)
    {
        Rendering r;
        r.name = std::move (name);
        r.sampleRate = sampleRate;
        r.legato = articulation == Articulation::legato;
        // An eighth is half a beat, 30 / bpm seconds: 11025 samples at 120 bpm and 44.1 kHz.
        // Rounding once to whole samples makes the stored starts exact multiples of the step.
        const auto step = (int) std::lround (sampleRate * 30.0 / bpm);
        const auto sounding = r.legato ? step : (int) (step * 0.7);
        const auto leadIn = (int) (sampleRate * leadInSeconds);
        // Lead-in, one step per pitch and the tail: ten notes at 120 bpm and 44.1 kHz need 11025 +
        // 110250 + 17640 = 138915 samples, so the writes below stay in range.
        r.samples.assign ((size_t) (leadIn + step * (int) pitches.size() + (int) (sampleRate * tailSeconds)), 0.0f);
        const auto attack = (int) (sampleRate * 0.002);
        const auto release = (int) (sampleRate * 0.01);
        // Declared outside the note loop so that the wave runs on from note to note. Resetting it
        // per note would put a click at legato joins, an onset cue that the case is meant to lack.
        auto phase = 0.0;

        for (size_t n = 0; n < pitches.size(); ++n)
        {
            const auto start = leadIn + (int) n * step;
            const auto frequency = hertzOf (pitches[n]);
            const auto isLast = n + 1 == pitches.size();
            r.notes.push_back ({ pitches[n], start });

            for (int i = 0; i < sounding; ++i)
            {
                auto gain = 0.5;

                // A 2 ms ramp from zero. In a legato line the first note alone gets it, so later
                // notes show no dip in level at their start.
                if (! r.legato || n == 0)
                    gain *= juce::jmin (1.0, (double) i / attack);

                // The matching 10 ms ramp down; a legato line fades out at its last note only.
                if (! r.legato || isLast)
                    gain *= juce::jmin (1.0, (double) (sounding - i) / release);

                // Time restarts with the note, so a plucked note regains its upper harmonics at
                // its start even when played legato.
                const auto seconds = i / sampleRate;
                r.samples[(size_t) (start + i)] = (float) gain * timbreSample (timbre, phase, frequency, seconds);
                // Advancing by frequency / sampleRate per sample keeps the wave continuous when
                // the pitch changes; the wrap keeps the number small and precise.
                phase = std::fmod (phase + frequency / sampleRate, 1.0);
            }
        }

        return r;
    }

    // One drum kit voice at a time; an open hat rings until the next hat chokes it.
    class DrumKit
    {
    public:
        // The fixed seed gives a new kit the same noise sequence each time, so a loop renders
        // alike from run to run.
        explicit DrumKit (double rate) : sampleRate (rate), noise (7) {}

        void add (std::vector<float>& out, int note, int start, float gain, int choke) const
        {
            // The voice ends at the buffer's end, at the choke position or after 0.6 s, whichever
            // comes first. This bound also keeps the writes to the buffer in range.
            const auto length = juce::jmin ((int) out.size() - start, choke - start, (int) (sampleRate * 0.6));
            // Drawn for drums as well as hats. Making it conditional would shift the shared noise
            // sequence and change the sound of the later hits.
            const auto hiss = highNoise (length);
            auto phase = 0.0;

            for (int i = 0; i < length; ++i)
            {
                const auto t = i / sampleRate;
                // The last 4 ms ramp down, so a hat that is choked while ringing does not stop
                // with a click that could pass for another onset.
                const auto fade = juce::jmin (1.0, (length - i) / (sampleRate * 0.004));
                auto sample = 0.0;

                switch (note)
                {
                    case AudioToMidiConverter::bassDrum:
                        // The pitch drops from 160 Hz towards 50 Hz and is about 90 Hz after 25
                        // ms. Summing the phase is what makes the glide correct; multiplying the
                        // current frequency by t would not.
                        phase += (50.0 + 110.0 * std::exp (-t / 0.025)) / sampleRate;
                        sample = 0.9 * std::sin (twoPi * phase) * std::exp (-t / 0.08) + (t < 0.002 ? 0.3 * white() : 0.0);
                        break;
                    case AudioToMidiConverter::snare:
                        phase += 185.0 / sampleRate;
                        // The noise decays more slowly than the 185 Hz tone, so the wires outlast
                        // the drum's body.
                        sample = 0.35 * std::sin (twoPi * phase) * std::exp (-t / 0.05) + 0.5 * white() * std::exp (-t / 0.07);
                        break;
                    case AudioToMidiConverter::closedHiHat:
                        // Open and closed hats share the same hiss and differ in decay alone: 60
                        // dB down takes about 83 ms here and about 1.4 s for the open hat, which
                        // the length limit cuts short.
                        sample = hiss[(size_t) i] * std::exp (-t / 0.012);
                        break;
                    case AudioToMidiConverter::openHiHat:
                        sample = hiss[(size_t) i] * std::exp (-t / 0.2);
                        break;
                    default: // toms
                    {
                        const auto base = note == AudioToMidiConverter::lowTom ? 95.0 : note == AudioToMidiConverter::midTom ? 145.0 : 220.0;
                        // A tom starts 15 % sharp and settles on its pitch: the low one slides
                        // from about 109 Hz to 95 Hz.
                        phase += base * (1.0 + 0.15 * std::exp (-t / 0.05)) / sampleRate;
                        sample = 0.7 * std::sin (twoPi * phase) * std::exp (-t / 0.2) + (t < 0.005 ? 0.15 * white() : 0.0);
                    }
                }

                // Adds to the buffer instead of overwriting it, as the tails of earlier hits may
                // still be sounding here.
                out[(size_t) (start + i)] += (float) (gain * fade * sample);
            }
        }

    private:
        double sampleRate;
        // Mutable because drawing noise advances the generator inside const methods. A voice
        // therefore depends on the calls made before it, and hits must be added in the same order
        // to sound the same.
        mutable std::mt19937 noise;

        double white() const { return std::uniform_real_distribution<double> (-1.0, 1.0) (noise); }

        std::vector<float> highNoise (int length) const
        {
            // A negative length must become zero before the cast, which would otherwise turn it
            // into an enormous size.
            std::vector<float> y ((size_t) juce::jmax (0, length));

            for (auto& sample : y)
                sample = (float) white();

            // Two second-order passes give a slope of about 24 dB per octave below 7 kHz. The
            // filter is built anew for each pass, so no state carries over.
            for (int pass = 0; pass < 2; ++pass)
            {
                juce::dsp::IIR::Filter<float> filter (juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate, 7000.0f));

                for (auto& sample : y)
                    sample = filter.processSample (sample);
            }

            return y;
        }
    };

    bool isHat (int note) { return note == AudioToMidiConverter::closedHiHat || note == AudioToMidiConverter::openHiHat; }

    // A 16th-note pattern played for `numHits` steps; hats quiet, as a drummer plays them.
    Rendering renderDrumLoop (juce::String name, double sampleRate, double bpm, const std::vector<int>& pattern, int numHits)
    {
        Rendering r;
        r.name = std::move (name);
        r.sampleRate = sampleRate;
        r.melodic = false;
        // A sixteenth is a quarter of a beat, 15 / bpm seconds, kept fractional. At 140 bpm and 48
        // kHz it is 5142.86 samples; truncating it would put the hit at index 36 early by 31
        // samples.
        const auto step = sampleRate * 15.0 / bpm;
        const auto leadIn = (int) (sampleRate * leadInSeconds);
        r.samples.assign ((size_t) (leadIn + (int) (step * numHits) + (int) (sampleRate * 0.7)), 0.0f);

        // The pattern repeats until the hits run out and must not be empty, as its size is the
        // divisor. Rounding each position from its index keeps errors from adding up.
        for (int i = 0; i < numHits; ++i)
            r.hits.push_back ({ pattern[(size_t) i % pattern.size()], leadIn + (int) std::lround (i * step) });

        const DrumKit kit (sampleRate);

        for (size_t i = 0; i < r.hits.size(); ++i)
        {
            // The buffer's end stands for no choke; it remains for drums and for a hat with no
            // later hat.
            auto choke = (int) r.samples.size();

            for (auto j = i + 1; j < r.hits.size(); ++j)
                if (isHat (r.hits[i].note) && isHat (r.hits[j].note))
                {
                    choke = r.hits[j].start;
                    break;
                }

            // Hats on odd steps are about 4 dB softer than those on even steps.
            const auto gain = isHat (r.hits[i].note) ? (i % 2 == 0 ? 0.35f : 0.22f) : 0.8f;
            kit.add (r.samples, r.hits[i].note, r.hits[i].start, gain, choke);
        }

        return r;
    }

    struct Renderer
    {
        const char* name;
        // Called in the test body, so a case's audio is made when that case runs.
        std::function<Rendering()> render;
    };

    // Case matters in the patterns below: h is the closed hat, H the open one.
    constexpr auto K = AudioToMidiConverter::bassDrum, S = AudioToMidiConverter::snare,
                   h = AudioToMidiConverter::closedHiHat, H = AudioToMidiConverter::openHiHat,
                   T1 = AudioToMidiConverter::lowTom, T2 = AudioToMidiConverter::midTom,
                   T3 = AudioToMidiConverter::highTom;
    // No pitch follows itself in these lines. In a legato sine a repeated note would leave no
    // trace in the audio, yet would still count as a truth to be found.
    const std::vector<int> tune { 60, 64, 67, 72, 71, 67, 65, 62, 64, 60 };
    const std::vector<int> tune2 { 69, 72, 76, 74, 72, 71, 69, 68, 69, 76, 81, 79 };
    const std::vector<int> tune3 { 67, 66, 64, 62, 64, 67, 74, 71 };
    const std::vector<int> bass { 33, 40, 45, 43, 36, 38, 40, 33, 35, 40 };

    // A drum loop needs at least 30 hits, which the test checks.
    const Renderer renderers[] = {
        { "sineDetached", [] { return renderMelody ("sine detached", Timbre::sine, Articulation::detached, 44100.0, 120.0, tune); } },
        { "sineLegato", [] { return renderMelody ("sine legato", Timbre::sine, Articulation::legato, 48000.0, 100.0, tune2); } },
        { "pluckedDetached", [] { return renderMelody ("plucked detached", Timbre::plucked, Articulation::detached, 48000.0, 140.0, tune3); } },
        { "pluckedLegato", [] { return renderMelody ("plucked legato", Timbre::plucked, Articulation::legato, 44100.0, 90.0, tune); } },
        { "sawDetached", [] { return renderMelody ("saw detached", Timbre::saw, Articulation::detached, 44100.0, 110.0, tune2); } },
        { "sawLegato", [] { return renderMelody ("saw legato", Timbre::saw, Articulation::legato, 48000.0, 130.0, tune3); } },
        { "sawBassDetached", [] { return renderMelody ("saw bass detached", Timbre::saw, Articulation::detached, 44100.0, 100.0, bass); } },
        { "pluckedBassLegato", [] { return renderMelody ("plucked bass legato", Timbre::plucked, Articulation::legato, 48000.0, 120.0, bass); } },
        { "drumsRock", [] { return renderDrumLoop ("drums rock", 44100.0, 100.0, { K, h, H, S, h, h, K, h, K, h, H, S, h, T3, T2, T1 }, 38); } },
        { "drumsToms", [] { return renderDrumLoop ("drums toms", 48000.0, 90.0, { K, h, T3, h, S, T3, T2, h, K, T2, T1, h, S, h, T1, H }, 38); } },
        { "drumsFunk", [] { return renderDrumLoop ("drums funk", 44100.0, 120.0, { K, h, S, h, h, K, S, H, K, h, S, T3, h, K, S, h }, 37); } },
        { "drumsFast", [] { return renderDrumLoop ("drums fast", 48000.0, 140.0, { K, h, h, S, H, K, h, h, T1, T2, T3, S, K, h, H, S }, 37); } },
    };

    //==============================================================================
    struct FoundNote
    {
        // MIDI or drum note number; -1 where the program reports an onset without naming a drum.
        int pitch;
        double seconds;
    };

    std::optional<juce::File> findProgram (const juce::String& name)
    {
        // Folders are tried in PATH order and the first match wins, as in a shell. The colon
        // separator is the Unix form.
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
            if (const auto file = juce::File (folder).getChildFile (name); file.existsAsFile())
                return file;

        return std::nullopt;
    }

    //==============================================================================
    struct Tally
    {
        int truths = 0;
        int matched = 0;
        int agreed = 0; // right pitch or right drum
        // Errors in milliseconds, found minus true, one per matched pair: positive means late.
        std::vector<double> errorsMs;

        double mean() const
        {
            auto sum = 0.0;
            for (const auto e : errorsMs) sum += e;
            // With no matches the mean is 0, which looks like perfect timing; the count checks
            // have to catch that case.
            return errorsMs.empty() ? 0.0 : sum / (double) errorsMs.size();
        }

        double deviation() const
        {
            auto sum = 0.0;
            for (const auto e : errorsMs) sum += (e - mean()) * (e - mean());
            // Sample deviation, dividing by n - 1: errors of 2, 4 and 6 ms give 2 ms.
            return errorsMs.size() < 2 ? 0.0 : std::sqrt (sum / (double) (errorsMs.size() - 1));
        }

        void add (const Tally& other)
        {
            truths += other.truths;
            matched += other.matched;
            agreed += other.agreed;
            errorsMs.insert (errorsMs.end(), other.errorsMs.begin(), other.errorsMs.end());
        }
    };

    // Pairs each truth with the nearest unclaimed found event within the window.
    template <typename Truth>
    Tally match (const std::vector<Truth>& truths, const std::vector<FoundNote>& found, double sampleRate,
                 double windowMs, int (*label) (const Truth&))
    {
        Tally tally;
        tally.truths = (int) truths.size();
        // An event can serve one truth only, so a note reported once cannot cover two.
        std::vector<bool> claimed (found.size(), false);

        // Truths choose in time order, which could let an early one take a later one's event. Here
        // it cannot: the closest notes are 214 ms apart with a 50 ms window, the closest hits 107
        // ms apart with a 25 ms window.
        for (const auto& truth : truths)
        {
            const auto trueSeconds = truth.start / sampleRate;
            std::optional<size_t> best;

            for (size_t i = 0; i < found.size(); ++i)
                if (! claimed[i] && std::abs (found[i].seconds - trueSeconds) * 1000.0 <= windowMs
                    && (! best.has_value() || std::abs (found[i].seconds - trueSeconds) < std::abs (found[*best].seconds - trueSeconds)))
                    best = i;

            if (! best.has_value())
                continue;

            claimed[*best] = true;
            ++tally.matched;
            tally.errorsMs.push_back ((found[*best].seconds - trueSeconds) * 1000.0);

            // Pairing goes by time alone and the label is compared afterwards, so a wrong pitch
            // still counts as matched but not as agreed.
            if (found[*best].pitch == label (truth))
                ++tally.agreed;
        }

        return tally;
    }

    int pitchOf (const TrueNote& note) { return note.pitch; }
    int drumOf (const TrueHit& hit) { return hit.note; }

    struct Measurement
    {
        Tally kavrel, aubio;
        int mode = 0;
    };

    Measurement measure (const Rendering& r, const juce::File& folder, const juce::File& aubionotes,
                         const juce::File& aubioonset)
    {
        juce::AudioBuffer<float> buffer (1, (int) r.samples.size());
        buffer.copyFrom (0, 0, r.samples.data(), (int) r.samples.size());
        // The converter gets the float samples directly, while aubio reads the same samples from a
        // 24-bit WAV file.
        const auto result = AudioToMidiConverter::convert (buffer, r.sampleRate);
        std::vector<FoundNote> kavrel;

        for (const auto& note : result.notes)
            kavrel.push_back ({ note.num, note.start / r.sampleRate });

        const auto file = folder.getChildFile (r.name.replaceCharacter (' ', '_') + ".wav");
        AudioFileTools::writeMonoWav (file, r.samples, r.sampleRate, 24);
        std::vector<FoundNote> aubio;
        Measurement m;
        m.mode = result.mode;

        if (r.melodic)
        {
            for (const auto& row : AudioFileTools::numbersFrom (aubionotes.getFullPathName(), file))
                if (row.size() == 3)
                    aubio.push_back ({ (int) std::lround (row[0]), row[1] });

            m.kavrel = match (r.notes, kavrel, r.sampleRate, 50.0, pitchOf);
            m.aubio = match (r.notes, aubio, r.sampleRate, 50.0, pitchOf);
        }
        else
        {
            for (const auto& row : AudioFileTools::numbersFrom (aubioonset.getFullPathName(), file))
                aubio.push_back ({ -1, row[0] });

            m.kavrel = match (r.hits, kavrel, r.sampleRate, 25.0, drumOf);
            m.aubio = match (r.hits, aubio, r.sampleRate, 25.0, drumOf);
        }

        return m;
    }

    juce::String errorText (const Tally& t) { return juce::String (t.mean(), 1) + " +/- " + juce::String (t.deviation(), 1) + " ms"; }
}

using namespace AudioToMidiComparison;

class AudioToMidiConverterComparison : public ::testing::TestWithParam<Renderer>
{
};

void PrintTo (const Renderer& r, std::ostream* out) { *out << r.name; }

TEST_P (AudioToMidiConverterComparison, AtLeastAsGoodAsAubio)
{
    // The project's dependency script installs aubio-tools.
    const auto aubionotes = findProgram ("aubionotes");
    const auto aubioonset = findProgram ("aubioonset");
    // Both tools are required whichever kind of material the case renders. The assertion leaves
    // the test here, before the optionals are dereferenced.
    ASSERT_TRUE (aubionotes.has_value() && aubioonset.has_value()) << "aubionotes or aubioonset is not on PATH";

    // A random name: the renderings run as parallel processes and must not share a folder.
    const auto folder = juce::File::createTempFile ("kavrel-audio-to-midi");
    ASSERT_TRUE (folder.createDirectory());

    const auto r = GetParam().render();
    const auto m = measure (r, folder, *aubionotes, *aubioonset);
    // Removed before the expectations, so a failed one leaves no files behind.
    folder.deleteRecursively();

    std::cout << "  " << r.name << (r.sampleRate == 44100.0 ? " 44.1 kHz" : " 48 kHz") << ": Kavrel " << m.kavrel.matched
              << "/" << m.kavrel.truths << " found, " << m.kavrel.agreed << " agree, " << errorText (m.kavrel) << "; aubio "
              << m.aubio.matched << "/" << m.aubio.truths << " found, " << m.aubio.agreed << " agree, " << errorText (m.aubio) << "\n";

    EXPECT_EQ (m.mode, r.melodic ? AudioToMidiConverter::melodic : AudioToMidiConverter::percussive);

    if (r.melodic)
    {
        // Melodies allow no miss: each true note needs a match within 50 ms and the right pitch.
        EXPECT_EQ (m.kavrel.agreed, m.kavrel.truths);
        EXPECT_GE (m.kavrel.agreed, m.aubio.agreed);
        // The mean limits a constant early or late bias, the deviation below limits the jitter
        // around it.
        EXPECT_LE (std::abs (m.kavrel.mean()), 8.0);
        EXPECT_LT (m.kavrel.deviation(), 5.0);
    }
    else
    {
        EXPECT_GE (m.kavrel.truths, 30);
        // One missed hit is tolerated.
        EXPECT_GE (m.kavrel.matched, m.kavrel.truths - 1);
        EXPECT_GE (m.kavrel.matched, m.aubio.matched);
        EXPECT_LE (std::abs (m.kavrel.mean()), 5.0);
        // Integer arithmetic rounds down: 38 hits need 34 right names, 37 need 33. Missed hits use
        // up the same allowance as misnamed ones.
        EXPECT_GE (m.kavrel.agreed, m.kavrel.truths * 9 / 10);
    }
}

// The test suffix comes from the renderer's name, not the spaced one in the rendering: GoogleTest
// needs suffixes that are unique and free of spaces.
INSTANTIATE_TEST_SUITE_P (Renderings, AudioToMidiConverterComparison, ::testing::ValuesIn (renderers),
                          [] (const ::testing::TestParamInfo<Renderer>& info) { return std::string (info.param.name); });
