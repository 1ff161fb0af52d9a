/*
 * Judges found notes against the known truth of a piece. The melodic and drum scorers first pair
 * truths with found notes, then take counts and timing errors from the pairs; found notes left
 * over become extra. Tallies of single pieces are pooled with add, and the statistics work on the
 * pooled errors. Nothing is kept between calls.
 */
#include "AudioToMidiScoring.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace AudioToMidiScoring
{
    void Tally::add (const Tally& other)
    {
        truths += other.truths;
        paired += other.paired;
        rightPitch += other.rightPitch;
        good += other.good;
        extra += other.extra;
        // The errors themselves are pooled, not their means, so that each paired note weighs the
        // same however long its piece is.
        errorsMs.insert (errorsMs.end(), other.errorsMs.begin(), other.errorsMs.end());

        // A class this tally has not met starts at 0 through operator[], so tallies with different
        // drums can be added.
        for (const auto& [note, counts] : other.classes)
        {
            classes[note].first += counts.first;
            classes[note].second += counts.second;
        }

        for (const auto& [names, count] : other.confusion)
            confusion[names] += count;
    }

    // Signed, so early and late notes cancel: errors of -20 and 20 ms give 0.
    double Tally::meanError() const
    {
        return errorsMs.empty() ? 0.0 : std::accumulate (errorsMs.begin(), errorsMs.end(), 0.0) / (double) errorsMs.size();
    }

    // Sample deviation with divisor n - 1: for errors of -10, 0 and 10 ms the squares sum to 200,
    // giving sqrt (200 / 2) = 10. Fewer than two errors leave no usable divisor, hence the early
    // 0.
    double Tally::errorDeviation() const
    {
        if (errorsMs.size() < 2)
            return 0.0;

        const auto mean = meanError();
        auto sum = 0.0;

        for (const auto e : errorsMs)
            sum += (e - mean) * (e - mean);

        return std::sqrt (sum / (double) (errorsMs.size() - 1));
    }

    double Tally::largestError() const
    {
        auto largest = 0.0;

        for (const auto e : errorsMs)
            largest = std::max (largest, std::abs (e));

        return largest;
    }

    namespace
    {
        // Pairs each truth, in time order, with the nearest found note within the window that no
        // earlier truth took.
        template <typename Truth>
        std::vector<std::optional<size_t>> pair (const std::vector<Truth>& truths, const std::vector<FoundNote>& found,
                                                 double sampleRate, double windowMs)
        {
            std::vector<std::optional<size_t>> partners (truths.size());
            std::vector<bool> taken (found.size(), false);

            // A choice is never revised. With truths at 0 and 80 ms and a single note found at 60
            // ms, a 100 ms window gives that note to the first truth, though the second is nearer,
            // and the second counts as missed.
            for (size_t t = 0; t < truths.size(); ++t)
            {
                const auto trueSeconds = truths[t].start / sampleRate;

                for (size_t i = 0; i < found.size(); ++i)
                {
                    const auto distance = std::abs (found[i].seconds - trueSeconds);

                    // The window's edge counts as inside, and of two equally near notes the one
                    // that comes first in found wins.
                    if (! taken[i] && distance * 1000.0 <= windowMs
                        && (! partners[t].has_value() || distance < std::abs (found[*partners[t]].seconds - trueSeconds)))
                        partners[t] = i;
                }

                if (partners[t].has_value())
                    taken[*partners[t]] = true;
            }

            return partners;
        }
    }

    Tally scoreMelodic (const AudioToMidiMaterial::Piece& piece, const std::vector<FoundNote>& found)
    {
        Tally tally;
        tally.truths = (int) piece.notes.size();
        const auto partners = pair (piece.notes, found, piece.sampleRate, 100.0);

        for (size_t t = 0; t < partners.size(); ++t)
        {
            if (! partners[t].has_value())
                continue;

            const auto& note = found[*partners[t]];
            const auto errorMs = (note.seconds - piece.notes[t].start / piece.sampleRate) * 1000.0;
            const auto right = note.pitch == piece.notes[t].pitch;
            ++tally.paired;
            tally.errorsMs.push_back (errorMs);
            tally.rightPitch += right ? 1 : 0;
            // A note with the right pitch but 70 ms late raises paired and rightPitch but not
            // good, and is not extra either.
            tally.good += right && std::abs (errorMs) <= 50.0 ? 1 : 0;
        }

        // Cannot fall below 0, as pair gives no found note to two truths.
        tally.extra = (int) found.size() - tally.paired;
        return tally;
    }

    // rightPitch and good stay 0 here: naming is judged per class, and only for single strokes, as
    // a combined one carries just its loudest instrument's note.
    Tally scoreDrums (const AudioToMidiMaterial::Piece& piece, const std::vector<FoundNote>& found)
    {
        Tally tally;
        tally.truths = (int) piece.strokes.size();
        const auto partners = pair (piece.strokes, found, piece.sampleRate, 50.0);

        for (size_t t = 0; t < partners.size(); ++t)
        {
            const auto& stroke = piece.strokes[t];

            // Counted before the partner check, so that a missed stroke still enters its class's
            // total.
            if (stroke.single)
                ++tally.classes[stroke.note].first;

            if (! partners[t].has_value())
                continue;

            const auto& note = found[*partners[t]];
            ++tally.paired;
            tally.errorsMs.push_back ((note.seconds - stroke.start / piece.sampleRate) * 1000.0);

            if (stroke.single)
                ++tally.confusion[{ stroke.note, note.pitch }];

            if (stroke.single && note.pitch == stroke.note)
                ++tally.classes[stroke.note].second;
        }

        tally.extra = (int) found.size() - tally.paired;
        return tally;
    }

    Tally scoreHard (const std::vector<FoundNote>& found)
    {
        Tally tally;
        tally.extra = (int) found.size();
        return tally;
    }

    std::pair<int, int> classRow (const Tally& tally, DrumRow row)
    {
        const auto notes = [row]() -> std::vector<int>
        {
            switch (row)
            {
                case DrumRow::kick: return { 36 };
                case DrumRow::snare: return { 38 };
                case DrumRow::closedHat: return { 42 };
                case DrumRow::openHat: return { 46 };
                case DrumRow::toms: break;
            }

            return { 45, 47, 48 };
        }();

        std::pair<int, int> sum;

        // find works on the const map and adds no entry; a class without strokes leaves the sum as
        // it is.
        for (const auto note : notes)
            if (const auto it = tally.classes.find (note); it != tally.classes.end())
            {
                sum.first += it->second.first;
                sum.second += it->second.second;
            }

        return sum;
    }
}
