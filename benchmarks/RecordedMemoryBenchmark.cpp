#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <thread>

// What the engine keeps in memory for what was recorded: N tracks of L layers of 2 s stereo at
// 48 kHz / 512, recorded through processBlock as a performer does (a first take with "No Sync",
// then overdub passes from the loop's start), with the allocator thread running. Reported: the
// process's resident memory afterwards, the audio recorded, and the target of 200 MiB plus 1.5
// times the audio recorded.
//
// Blocks are paced at recordedMemoryPace times real time (1.33 ms a block instead of 10.7 ms):
// between two loop passes the allocator thread still gets about 250 ms, against the few
// milliseconds its work for one pass takes (a spare layer of 8 s, the cut of the finished layer
// to its loop), so it keeps up as it does in real time, while 64 x 4 takes take a minute.
namespace RecordedMemoryBenchmark
{
    constexpr double recordedMemoryRate = 48000.0;
    constexpr int recordedMemoryBlock = 512;
    constexpr int recordedMemoryPace = 8;
    constexpr int blocksPerLoop = (int) (2.0 * recordedMemoryRate / recordedMemoryBlock) + 1;

    double residentMiB()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    class Performer
    {
    public:
        Performer()
        {
            processor.setPlayConfigDetails (2, 2, recordedMemoryRate, recordedMemoryBlock);
            processor.prepareToPlay (recordedMemoryRate, recordedMemoryBlock);
            buffer.setSize (2, recordedMemoryBlock);
        }

        ~Performer() { processor.releaseResources(); }

        void runBlocks (int blocks)
        {
            const auto period = std::chrono::nanoseconds ((long long) (1.0e9 * recordedMemoryBlock / recordedMemoryRate / recordedMemoryPace));

            for (int b = 0; b < blocks; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < recordedMemoryBlock; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);

                midi.clear();
                processor.processBlock (buffer, midi);
                deadline += period;
                std::this_thread::sleep_until (deadline);
            }
        }

        template <typename Condition>
        void runBlocksUntil (Condition&& condition)
        {
            for (int guard = 0; guard < 4 * blocksPerLoop && ! condition(); ++guard)
                runBlocks (1);
        }

        void setChoice (const juce::String& id, int value)
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
        }

        void setRecord (bool on) { processor.parameters.getParameter ("record")->setValueNotifyingHost (on ? 1.0f : 0.0f); }

        // A first take of one loop, then overdub passes until the loop holds `layers` layers.
        void recordTrack (int layers)
        {
            auto& track = *processor.activeTrack;
            setChoice ("snap", (int) SnapMode::noSync);
            setRecord (true);
            runBlocksUntil ([&] { return track.isRecording.load(); });
            runBlocks (blocksPerLoop - 1);
            setRecord (false);
            runBlocksUntil ([&] { return ! track.isRecording.load() && ! track.recordStopPending.load(); });

            if (layers < 2)
                return;

            setChoice ("snap", (int) SnapMode::loop);
            setRecord (true);
            runBlocksUntil ([&] { return track.isRecording.load(); });
            runBlocksUntil ([&] { return (int) track.layers->size() >= layers; });
            setRecord (false);
            runBlocksUntil ([&] { return ! track.isRecording.load() && ! track.recordStopPending.load(); });
        }

        void recordTracks (int tracks, int layers)
        {
            deadline = std::chrono::steady_clock::now();

            for (int t = 0; t < tracks; ++t)
            {
                if (t > 0)
                {
                    processor.addTrack (false);
                    processor.changeTrack (t);
                    runBlocks (2);
                }

                recordTrack (layers);
            }

            // The last take's layers are cut in the blocks that follow, as the performer goes on.
            runBlocks (blocksPerLoop);
        }

        double recordedMiB() const
        {
            double samples = 0.0;

            for (auto* track : processor.tracks)
                samples += (double) *track->loopLength * (double) track->layers->size() * 2.0;

            return samples * sizeof (float) / (1024.0 * 1024.0);
        }

        int layerCount() const
        {
            int count = 0;

            for (auto* track : processor.tracks)
                count += (int) track->layers->size();

            return count;
        }

        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        KavrelAudioProcessor processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        juce::Random random { 5 };
        std::chrono::steady_clock::time_point deadline;
    };
}

using namespace RecordedMemoryBenchmark;

static void BM_ResidentMemoryAfterRecording (benchmark::State& state)
{
    const auto tracks = (int) state.range (0);
    const auto layers = (int) state.range (1);

    for (auto _ : state)
    {
        Performer performer;
        const auto before = residentMiB();
        performer.recordTracks (tracks, layers);
        const auto resident = residentMiB();
        const auto recorded = performer.recordedMiB();

        state.counters["resident_MiB"] = resident;
        state.counters["resident_before_MiB"] = before;
        state.counters["recorded_audio_MiB"] = recorded;
        state.counters["target_MiB"] = 200.0 + 1.5 * recorded;
        state.counters["layers"] = performer.layerCount();
    }
}

BENCHMARK (BM_ResidentMemoryAfterRecording)
    ->Args ({ 64, 4 })
    ->Args ({ 64, 1 })
    ->Unit (benchmark::kSecond)
    ->Iterations (1)
    ->UseRealTime();
