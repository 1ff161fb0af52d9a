#include "tracks/AudioToMidiConverter.h"

#include <algorithm>
#include <cmath>

// A note found on the frame grid opens at the start of its first voiced frame, while that frame
// describes audio up to a frame later. These helpers move each start onto the attack or the
// pitch change itself.
namespace
{
    // The RMS level in short windows that slide in small steps, read from a running sum of
    // squares. A window spans at least one period, so the level does not follow the waveform.
    class MelodicShortLevel
    {
    public:
        static constexpr int hop = 16;

        MelodicShortLevel (const std::vector<float>& x)
            : squares (x.size() + 1, 0.0)
        {
            for (size_t i = 0; i < x.size(); ++i)
                squares[i + 1] = squares[i] + (double) x[i] * x[i];
        }

        // The start of the quietest window lying within [from, to), if any does.
        std::optional<int> quietestIn (int from, int to, int window) const
        {
            std::optional<int> quietest;

            for (auto start = firstStartFrom (from); start + window <= juce::jmin (to, numSamples()); start += hop)
                if (! quietest.has_value() || at (start, window) < at (*quietest, window))
                    quietest = start;

            return quietest;
        }

        // Where the window after a point is louder than the window before it by the largest
        // factor, if that factor reaches `leastFactor`: the attack of a note played into the
        // sound of the one before.
        std::optional<int> steepestRise (int from, int to, int window, double leastFactor) const
        {
            std::optional<int> steepest;
            auto largest = leastFactor;

            for (auto point = firstStartFrom (juce::jmax (from, window)); point + window <= juce::jmin (to, numSamples());
                 point += hop)
            {
                const auto factor = at (point, window) / juce::jmax (1.0e-9, at (point - window, window));

                if (factor >= largest)
                {
                    largest = factor;
                    steepest = point;
                }
            }

            return steepest;
        }

        // The first window from `from` on whose level reaches `threshold`, if one does before `to`.
        std::optional<int> firstReaching (int from, int to, int window, double threshold) const
        {
            for (auto start = firstStartFrom (from); start + window <= juce::jmin (to, numSamples()); start += hop)
                if (at (start, window) >= threshold)
                    return start;

            return std::nullopt;
        }

        // The last window at or after `from` and before `to` whose level stays at or below
        // `threshold`, if any.
        std::optional<int> lastBelow (int from, int to, int window, double threshold) const
        {
            for (auto start = (juce::jmin (to, numSamples() - window) / hop) * hop; start >= juce::jmax (0, from); start -= hop)
                if (at (start, window) <= threshold)
                    return start;

            return std::nullopt;
        }

        double levelAt (int start, int window) const { return at (start, window); }

        bool staysAbove (int from, int to, int window, double threshold) const
        {
            const auto quietest = quietestIn (from, to, window);
            return ! quietest.has_value() || at (*quietest, window) >= threshold;
        }

    private:
        std::vector<double> squares;

        int numSamples() const { return (int) squares.size() - 1; }
        static int firstStartFrom (int sample) { return (juce::jmax (0, sample) + hop - 1) / hop * hop; }

        double at (int start, int window) const
        {
            return std::sqrt ((squares[(size_t) (start + window)] - squares[(size_t) start]) / window);
        }
    };

    struct MelodicNoteTraits
    {
        double levelRms = 0.0;      // of the loudest frame
        double periodSamples = 0.0; // from the mean frequency of the voiced frames
    };

    MelodicNoteTraits melodicTraitsOf (const MidiNote& note, const std::vector<AudioToMidiConverter::PitchFrame>& frames,
                                       double sampleRate)
    {
        auto loudestDb = -100.0f;
        auto frequencySum = 0.0;
        int numVoiced = 0;

        for (const auto& frame : frames)
        {
            if (frame.start < note.start || frame.start >= note.start + note.length || frame.frequency <= 0.0f)
                continue;

            loudestDb = juce::jmax (loudestDb, frame.levelDb);
            frequencySum += frame.frequency;
            ++numVoiced;
        }

        const auto frequency = numVoiced > 0 ? frequencySum / numVoiced : 440.0 * std::pow (2.0, (note.num - 69) / 12.0);
        return { juce::Decibels::decibelsToGain ((double) loudestDb, -100.0), sampleRate / frequency };
    }

