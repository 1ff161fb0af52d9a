// Scores the audio-to-MIDI conversion and aubio's command-line tools by the same rules on the
// synthesised material sets of the given seeds, and prints the figures side by side;
// scripts/measure-audio-to-midi.sh builds and runs it.
// Usage: KavrelAudioToMidiMeasure [--no-aubio] [--only TEXT] [--notes] SEED...
#include "tracks/AudioToMidiConverter.h"

#include "AudioFileTools.h"
#include "AudioToMidiMaterial.h"
#include "AudioToMidiScoring.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <memory>
#include <optional>

namespace AudioToMidiMeasure
{
    using AudioToMidiMaterial::Kind;
    using AudioToMidiMaterial::Piece;
    using AudioToMidiScoring::FoundNote;
    using AudioToMidiScoring::Tally;

    // parse fills this from the command line, and run only reads it.
    struct Options
    {
        bool aubio = true;
        bool printNotes = false;
        // An empty text lets every piece through; otherwise run keeps the pieces whose name
        // contains it, upper and lower case told apart.
        juce::String only;
        // Holds at least one seed once parse has returned; run makes and scores a whole set of
        // pieces for each.
        std::vector<unsigned int> seeds;
    };

    // The sums over all scored pieces for one converter; run keeps one for Kavrel and one for
    // aubio. Only Kavrel's mode fields are ever filled, which is why the table has "n/a" in
    // aubio's column there.
    struct Totals
    {
        // Chord pieces have no tally of their own: they count towards the mode decision only.
        Tally melodic, drums, hard;
        int modeRight = 0;
        int modeFiles = 0;
        juce::StringArray wrongModes;
    };

    // Brings the output of aubio's tools into the form the scoring takes: a note number and a
    // start in seconds, the same as run builds from the converter's result.
    std::vector<FoundNote> aubioNotes (const Piece& piece, const juce::File& file)
    {
        std::vector<FoundNote> found;

        if (piece.kind == Kind::percussive)
        {
            // The onset tool gives times without saying which drum was hit, so -1 stands in for
            // the note and aubio gets no figures in the drum class rows.
            for (const auto& row : AudioFileTools::numbersFrom ("aubioonset", file))
                found.push_back ({ -1, row[0] });
        }
        else
        {
            // Rows that don't have exactly three numbers are skipped. The first number is rounded
            // to a whole note number, so 59.6 counts as 60; the second is the start, and the third
            // is not used.
            for (const auto& row : AudioFileTools::numbersFrom ("aubionotes", file))
                if (row.size() == 3)
                    found.push_back ({ (int) std::lround (row[0]), row[1] });
        }

        return found;
    }

    // Both converters' notes go through this one function, so they are measured by the same rules.
    // The kind of the piece picks the rule, never what the converter took the piece for.
    Tally score (const Piece& piece, const std::vector<FoundNote>& found)
    {
        switch (piece.kind)
        {
            case Kind::melodic: return AudioToMidiScoring::scoreMelodic (piece, found);
            case Kind::percussive: return AudioToMidiScoring::scoreDrums (piece, found);
            // A hard case has no true notes to pair with, so the piece itself isn't passed on.
            case Kind::hard: return AudioToMidiScoring::scoreHard (found);
            case Kind::chords: break;
        }

        // Reached by chords, which are not scored note by note; addTo ignores this empty tally.
        return {};
    }

    // A kind without a branch here, chords, leaves the totals as they are.
    void addTo (Totals& totals, const Piece& piece, const Tally& tally)
    {
        if (piece.kind == Kind::melodic)
            totals.melodic.add (tally);
        else if (piece.kind == Kind::percussive)
            totals.drums.add (tally);
        else if (piece.kind == Kind::hard)
            totals.hard.add (tally);
    }

    // The 100.0 keeps the division out of integers: 3 of 8 gives "37.5 %". A whole of 0, as when a
    // filter leaves no drum pieces, is divided by 1 instead. Extra notes are also given relative
    // to the true ones, so a result may exceed 100 %.
    juce::String percent (int part, int whole) { return juce::String (100.0 * part / juce::jmax (1, whole), 1) + " %"; }

