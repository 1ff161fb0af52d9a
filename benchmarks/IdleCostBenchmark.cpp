#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

// What the engine's own threads cost while it only plays: 16 tracks of one 2 s stereo layer at
// 48 kHz / 512, blocks paced in real time for 20 s on this thread (the audio thread). Reported:
// the CPU time of every other thread of the process, as a share of one core.
namespace IdleCostBenchmark
{
    constexpr double idleSampleRate = 48000.0;
    constexpr int idleBlockSize = 512;
    constexpr int idleLoopLength = 2 * 48000;
    constexpr int idleTracks = 16;
    constexpr int idleSeconds = 20;

    double cpuSeconds (clockid_t clock)
    {
        timespec time {};
        clock_gettime (clock, &time);
        return (double) time.tv_sec + (double) time.tv_nsec * 1.0e-9;
    }

    std::shared_ptr<Layer> makeIdleLayer (juce::Random& random)
    {
        auto layer = std::make_shared<Layer> (2, idleLoopLength);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < idleLoopLength; ++i)
                layer->buffer->setSample (ch, i, random.nextFloat() * 0.1f - 0.05f);

        layer->complete = true;
        return layer;
    }

    void addPlayingLoops (KavrelAudioProcessor& processor)
    {
        juce::Random random (11);

        for (int t = 1; t < idleTracks; ++t)
            processor.addTrack (false);

        for (int t = 0; t < processor.tracks.size(); ++t)
        {
            auto& track = *processor.tracks[t];
            track.snapMode = (int) SnapMode::noSync;
            track.layers->push_back (makeIdleLayer (random));
            *track.currentLayerIndex = 0;
            *track.loopLength = idleLoopLength;
            track.setActivePlaybackLayer (track.layers->back());
            track.isPlaying = true;
            track.playArmed = true;
        }
    }
}

using namespace IdleCostBenchmark;

// other_threads_core_share: CPU seconds of all threads but the audio thread per wall second.
static void BM_IdleCostOfWorkerThreadsWhilePlaying (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    KavrelAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, idleSampleRate, idleBlockSize);
    processor.prepareToPlay (idleSampleRate, idleBlockSize);
    addPlayingLoops (processor);

    juce::AudioBuffer<float> buffer (2, idleBlockSize);
    juce::MidiBuffer midi;
    const auto blockPeriod = std::chrono::nanoseconds ((long long) (1.0e9 * idleBlockSize / idleSampleRate));
    const auto blocks = (int) (idleSeconds * idleSampleRate / idleBlockSize);

    // Lets the spare layers and pooled jobs be made before measuring.
    std::this_thread::sleep_for (std::chrono::seconds (1));

    for (auto _ : state)
    {
        const auto processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        const auto audioStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        const auto wallStart = std::chrono::steady_clock::now();
        auto deadline = wallStart;

        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);
            deadline += blockPeriod;
            std::this_thread::sleep_until (deadline);
        }

        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        const auto audio = cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - audioStart;
        const auto others = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart - audio;
        state.counters["other_threads_core_share"] = others / wall;
        state.counters["audio_thread_core_share"] = audio / wall;
    }

    processor.releaseResources();
}
BENCHMARK (BM_IdleCostOfWorkerThreadsWhilePlaying)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
