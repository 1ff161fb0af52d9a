#pragma once

#include "core/KavrelContext.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The last guard before the speakers: a block holding a sample that is not a finite number
// (a broken plug-in, a damaged layer) leaves as silence rather than as a blast or a stuck
// converter, and the log says so the first time.
namespace NonFiniteOutputGuard
{
    // Returns true when the block was silenced. Audio thread: no allocation, no locks held long.
    bool silenceNonFiniteBlock (juce::AudioBuffer<float>& buffer, int numSamples, KavrelContext& context);
}