    // The figures shown depend on the kind, as each scoring rule fills different parts of the
    // tally. Chords share the last branch with the hard cases.
    juce::String fileLine (const Piece& piece, const Tally& t)
    {
        juce::String line;

        if (piece.kind == Kind::melodic)
            line << t.paired << "/" << t.truths << " paired, " << t.rightPitch << " pitch, " << t.good << " good, "
                 << t.extra << " extra, err " << juce::String (t.meanError(), 1) << " sd " << juce::String (t.errorDeviation(), 1);
        else if (piece.kind == Kind::percussive)
        {
            int single = 0, right = 0;

            // Each entry holds the strokes of a class and how many of them were named right.
            // Entries of 4 and 3, then 2 and 2, print as "class 5/6".
            for (const auto& [note, counts] : t.classes)
            {
                single += counts.first;
                right += counts.second;
            }

            line << t.paired << "/" << t.truths << " found, " << t.extra << " extra, class " << right << "/" << single
                 << ", err " << juce::String (t.meanError(), 1) << " sd " << juce::String (t.errorDeviation(), 1);
        }
        else
            line << t.extra << " notes";

        return line;
    }

    // Padding only ever adds spaces: a longer text, such as a long confusion list, is printed
    // whole and pushes the columns after it to the right.
    void printRow (const juce::String& what, const juce::String& kavrel, const juce::String& aubio)
    {
        std::cout << "| " << what.paddedRight (' ', 46) << " | " << kavrel.paddedRight (' ', 22) << " | "
                  << aubio.paddedRight (' ', 22) << " |\n";
    }

    juce::String errorText (const Tally& t)
    {
        return juce::String (t.meanError(), 1) + " / " + juce::String (t.errorDeviation(), 1) + " / "
               + juce::String (t.largestError(), 0) + " ms";
    }

    // The counts in the row labels come from Kavrel's tallies, while each percentage divides by
    // the true notes of its own column's tally.
    void printTable (const Totals& k, const Totals& a, bool withAubio)
    {
        // The text for aubio is built before this is called, even without aubio; the totals are
        // then still empty, and percent copes with a whole of 0.
        const auto other = [withAubio] (const juce::String& text) { return withAubio ? text : juce::String ("-"); };
        printRow ("measure", "Kavrel", "aubio");
        printRow ("---", "---", "---");
        printRow ("melodic notes with the right pitch", percent (k.melodic.rightPitch, k.melodic.truths),
                  other (percent (a.melodic.rightPitch, a.melodic.truths)));
        printRow ("melodic \"good\"", percent (k.melodic.good, k.melodic.truths), other (percent (a.melodic.good, a.melodic.truths)));
        printRow ("melodic onset error, mean / sd / max", errorText (k.melodic), other (errorText (a.melodic)));
        printRow ("melodic missed / extra (of " + juce::String (k.melodic.truths) + ")",
                  juce::String (k.melodic.missed()) + " / " + juce::String (k.melodic.extra) + " (" + percent (k.melodic.extra, k.melodic.truths) + ")",
                  other (juce::String (a.melodic.missed()) + " / " + juce::String (a.melodic.extra) + " (" + percent (a.melodic.extra, a.melodic.truths) + ")"));
        printRow ("drum strokes found (of " + juce::String (k.drums.truths) + ")",
                  juce::String (k.drums.paired) + " (" + percent (k.drums.paired, k.drums.truths) + ")",
                  other (juce::String (a.drums.paired) + " (" + percent (a.drums.paired, a.drums.truths) + ")"));
        printRow ("drum missed / extra", juce::String (k.drums.missed()) + " / " + juce::String (k.drums.extra) + " (" + percent (k.drums.extra, k.drums.truths) + ")",
                  other (juce::String (a.drums.missed()) + " / " + juce::String (a.drums.extra) + " (" + percent (a.drums.extra, a.drums.truths) + ")"));
        printRow ("drum onset error, mean / sd / max", errorText (k.drums), other (errorText (a.drums)));
        printRow ("mode decision right", juce::String (k.modeRight) + " of " + juce::String (k.modeFiles), "n/a");

        using AudioToMidiScoring::DrumRow;
        const std::pair<const char*, DrumRow> rows[] = { { "kick", DrumRow::kick }, { "snare", DrumRow::snare },
                                                         { "closed hat", DrumRow::closedHat }, { "open hat", DrumRow::openHat },
                                                         { "toms", DrumRow::toms } };

        for (const auto& [name, row] : rows)
        {
            const auto [strokes, right] = AudioToMidiScoring::classRow (k.drums, row);
            printRow (juce::String ("drum class right, single ") + name,
                      percent (right, strokes) + " (" + juce::String (right) + " of " + juce::String (strokes) + ")", "n/a");
        }

        juce::String confusion;

        // The pairs are the true class and the found one; equal names are right answers, already
        // counted in the class rows above.
        for (const auto& [names, count] : k.drums.confusion)
            if (names.first != names.second)
                confusion << names.first << " as " << names.second << ": " << count << "  ";

        if (confusion.isNotEmpty())
            printRow ("drum classes named wrong (true as found)", confusion, "n/a");

        // Nothing should be found in these pieces, so each note counts as extra and a lower number
        // is better.
        printRow ("notes from hard cases (click, noise, sweep)", juce::String (k.hard.extra), other (juce::String (a.hard.extra)));

        if (! k.wrongModes.isEmpty())
            std::cout << "\nwrong mode: " << k.wrongModes.joinIntoString (", ") << "\n";
    }

