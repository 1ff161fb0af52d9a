#pragma once

// The tempo and pitch steps of the window's buttons, its commands and mapped MIDI actions:
// tempo in steps of 10 bpm, pitch in semitones. Only the bound in the direction of the step is
// applied, so a tempo already beyond the other bound is not pulled back.
struct TempoAndPitchSteps
{
    static constexpr double minimumTempo = 30.0;
    static constexpr double maximumTempo = 200.0;
    static constexpr int pitchRange = 6;

    static double steppedTempo (double tempo, bool up);
    static float steppedPitchScale (float pitchScale, bool up);
};