    // How badly a stretch fails to repeat after `lag` samples: 0 for a perfect repeat, about 1 for
    // unrelated audio.
    double melodicMismatch (const std::vector<float>& x, int start, int length, int lag)
    {
        auto difference = 0.0;
        auto power = 0.0;

        for (int j = start; j < start + length; ++j)
        {
            const auto a = (double) x[(size_t) j];
            const auto b = (double) x[(size_t) (j + lag)];
            difference += (a - b) * (a - b);
            power += a * a + b * b;
        }

        return power < 1.0e-12 ? 1.0 : difference / power;
    }

    // The lag between `shortestLag` and `longestLag` at which the stretch repeats best, placed
    // between its neighbours by the parabola through the three mismatches.
    double melodicBestLag (const std::vector<float>& x, int start, int length, int shortestLag, int longestLag)
    {
        std::vector<double> mismatches;

        for (auto lag = shortestLag; lag <= longestLag; ++lag)
            mismatches.push_back (melodicMismatch (x, start, length, lag));

        const auto best = (size_t) (std::min_element (mismatches.begin(), mismatches.end()) - mismatches.begin());

        if (best == 0 || best + 1 >= mismatches.size())
            return shortestLag + (double) best;

        const auto p = mismatches[best - 1], q = mismatches[best], r = mismatches[best + 1];
        const auto curvature = p - 2.0 * q + r;
        const auto offset = curvature > 1.0e-12 ? 0.5 * (p - r) / curvature : 0.0;
        return shortestLag + (double) best + juce::jlimit (-0.5, 0.5, offset);
    }

    // Follows the period between `from` and `to` and returns where the move from the old period
    // to the new one begins: the move is centred where it has gone half the way, and the time
    // it takes from a quarter to three quarters of the way is a third of the whole of a smooth
    // slide.
    std::optional<int> melodicSlideStart (const std::vector<float>& x, int from, int to, double oldPeriod, double newPeriod)
    {
        constexpr int step = 32;
        const auto shortestLag = juce::jmax (2, (int) std::floor (juce::jmin (oldPeriod, newPeriod) / 1.06));
        const auto longestLag = (int) std::ceil (juce::jmax (oldPeriod, newPeriod) * 1.06);
        const auto length = juce::jmax (256, 2 * longestLag);
        const auto span = length + longestLag;
        const auto distance = std::log (oldPeriod / newPeriod);

        if (std::abs (distance) < 1.0e-3)
            return std::nullopt;

        std::vector<double> shares;
        std::vector<int> centres;

        for (auto start = juce::jmax (0, from); start + span <= juce::jmin (to, (int) x.size()); start += step)
        {
            shares.push_back (std::log (oldPeriod / melodicBestLag (x, start, length, shortestLag, longestLag)) / distance);
            centres.push_back (start + span / 2);
        }

        const auto firstReaching = [&] (size_t first, double share) -> std::optional<size_t>
        {
            for (auto i = first; i < shares.size(); ++i)
                if (shares[i] >= share)
                    return i;

            return std::nullopt;
        };

        const auto middle = firstReaching (0, 0.5);

        if (! middle.has_value() || *middle == 0)
            return std::nullopt;

        auto quarter = *middle;

        while (quarter > 0 && shares[quarter] > 0.25)
            --quarter;

        const auto threeQuarters = firstReaching (*middle, 0.75).value_or (*middle);
        // A step passes through a stretch in half its length between a quarter and three quarters.
        const auto slide = juce::jlimit (0, (centres.back() - centres.front()) / 2,
                                         centres[threeQuarters] - centres[quarter] - length / 2);
        return centres[*middle] - (3 * slide) / 2;
    }

    // A level window spans a period of the lower of two neighbouring notes.
    int melodicLevelWindow (const MelodicNoteTraits& a, const MelodicNoteTraits& b)
    {
        return juce::jmax (64, (int) std::ceil (juce::jmax (a.periodSamples, b.periodSamples)));
    }

    struct MelodicAttack
    {
        int position;
        bool afterQuietStretch;
    };

