/*
 * Works out the value one step away in plain arithmetic that keeps no state.
 */
#include "engine/TempoAndPitchSteps.h"

#include <algorithm>
#include <cmath>

double TempoAndPitchSteps::steppedTempo (double tempo, bool up)
{
    return up ? std::min (maximumTempo, tempo + 10.0) : std::max (minimumTempo, tempo - 10.0);
}

float TempoAndPitchSteps::steppedPitchScale (float pitchScale, bool up)
{
    // std::round takes halves away from zero.
    auto semitones = static_cast<int> (std::round (12.0 * std::log2 (static_cast<double> (pitchScale))));
    // A scale of 1.06 rounds to 1 semitone, so a step up gives 2, about 1.122.
    semitones = up ? std::min (pitchRange, semitones + 1) : std::max (-pitchRange, semitones - 1);
    return static_cast<float> (std::pow (2.0, semitones / 12.0));
}
