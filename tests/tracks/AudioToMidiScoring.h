#pragma once

// Scores found notes against a piece's truth by one set of rules for every converter: melodic
// notes pair within 100 ms and are good with the right pitch within 50 ms; drum strokes pair
// within 50 ms.

#include "AudioToMidiMaterial.h"

#include <map>
#include <vector>

namespace AudioToMidiScoring
{
    struct FoundNote
    {
        int pitch = 0;       // MIDI note, or General MIDI drum note; -1 when the tool gives none
        double seconds = 0.0;
    };

    struct Tally
    {
        int truths = 0;
        int paired = 0;
        int rightPitch = 0;
        int good = 0;
        int extra = 0;
        std::vector<double> errorsMs; // of paired notes, found minus true

        // Drum strokes alone in their moment, by true class: how many, and how many named right.
        std::map<int, std::pair<int, int>> classes;
        // Of those, how often each true class was named as each found one.
        std::map<std::pair<int, int>, int> confusion;

        void add (const Tally& other);
        int missed() const { return truths - paired; }
        double meanError() const;
        double errorDeviation() const;
        double largestError() const;
    };

    Tally scoreMelodic (const AudioToMidiMaterial::Piece& piece, const std::vector<FoundNote>& found);
    Tally scoreDrums (const AudioToMidiMaterial::Piece& piece, const std::vector<FoundNote>& found);

    // Every note found in a piece that should give none counts as extra.
    Tally scoreHard (const std::vector<FoundNote>& found);

    // The drum classes in their rows: kick, snare, closed hat, open hat, and the toms together.
    enum class DrumRow { kick, snare, closedHat, openHat, toms };
    std::pair<int, int> classRow (const Tally& tally, DrumRow row);
}