    // Where the envelope of a note rising from the quiet window at `quietest` starts: the end of
    // the last window before it reaches half the note's level that is still at the quiet level
    // (twice it, or 30 dB under the note, whichever is higher). A slow attack is placed where it
    // begins, not where it has grown loud.
    std::optional<int> melodicEnvelopeStart (const MelodicShortLevel& level, int quietest, int searchEnd, int window,
                                             const MelodicNoteTraits& traits)
    {
        const auto loud = level.firstReaching (quietest, searchEnd, window, 0.5 * traits.levelRms);

        if (! loud.has_value())
            return std::nullopt;

        const auto quiet = juce::jmax (2.0 * level.levelAt (quietest, window), 0.03 * traits.levelRms);
        const auto lastQuiet = level.lastBelow (quietest, *loud, window, quiet);
        return lastQuiet.has_value() ? juce::jmin (*lastQuiet + window, *loud + window) : *loud;
    }

    // A note after a quiet stretch starts where its envelope starts; a
    // note that follows another without a dip starts at its attack, or without one where the
    // pitch changes. The search reaches from the end of the note before (or a frame back) to a
    // frame past the start on the frame grid.
    MelodicAttack melodicAttackOf (const MelodicShortLevel& level, const std::vector<float>& x, const MidiNote& note,
                                   const MidiNote* previous, const MelodicNoteTraits& traits,
                                   const MelodicNoteTraits& previousTraits, int frameSize, int hop)
    {
        const auto previousEnd = previous != nullptr ? previous->start + previous->length : 0;
        const auto searchStart = previous != nullptr ? previousEnd : note.start - frameSize;
        const auto searchEnd = note.start + frameSize;
        const auto window = melodicLevelWindow (traits, previousTraits);
        const auto quietest = level.quietestIn (searchStart, searchEnd, window);

        if (quietest.has_value() && ! level.staysAbove (searchStart, searchEnd, window, 0.35 * traits.levelRms))
            return { melodicEnvelopeStart (level, *quietest, searchEnd, window, traits).value_or (note.start), true };

        // A sung line rises by up to 4.5 dB from one joined note to the next, and more as its
        // harmonics pass through a room's resonances: only a doubling of the level is an attack.
        if (const auto attack = level.steepestRise (searchStart, searchEnd, window, 2.0); attack.has_value())
            return { *attack, false };

        if (previous == nullptr)
            return { note.start, false };

        // A slide into the note may begin up to a frame before the frame grid sees the new pitch.
        const auto changeFrom = juce::jmax (previous->start + hop, previousEnd - frameSize);
        return { melodicSlideStart (x, changeFrom, searchEnd, previousTraits.periodSamples, traits.periodSamples)
                     .value_or (note.start),
                 false };
    }

    // Where a note of one pitch is played again: a dip of 8 dB and more below the level on both
    // sides of it (the middle of the dip), or a rise to twice the level within a window (the
    // rise). Each part keeps at least the shortest note's length.
    std::vector<int> melodicRestrikes (const MelodicShortLevel& level, const MidiNote& note, int window, double noteLevel,
                                       int minimumLength, double sampleRate)
    {
        const auto hop = MelodicShortLevel::hop;
        const auto reach = (int) (0.15 * sampleRate) / hop;
        const auto first = (note.start + hop - 1) / hop * hop;
        std::vector<double> levels;

        for (auto start = first; start + window <= note.start + note.length; start += hop)
            levels.push_back (level.levelAt (start, window));

        std::vector<int> points;
        const auto numLevels = (int) levels.size();
        const auto positionOf = [&] (int k) { return first + k * hop; };
        const auto fitsAfter = [&] (int position)
        {
            const auto previous = points.empty() ? note.start : points.back();
            return position - previous >= minimumLength && note.start + note.length - position >= minimumLength;
        };

        for (int k = 1; k < numLevels - 1; ++k)
        {
            const auto before = *std::max_element (levels.begin() + juce::jmax (0, k - reach), levels.begin() + k);
            const auto after = *std::max_element (levels.begin() + k + 1, levels.begin() + juce::jmin (numLevels, k + reach + 1));
            const auto lowest = *std::min_element (levels.begin() + juce::jmax (0, k - window / hop),
                                                   levels.begin() + juce::jmin (numLevels, k + window / hop + 1));
            const auto dip = levels[(size_t) k] <= lowest && levels[(size_t) k] <= 0.4 * juce::jmin (before, after);
            const auto riseAt = positionOf (k) + window;
            const auto rise = k + window / hop < numLevels
                              && levels[(size_t) (k + window / hop)] >= juce::jmax (2.0 * levels[(size_t) k], 0.5 * noteLevel)
                              && levels[(size_t) k] >= 0.05 * noteLevel;
            const auto position = dip ? positionOf (k) + window / 2 : riseAt;

            if ((dip || rise) && fitsAfter (position))
            {
                points.push_back (position);
                k += juce::jmax (1, minimumLength / hop);
            }
        }

        return points;
    }
}

