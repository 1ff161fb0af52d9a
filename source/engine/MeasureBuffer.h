#pragma once

#include "core/AllocatorRings.h"
#include "core/LevelMeterSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <memory>
#include <utility>

// A meter job: the audio thread copies a block into the job's own buffer and queues it; the
// allocator thread measures it into `source` and releases the job.
//
// The job carries the channel and sample counts of the block it holds: its buffer is made for
// max(in, out) channels x the announced block size, and a block may be shorter or have fewer
// channels, so the measurement covers exactly numChannels x numSamples and nothing else.
// A job with numSamples 0 (or no source) measures nothing: that is how the audio thread hands
// back a job too small for its block without freeing it (see queueMeterJob).
class MeasureBuffer
{
public:
    MeasureBuffer() = default;

    // A job with its own silent buffer of this shape (allocates: allocator thread only).
    MeasureBuffer (int bufferChannels, int bufferSamples)
        : buffer (std::make_shared<juce::AudioBuffer<float>> (std::max (0, bufferChannels),
                                                              std::max (0, bufferSamples)))
    {
        buffer->clear();
    }

    bool canHold (int channels, int samples) const
    {
        return buffer != nullptr && channels > 0 && samples > 0
               && channels <= buffer->getNumChannels() && samples <= buffer->getNumSamples();
    }

    // Audio thread: copies the first numSamples samples of every channel of the block and names
    // the source. Returns false, leaving the job empty (nothing to measure), when it does not fit.
    bool fill (KavrelMeters::LevelMeterSource& meter, const juce::AudioBuffer<float>& block, int blockSamples)
    {
        const auto channels = block.getNumChannels();
        const auto samples = std::min (blockSamples, block.getNumSamples());

        if (! canHold (channels, samples))
        {
            makeEmpty();
            return false;
        }

        for (int ch = 0; ch < channels; ++ch)
            buffer->copyFrom (ch, 0, block, ch, 0, samples);

        source = &meter;
        numChannels = channels;
        numSamples = samples;
        return true;
    }

    void makeEmpty()
    {
        source = nullptr;
        numChannels = 0;
        numSamples = 0;
    }

    // Allocator thread: measures the held block, if any.
    void measure() const
    {
        if (source != nullptr && buffer != nullptr && numSamples > 0 && numChannels > 0)
            source->measureBlock (buffer->getArrayOfReadPointers(),
                                  std::min (numChannels, buffer->getNumChannels()),
                                  std::min (numSamples, buffer->getNumSamples()));
    }

    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    KavrelMeters::LevelMeterSource* source = nullptr;
    int numChannels = 0;
    int numSamples = 0;
};

// Audio thread: hands the first blockSamples samples of the block to the allocator thread for
// measuring into meter. Returns false when no job could carry the block; the caller then
// measures the block itself. Never frees: the pending ring is checked first (this thread is its
// only producer, so it stays not full), and a job that turns out too small for the block (made
// for an earlier configuration) goes back on the pending ring empty, to be released there.
inline bool queueMeterJob (AllocatorRings& rings, KavrelMeters::LevelMeterSource& meter,
                           const juce::AudioBuffer<float>& block, int blockSamples)
{
    if (rings.pendingMeterJobs.isFull())
        return false;

    std::shared_ptr<MeasureBuffer> job;

    if (! rings.freeMeterJobs.tryPop (job))
        return false;

    const auto filled = job->fill (meter, block, blockSamples);
    rings.pendingMeterJobs.tryPush (std::move (job));
    return filled;
}
