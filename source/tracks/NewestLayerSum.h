#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class Layer;

// The last resort of a take whose loop has no room left for a layer (its oldest layers were not
// merged in time): the pass that just ended is summed onto the layer below it, and the pass's own
// layer records the next pass. Audio thread only; allocates and frees nothing.
//
// The part of the pass written in the block that ends it is heard live in that block, so it is
// summed only once the block was heard.
class NewestLayerSum
{
public:
    // Sums the pass onto `newest` up to `segmentStart` and clears it there; the rest, up to
    // `loopLength`, waits for finish.
    void begin (Layer& newest, Layer& pass, int segmentStart, int loopLength);
    bool isPending() const { return newest != nullptr; }
    // Sums and clears the rest. Returns the layer summed onto; nullptr when nothing was pending.
    Layer* finish();

private:
    static void addAndClear (juce::AudioBuffer<float>& to, juce::AudioBuffer<float>& from, int start, int end);

    Layer* newest = nullptr;
    Layer* pass = nullptr;
    int segmentStart = 0;
    int segmentEnd = 0;
};