// Splits each note where the same pitch is played again.
std::vector<MidiNote> AudioToMidiConverter::splitRestruckNotes (const std::vector<float>& x, double sampleRate,
                                                                const std::vector<PitchFrame>& frames,
                                                                const std::vector<MidiNote>& notes)
{
    const MelodicShortLevel level (x);
    const auto minimumLength = (int) (sampleRate * 50.0 / 1000.0);
    std::vector<MidiNote> split;

    for (const auto& note : notes)
    {
        const auto traits = melodicTraitsOf (note, frames, sampleRate);
        const auto window = melodicLevelWindow (traits, traits);
        auto start = note.start;

        for (const auto point : melodicRestrikes (level, note, window, traits.levelRms, minimumLength, sampleRate))
        {
            split.push_back ({ note.num, note.vel, start, point - start });
            start = point;
        }

        split.push_back ({ note.num, note.vel, start, note.start + note.length - start });
    }

    return split;
}

// Moves each note's start from the frame grid onto its attack. A note that follows another
// without a quiet stretch, or with only a stretch where the frames could not agree on a pitch,
// ends where the next begins, so legato notes leave no gaps.
std::vector<MidiNote> AudioToMidiConverter::placeOnAttacks (const std::vector<float>& x, double sampleRate,
                                                            int frameSize, const std::vector<PitchFrame>& frames,
                                                            std::vector<MidiNote> notes)
{
    const MelodicShortLevel level (x);
    std::vector<MelodicNoteTraits> traits;

    for (const auto& note : notes)
        traits.push_back (melodicTraitsOf (note, frames, sampleRate));

    for (size_t i = 0; i < notes.size(); ++i)
    {
        auto& note = notes[i];
        auto* previous = i > 0 ? &notes[i - 1] : nullptr;
        const auto end = note.start + note.length;
        const auto attack = melodicAttackOf (level, x, note, previous, traits[i], traits[i > 0 ? i - 1 : i], frameSize,
                                             melodicHop);
        const auto onset = juce::jlimit (previous != nullptr ? previous->start + 1 : 0, end - 1, attack.position);

        if (previous != nullptr)
        {
            const auto previousEnd = previous->start + previous->length;
            const auto sounding = level.staysAbove (previousEnd, onset, melodicLevelWindow (traits[i], traits[i - 1]),
                                                    0.1 * juce::jmin (traits[i - 1].levelRms, traits[i].levelRms));
            previous->length = (! attack.afterQuietStretch || sounding ? onset : juce::jmin (previousEnd, onset))
                               - previous->start;
        }

        note.start = onset;
        note.length = end - onset;
    }

    const auto minimumLength = (int) (sampleRate * 50.0 / 1000.0);
    notes.erase (std::remove_if (notes.begin(), notes.end(),
                                 [minimumLength] (const MidiNote& note) { return note.length < minimumLength; }),
                 notes.end());
    return notes;
}

