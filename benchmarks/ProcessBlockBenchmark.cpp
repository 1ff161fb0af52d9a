/*
 * Times processBlock for four sessions: an empty track, eight playing tracks, the same with one
 * overdubbing, and the same with stretched playback. Two further benchmarks run only the summing
 * or only the stretching, as a yardstick for the sessions. A Session prepares the processor and
 * fills its tracks, runSession plays warm-up blocks before the timed ones, and reportBudgetShare
 * turns the time into a share of real time. Each iteration stands for one block of 512 frames,
 * which makes the shares comparable.
 */
#include "engine/PluginProcessor.h"
#include "tracks/TimeStretchRubberBand.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// The audio callback at 48 kHz, 512 frames, stereo, beside the memory-bandwidth floor of summing
// the same layers and Rubber Band's own cost for the same channels. The budget of one block is
// 512 / 48000 s = 10.67 ms.
namespace ProcessBlockBenchmark
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int loopSeconds = 4;
    constexpr int loopLength = loopSeconds * 48000;
    constexpr int tracksPlaying = 8;
    constexpr int layersPerLoop = 4;

    juce::ScopedJuceInitialiser_GUI& juce()
    {
        // Kept until the process exits, so JUCE is not shut down and started again between
        // sessions.
        static juce::ScopedJuceInitialiser_GUI initialiser;
        return initialiser;
    }

    std::shared_ptr<Layer> makeLayer (int index, juce::Random& random)
    {
        auto layer = std::make_shared<Layer> (2, loopLength);

        // Noise between -0.05 and 0.05, repeatable because the callers seed the generator with a
        // fixed number.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < loopLength; ++i)
                layer->buffer->setSample (ch, i, random.nextFloat() * 0.1f - 0.05f);

        layer->index = index;
        layer->complete = true;
        return layer;
    }

    struct Session
    {
        // A record tempo of 120 is used for unstretched playback and 132 for a stretch of 132 /
        // 120 = 1.1. With one track the tempo has no effect, since that track gets no layers.
        explicit Session (int tracks, double recordTempo)
        {
            juce();
            processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            processor.context->globalMixGain = 1.0f;
            processor.context->latencySamples = 0;

            for (int t = 1; t < tracks; ++t)
                processor.addTrack (false);

            juce::Random random (7);

            for (int t = 0; t < processor.tracks.size(); ++t)
            {
                auto& track = *processor.tracks[t];
                track.snapMode = (int) SnapMode::noSync;
                track.inputGain = 1.0f;
                track.outputGain = 0.5f;

                // A session of one track stays empty: it has its gains and snap mode but no
                // layers, and it does not play.
                if (tracks == 1)
                    continue;

                for (int l = 0; l < layersPerLoop; ++l)
                    track.layers->push_back (makeLayer (l, random));

                *track.currentLayerIndex = layersPerLoop - 1;
                *track.loopLength = loopLength;
                track.setActivePlaybackLayer (track.layers->back());
                track.recordTempo = recordTempo;
                track.isPlaying = true;
                track.playArmed = true;
            }

            // Filled once. runBlock clears the MIDI but passes this same buffer again each time,
            // without new input.
            for (int i = 0; i < 2; ++i)
                for (int s = 0; s < blockSize; ++s)
                    buffer.setSample (i, s, random.nextFloat() * 0.1f);
        }

        ~Session() { processor.releaseResources(); }

        void runBlock()
        {
            midi.clear();
            processor.processBlock (buffer, midi);
        }

        KavrelAudioProcessor processor;
        juce::AudioBuffer<float> buffer { 2, blockSize };
        juce::MidiBuffer midi;
    };

    void reportBudgetShare (benchmark::State& state)
    {
        // The count divided by 93.75 blocks per second is the audio time in seconds; kIsRate
        // divides that by the measured time and kInvert turns the fraction over. For example, 1000
        // blocks are 10.67 s of audio, and if they take 0.213 s the share is 0.02.
        state.counters["budget_share"] = benchmark::Counter ((double) state.iterations() / (sampleRate / blockSize),
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void runSession (benchmark::State& state, Session& session)
    {
        // 200 blocks, about 2.1 s of audio, pass untimed, so that the costs of starting up do not
        // enter the average.
        for (int i = 0; i < 200; ++i)
            session.runBlock();

        for (auto _ : state)
            session.runBlock();

        reportBudgetShare (state);
    }
}

using namespace ProcessBlockBenchmark;

// budget_share: seconds of processing per second of audio (0.02 = 2 % of the budget).
static void BM_a_OneEmptyTrack (benchmark::State& state)
{
    Session session (1, 120.0);
    runSession (state, session);
}
BENCHMARK (BM_a_OneEmptyTrack)->Unit (benchmark::kMicrosecond);

static void BM_b_EightTracksFourLayers (benchmark::State& state)
{
    Session session (tracksPlaying, 120.0);
    runSession (state, session);
}
BENCHMARK (BM_b_EightTracksFourLayers)->Unit (benchmark::kMicrosecond);

static void BM_c_EightTracksOneOverdubbing (benchmark::State& state)
{
    Session session (tracksPlaying, 120.0);
    // Recording is armed before runSession, so the warm-up blocks are overdubbed too. The fixed
    // 2000 iterations make every run record the same amount: 2200 blocks are 1,126,400 samples,
    // nearly six passes over the loop.
    auto& active = *session.processor.activeTrack;
    active.recordMode = (int) RecordMode::overdub;
    active.StartRecordingBefore();
    active.recordingArmed = true;
    runSession (state, session);
}
BENCHMARK (BM_c_EightTracksOneOverdubbing)->Unit (benchmark::kMicrosecond)->Iterations (2000);

static void BM_d_EightTracksStretchedAt1_1 (benchmark::State& state)
{
    Session session (tracksPlaying, 132.0);
    runSession (state, session);
}
BENCHMARK (BM_d_EightTracksStretchedAt1_1)->Unit (benchmark::kMicrosecond);

// The floor: every layer of (b) summed into a stereo mix, the read position moving like a playhead.
static void BM_floor_PlainSumOfTheSameLayers (benchmark::State& state)
{
    juce::Random random (7);
    std::vector<std::shared_ptr<Layer>> layers;

    // 8 x 4 = 32 separate stereo layers, so a block reads 32 x 2 x 512 floats, or 128 KiB, from as
    // many places as the session does.
    for (int i = 0; i < tracksPlaying * layersPerLoop; ++i)
        layers.push_back (makeLayer (i, random));

    juce::AudioBuffer<float> mix (2, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        mix.clear();

        for (auto& layer : layers)
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::add (mix.getWritePointer (ch), layer->buffer->getReadPointer (ch, position), blockSize);

        // The modulus is a block short of the loop length, so a read of 512 samples from any
        // position stays inside the layer.
        position = (position + blockSize) % (loopLength - blockSize);
        benchmark::DoNotOptimize (mix.getReadPointer (0));
    }

    reportBudgetShare (state);
}
BENCHMARK (BM_floor_PlainSumOfTheSameLayers)->Unit (benchmark::kMicrosecond);

// Rubber Band alone, for the stretch of (d): eight stereo stretchers at ratio 1.1, built as a
// track builds its own.
static void BM_rubberband_EightStereoStretchersAt1_1 (benchmark::State& state)
{
    std::vector<std::unique_ptr<TimeStretchRubberBand>> stretchers;

    for (int i = 0; i < tracksPlaying; ++i)
    {
        stretchers.push_back (std::make_unique<TimeStretchRubberBand>());
        stretchers.back()->prepare ((int) sampleRate, 2, blockSize);
        stretchers.back()->primeWithSilence();
        stretchers.back()->stretcher->setTimeRatio (1.1);
    }

    juce::Random random (7);
    const auto layer = makeLayer (0, random);
    juce::AudioBuffer<float> output (2, 4 * blockSize);
    // The input for one output block: 512 / 1.1 = 465.45, rounded up to 466. Stretched, that is
    // about 512.6 samples, so the stretchers are fed slightly more than is taken out.
    const auto count = (int) std::ceil (blockSize / 1.1);
    int position = 0;

    for (auto _ : state)
    {
        const float* input[] = { layer->buffer->getReadPointer (0, position), layer->buffer->getReadPointer (1, position) };

        for (auto& wrapper : stretchers)
        {
            auto& stretcher = *wrapper->stretcher;
            stretcher.process (input, (size_t) count, false);
            // Takes one block at most, which fits the output buffer, and leaves any surplus in the
            // stretcher for the next round. There may be nothing to fetch yet, in which case the
            // retrieve is skipped.
            const auto available = juce::jmin (stretcher.available(), blockSize);

            if (available > 0)
                stretcher.retrieve (output.getArrayOfWritePointers(), (size_t) available);
        }

        // Moves on by the input consumed, not by the block size, and wraps early enough that 466
        // samples can always be read.
        position = (position + count) % (loopLength - count);
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }

    reportBudgetShare (state);
}
BENCHMARK (BM_rubberband_EightStereoStretchersAt1_1)->Unit (benchmark::kMicrosecond);
