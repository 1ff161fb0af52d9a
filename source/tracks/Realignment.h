#pragma once

#include <atomic>

// A track's drift-correction record: one jump of the playhead back onto the beat grid,
// crossfaded over one block.
class Realignment
{
public:
    Realignment (int preparedBlockSize, int wholeSampleRate);

    // No correction under way and no crossfade; counters and gains 0.
    void resetToIdle();
    // The same, for a new block size.
    void resetToIdle (int newBlockSize);

    int blockSize;
    int sampleRate;
    // Samples, signed.
    int correction = 0;
    int step = 0;
    int blocksLeft = 0;
    float fadeInGain = 0.0f;
    float fadeOutGain = 0.0f;
    // A correction is armed or under way.
    std::atomic<bool> active { false };
    // The next rendered block performs the jump.
    std::atomic<bool> crossfading { false };
};