// A sustained note sung by a choir, bowed or played on a synthesiser swells and beats, and its
// pitch may read an octave off for a frame or two: a break in it that no stroke marks (nothing
// new enters the spectrum, or the level does not jump) and where the level does not drop by 12 dB
// is the same note going on. A note that joins the one before so goes on as that note when it
// has its pitch, or when it is short and an octave or two from it.
std::vector<MidiNote> AudioToMidiConverter::withoutUnstruckBreaks (std::vector<MidiNote> notes, const std::vector<float>& x,
                                                                   const std::vector<Onset>& onsets, double sampleRate)
{
    constexpr float deepestSwellDb = 12.0f;
    const auto touching = (int) (sampleRate * 0.03);
    const auto onsetReach = (int) (sampleRate * 0.06);
    const auto shortSlip = (int) (sampleRate * 0.15);
    // A note played again brings its level up within a few milliseconds, over the ring of the
    // note before and a room's tail alike; the swells and the beating of a choir or a bow take
    // longer to grow, and an onset found in them is no new stroke.
    const auto risesAt = [&] (int position)
    {
        constexpr float leastRise = 1.5f;
        const auto window = (int) (sampleRate * 0.02);
        const auto step = (int) (sampleRate * 0.005);

        for (auto point = juce::jmax (window, position - onsetReach);
             point <= juce::jmin ((int) x.size() - window, position + onsetReach); point += step)
            if (rms (x.data() + point, window) >= leastRise * rms (x.data() + point - window, window))
                return true;

        return false;
    };
    const auto struckAt = [&] (int position)
    {
        return std::any_of (onsets.begin(), onsets.end(),
                            [&] (const Onset& onset) { return std::abs (onset.position - position) <= onsetReach; })
               && risesAt (position);
    };
    const auto dipsAt = [&] (const MidiNote& before, const MidiNote& after)
    {
        const auto window = juce::jmax (1, (int) (sampleRate * 0.01));
        const auto around = juce::jmax (0, after.start - touching);
        auto quietest = 0.0f;

        for (auto start = around; start + window <= juce::jmin ((int) x.size(), after.start + touching); start += window / 2)
            quietest = start == around ? rms (x.data() + start, window) : juce::jmin (quietest, rms (x.data() + start, window));

        const auto quietestDb = juce::Decibels::gainToDecibels (quietest, -100.0f);
        return quietestDb < juce::jmin (medianLevelDbIn (x, before.start, before.length, sampleRate),
                                        medianLevelDbIn (x, after.start, after.length, sampleRate))
                                - deepestSwellDb;
    };
    const auto octavesApart = [] (int a, int b) { return a != b && std::abs (a - b) % 12 == 0 && std::abs (a - b) <= 24; };
    std::vector<MidiNote> joined;

    for (const auto& note : notes)
    {
        if (! joined.empty())
        {
            auto& previous = joined.back();
            const auto sameOrSlip = note.num == previous.num || (note.length < shortSlip && octavesApart (note.num, previous.num));

            if (sameOrSlip && note.start - (previous.start + previous.length) <= touching && ! struckAt (note.start)
                && ! dipsAt (previous, note))
            {
                previous.length = note.start + note.length - previous.start;
                continue;
            }
        }

        joined.push_back (note);
    }

    return withoutSubharmonicLeadIns (joined, dipsAt, touching, sampleRate);
}

// Where a string is plucked or bowed, the body's thump repeats after two, three or four periods of
// the note before the string's own period takes over: a short note just that far under the note
// it runs into without a dip is that note's attack.
std::vector<MidiNote> AudioToMidiConverter::withoutSubharmonicLeadIns (
    const std::vector<MidiNote>& notes, const std::function<bool (const MidiNote&, const MidiNote&)>& dipsAt, int touching,
    double sampleRate)
{
    const auto longestLeadIn = (int) (sampleRate * 0.1);
    const auto subharmonic = [] (int below, int note)
    {
        const auto distance = note - below;
        return distance == 12 || distance == 19 || distance == 24;
    };
    std::vector<MidiNote> kept;

    for (size_t i = 0; i < notes.size(); ++i)
    {
        if (i + 1 < notes.size())
        {
            const auto& leadIn = notes[i];
            const auto& next = notes[i + 1];

            if (leadIn.length < longestLeadIn && subharmonic (leadIn.num, next.num)
                && next.start - (leadIn.start + leadIn.length) <= touching && ! dipsAt (leadIn, next))
            {
                kept.push_back ({ next.num, next.vel, leadIn.start, next.start + next.length - leadIn.start });
                ++i;
                continue;
            }
        }

        kept.push_back (notes[i]);
    }

    return kept;
}
