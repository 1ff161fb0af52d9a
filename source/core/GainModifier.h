#pragma once

#include "core/AllocatorRings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <utility>

// A gain job on recorded audio: queued by the audio thread, run and released by the allocator
// thread.
class GainModifier
{
public:
    enum Kind
    {
        constantOverRange = 0,
        constantOverRangeToo = 1,
        constantOverBuffer = 2,
        rampOverRange = 3,
        rampOverRangeToo = 4
    };

    // Applies the job to its buffer (allocator thread). Does nothing without a buffer, with a
    // buffer marked clear, a kind outside 0 to 4, or a range that does not lie in the buffer.
    //  0, 1: samples startSample .. startSample + numSamples - 1 of every channel x startGain;
    //  2:    every sample of every channel x startGain;
    //  3, 4: sample startSample + k x (startGain + k (endGain - startGain) / numSamples), so the
    //        last sample stops one step short of endGain.
    void apply() const;

    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    int startSample = 0;
    int numSamples = 0;
    float startGain = 1.0f;
    float endGain = 1.0f;
    int kind = constantOverRange;
};

// Audio thread: fills a free gain job and queues it. Returns false, changing nothing, when no
// free job is left or the pending ring is full. Copies the buffer pointer (a reference count,
// no allocation) and never frees anything.
inline bool queueGainJob (AllocatorRings& rings, const std::shared_ptr<juce::AudioBuffer<float>>& buffer,
                          int startSample, int numSamples, float startGain, float endGain, int kind)
{
    if (rings.pendingGainJobs.isFull())
        return false;

    std::shared_ptr<GainModifier> job;

    if (! rings.freeGainJobs.tryPop (job))
        return false;

    job->buffer = buffer;
    job->startSample = startSample;
    job->numSamples = numSamples;
    job->startGain = startGain;
    job->endGain = endGain;
    job->kind = kind;
    rings.pendingGainJobs.tryPush (std::move (job));
    rings.gainJobsQueued.fetch_add (1);
    return true;
}
