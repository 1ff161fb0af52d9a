/*
 * Fills a drift-correction record and clears it; both resets leave the sample rate alone, and the
 * one given a block size stores that too.
 */
#include "tracks/Realignment.h"

Realignment::Realignment (int preparedBlockSize, int wholeSampleRate)
    : blockSize (preparedBlockSize),
      sampleRate (wholeSampleRate)
{
}

void Realignment::resetToIdle()
{
    correction = 0;
    step = 0;
    blocksLeft = 0;
    fadeInGain = 0.0f;
    fadeOutGain = 0.0f;
    active = false;
    crossfading = false;
}

void Realignment::resetToIdle (int newBlockSize)
{
    resetToIdle();
    blockSize = newBlockSize;
}
