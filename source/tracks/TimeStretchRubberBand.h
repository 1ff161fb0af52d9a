#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <rubberband/RubberBandStretcher.h>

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

    void prepare (int newSampleRate, int channels, int blockSize)
    {
        sampleRate = newSampleRate;
        numChannels = channels;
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

    // Feeds the stretcher its preferred start pad of silence, so that its output starts with
    // the start delay the owner then discards.
    void primeWithSilence()
    {
        if (stretcher == nullptr)
            return;

        const auto pad = (int) stretcher->getPreferredStartPad();

        if (pad == 0)
            return;

        juce::AudioBuffer<float> silence (numChannels, pad);
        silence.clear();
        stretcher->process (silence.getArrayOfReadPointers(), (size_t) pad, false);
    }

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    int sampleRate = 44100;
    int numChannels = 2;
};