    // Options and seeds may come in any order, since an argument that matches no option is read as
    // a seed.
    Options parse (int argc, char** argv)
    {
        Options options;

        for (int i = 1; i < argc; ++i)
        {
            const juce::String argument (argv[i]);

            // Stepping i here consumes the text after the option, so it isn't read again as a
            // seed.
            if (argument == "--no-aubio")
                options.aubio = false;
            else if (argument == "--notes")
                options.printNotes = true;
            else if (argument == "--only" && i + 1 < argc)
                options.only = argv[++i];
            else
                options.seeds.push_back ((unsigned int) argument.getLargeIntValue());
        }

        if (options.seeds.empty())
            options.seeds.push_back (1);

        return options;
    }

    // Converts and scores each piece as it goes, printing its line at once, and prints the table
    // only after the last one. The return value is 0 whatever the scores are; the result is in the
    // printed text alone.
    int run (const Options& options)
    {
        // A name not yet in use keeps this run's files, and the recursive delete at the end, away
        // from a folder that already exists.
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavrel-a2m", {}, false);
        folder.createDirectory();
        Totals kavrel, aubio;

        for (const auto seed : options.seeds)
            for (const auto& piece : AudioToMidiMaterial::makeSet (seed))
            {
                if (options.only.isNotEmpty() && ! piece.name.contains (options.only))
                    continue;

                juce::AudioBuffer<float> buffer (1, (int) piece.samples.size());
                buffer.copyFrom (0, 0, piece.samples.data(), (int) piece.samples.size());
                const auto result = AudioToMidiConverter::convert (buffer, piece.sampleRate);
                std::vector<FoundNote> found;

                // The converter gives starts in samples, the scoring wants seconds: 22050 at 44100
                // Hz becomes 0.5.
                for (const auto& note : result.notes)
                    found.push_back ({ note.num, note.start / piece.sampleRate });

                const auto tally = score (piece, found);
                addTo (kavrel, piece, tally);

                // Hard cases have no right mode. Chords do, and are expected to be taken as
                // melodic.
                if (piece.kind != Kind::hard)
                {
                    const auto wanted = piece.kind == Kind::percussive ? AudioToMidiConverter::percussive : AudioToMidiConverter::melodic;
                    ++kavrel.modeFiles;

                    if (result.mode == wanted)
                        ++kavrel.modeRight;
                    else
                        kavrel.wrongModes.add (piece.name);
                }

                std::cout << piece.name.paddedRight (' ', 44) << (result.mode == 1 ? " mel " : result.mode == 2 ? " per " : " --- ")
                          << fileLine (piece, tally);

                if (options.aubio)
                {
                    // aubio's tools read files, so the same samples are written out for them.
                    // Deleting the file after scoring keeps the folder from growing with the
                    // number of pieces.
                    const auto file = folder.getNonexistentChildFile ("piece", ".wav", false);
                    AudioFileTools::writeMonoWav (file, piece.samples, piece.sampleRate, 32);
                    const auto aubioTally = score (piece, aubioNotes (piece, file));
                    addTo (aubio, piece, aubioTally);
                    file.deleteFile();
                    // Continues the piece's line, which is why the line break comes only after
                    // this block.
                    std::cout << "   | aubio " << fileLine (piece, aubioTally);
                }

                std::cout << "\n";

                if (options.printNotes)
                {
                    for (const auto& t : piece.notes)
                        std::cout << "    true " << t.pitch << " at " << juce::String (t.start / piece.sampleRate, 3) << "\n";

                    // The star marks strokes flagged as single.
                    for (const auto& t : piece.strokes)
                        std::cout << "    true " << t.note << (t.single ? "*" : " ") << " at " << juce::String (t.start / piece.sampleRate, 3) << "\n";

                    for (const auto& n : result.notes)
                        std::cout << "    found " << n.num << " at " << juce::String (n.start / piece.sampleRate, 3) << " len "
                                  << juce::String (n.length / piece.sampleRate, 3) << " vel " << juce::String (n.vel, 2) << "\n";
                }
            }

        folder.deleteRecursively();
        std::cout << "\n";
        printTable (kavrel, aubio, options.aubio);
        return 0;
    }
}

int main (int argc, char** argv)
{
    return AudioToMidiMeasure::run (AudioToMidiMeasure::parse (argc, argv));
}
