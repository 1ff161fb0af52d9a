#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <rubberband/RubberBandStretcher.h>

#include <cstdint>
#include <memory>

// Builds a track's real-time stretcher and pitch shifter and primes it with silence; the
// track and the audio callback then drive `stretcher` directly. Preparing and priming
// allocate, so they run off the audio thread.
class TimeStretchRubberBand
{
public:
    // A stretching track feeds up to eight blocks to one process call, enough for a loop played
    // at eight times its recorded tempo; announcing that many up front keeps process() from
    // reallocating on the audio thread.
    static constexpr int maxBlocksPerProcess = 8;

    // Silence fed after the start pad while priming: by then the stretcher has put out audio,
    // so its engine has made what it makes on first use (its resampler's tables).
    static constexpr int warmUpSamples = 4096;

    void prepare (int newSampleRate, int channels, int blockSize)
    {
        sampleRate = newSampleRate;
        numChannels = channels;
        processBlockSize = juce::jmax (1, blockSize);
        startDelay = 0;
        stretcher.reset();

        if (newSampleRate <= 0 || channels <= 0)
            return;

        using Stretcher = RubberBand::RubberBandStretcher;
        const auto options = Stretcher::OptionProcessRealTime | Stretcher::OptionThreadingNever
                             | Stretcher::OptionWindowShort | Stretcher::OptionFormantPreserved
                             | Stretcher::OptionPitchHighConsistency | Stretcher::OptionChannelsTogether
                             | Stretcher::OptionEngineFiner;

        stretcher = std::make_unique<Stretcher> ((size_t) newSampleRate, (size_t) channels, options, 1.0, 1.0);
        stretcher->setTimeRatio (1.0);
        stretcher->setPitchScale (1.0);
        stretcher->setMaxProcessSize ((size_t) juce::jmax (0, blockSize) * maxBlocksPerProcess);
    }

    // Feeds the stretcher its preferred start pad of silence, then more silence whose output it
    // takes back, until its engine has made what it makes on first use (its resampler's
    // tables): the first blocks it stretches in the audio callback, at any tempo, then allocate
    // nothing. Its output starts with `startDelay` samples that the owner discards: its own
    // start delay and the silence still on its way out.
    void primeWithSilence()
    {
        startDelay = 0;

        if (stretcher == nullptr)
            return;

        const auto retrieved = feedSilence ((int) stretcher->getPreferredStartPad()) + feedSilence (warmUpSamples);
        const auto owed = (std::int64_t) stretcher->getStartDelay() + warmUpSamples - retrieved;
        startDelay = (std::uint64_t) juce::jmax ((std::int64_t) 0, owed);
    }

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    int sampleRate = 44100;
    int numChannels = 2;
    int processBlockSize = 512;
    // Samples of output, from the priming, before the first sample fed after it.
    std::uint64_t startDelay = 0;

private:
    // Feeds `count` samples of silence block by block, takes back all the output, and answers
    // how many samples that was.
    std::int64_t feedSilence (int count)
    {
        juce::AudioBuffer<float> silence (numChannels, processBlockSize);
        std::int64_t retrieved = 0;

        for (int fed = 0; fed < count; fed += processBlockSize)
        {
            silence.clear();
            stretcher->process (silence.getArrayOfReadPointers(), (size_t) juce::jmin (processBlockSize, count - fed), false);

            for (auto available = stretcher->available(); available > 0; available = stretcher->available())
            {
                const auto taken = juce::jmin (available, processBlockSize);
                stretcher->retrieve (silence.getArrayOfWritePointers(), (size_t) taken);
                retrieved += taken;
            }
        }

        return retrieved;
    }

};
