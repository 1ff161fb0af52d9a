/*
 * Measures lock contention between a paced audio thread and a message thread that is kept busy.
 * The benchmark builds a processor with layered loops, opens its editor and starts a second thread
 * that times each lock just before every processBlock. Meanwhile the calling thread alternates
 * timer callbacks, project saves and message dispatch for ten seconds. Only the audio thread
 * touches the list of waits until it is joined; the percentiles are taken after that. HOME points
 * to a temporary folder for as long as the processor and editor live.
 */
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "tracks/MidiTrack.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// How long the audio thread waits for the locks it takes every block (the track lists', each MIDI
// track's loop lock, each loop's layer-list lock) while the window is open on the desktop with its
// render loop drawing, and the message thread runs the window's timer and saves the project back
// to back. Before every block the audio thread takes each of those locks as the block does and
// times how long it waited. Needs a display (Xvfb).
namespace LockWaitBenchmark
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    constexpr int loopLength = 48000;
    constexpr int numTracks = 4;
    constexpr int layersPerLoop = 12;
    constexpr int measuredSeconds = 10;

    using Clock = std::chrono::steady_clock;

    std::shared_ptr<Layer> makeLayer (juce::Random& random)
    {
        auto layer = std::make_shared<Layer> (2, loopLength);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < loopLength; ++i)
                layer->buffer->setSample (ch, i, random.nextFloat() * 0.01f);

        layer->complete = true;
        layer->makeVisualizationBuffer (loopLength);
        return layer;
    }

    // Adding starts at 1 because the processor is counted on to hold one track already. The result
    // is 4 tracks of 12 one-second layers, 48 in all, with the last layer of each track (index 11)
    // as the current one.
    void addLayeredLoops (KavrelAudioProcessor& processor)
    {
        juce::Random random (7);

        for (int t = 1; t < numTracks; ++t)
            processor.addTrack (false);

        for (auto* track : processor.tracks)
        {
            for (int k = 0; k < layersPerLoop; ++k)
            {
                auto layer = makeLayer (random);
                layer->index = k;
                track->layers->push_back (std::move (layer));
            }

            *track->currentLayerIndex = layersPerLoop - 1;
            *track->loopLength = loopLength;
            track->setActivePlaybackLayer (track->layers->back());
            track->currentLoop->updateFlattenedVisualizationBuffer();
            track->isPlaying = true;
            track->playArmed = true;
        }
    }

    // Returns the wait in microseconds. The second clock reading is taken while the lock is held,
    // and the lock is released on return, so the time includes one uncontended acquisition even
    // when nobody else holds it.
    template <typename Lock>
    double waitFor (Lock& lock)
    {
        const auto start = Clock::now();
        const typename Lock::ScopedLockType hold (lock);
        return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
    }

    // The longest of this block's waits.
    double longestWaitBeforeBlock (KavrelAudioProcessor& processor)
    {
        // Each waitFor releases its lock before the next one is taken, so no two of these locks
        // are held together here and the measurement adds no lock ordering of its own.
        auto longest = std::max (waitFor (processor.tracks.getLock()), waitFor (processor.midiTracks.getLock()));

        for (auto* track : processor.tracks)
            for (int j = 0; j < track->loops.size(); ++j)
                if (auto* loop = track->loops[j])
                    longest = std::max (longest, waitFor (loop->listLock));

        for (auto* track : processor.midiTracks)
            longest = std::max (longest, waitFor (track->loopLock));

        return longest;
    }

    // Takes the values by copy because nth_element reorders them, and the caller asks for several
    // percentiles of one list. With 7500 waits, 0.999 picks index 7492, while 1.0 gives 7500,
    // which is clamped to 7499, the longest wait. An empty list gives 0.
    double percentile (std::vector<double> values, double fraction)
    {
        if (values.empty())
            return 0.0;

        const auto at = std::min (values.size() - 1, (size_t) (fraction * (double) values.size()));
        std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) at, values.end());
        return values[at];
    }
}

using namespace LockWaitBenchmark;

// wait_p999_us, wait_max_us: the 99.9th percentile and the longest of the per-block longest waits.
static void BM_AudioThreadLockWaitWithWindowTimerSaveAndRenderLoop (benchmark::State& state)
{
    // X errors are logged, not fatal, as in the tests.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto home = juce::File::createTempFile ("lockwait");
    home.createDirectory();
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    // Set before the processor is built, so that whatever looks up HOME from then on finds the
    // temporary folder. The inner block ends the lives of the editor and processor before HOME is
    // put back and the folder deleted.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        KavrelAudioProcessor processor;
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        addLayeredLoops (processor);

        std::unique_ptr<KavrelAudioProcessorEditor> editor (dynamic_cast<KavrelAudioProcessorEditor*> (processor.createEditor()));
        editor->setBounds (0, 0, 1280, 800);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Half a second of message handling lets the new window settle before anything is timed.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

        auto& manager = editor->projectManager;
        manager.projectFolder = home.getChildFile ("Projects");
        manager.projectFolder.createDirectory();
        manager.projectName = "LockWait";
        manager.needsSaveAs = false;
        // Problems are swallowed, so a failed save shows only as a lower "saves" counter.
        manager.reportProblem = [] (const juce::String&, const juce::String&) {};

        std::atomic<bool> running { true };
        std::vector<double> waits;
        // Ten seconds hold 7500 blocks of 64 samples; room for 30000 keeps push_back from
        // allocating on the audio thread.
        waits.reserve ((size_t) (measuredSeconds * sampleRate / blockSize) * 4);

        for (auto _ : state)
        {
            std::thread audio ([&] {
                juce::AudioBuffer<float> buffer (2, blockSize);
                juce::MidiBuffer midi;
                // 64 samples at 48 kHz last about 1.33 ms.
                const auto period = std::chrono::nanoseconds ((long long) (1.0e9 * blockSize / sampleRate));
                auto deadline = Clock::now();

                while (running.load())
                {
                    waits.push_back (longestWaitBeforeBlock (processor));
                    buffer.clear();
                    midi.clear();
                    processor.processBlock (buffer, midi);
                    // The deadline advances by whole periods from the start, not from the time the
                    // block ended, so a late block is followed by shorter sleeps until the thread
                    // has caught up.
                    deadline += period;
                    std::this_thread::sleep_until (deadline);
                }
            });

            const auto end = Clock::now() + std::chrono::seconds (measuredSeconds);
            int saves = 0;

            while (Clock::now() < end)
            {
                // This is the message thread, so the timer callback is called directly, on both
                // sides of the save, instead of waiting for the timer to fire.
                editor->timerCallback();
                saves += manager.writeProjectFiles() ? 1 : 0;
                editor->timerCallback();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            }

            // The flag must fall before the join, or the audio thread would never leave its loop.
            // After the join its waits can be read without a lock. The flag is not raised again,
            // so this body serves a single iteration.
            running = false;
            audio.join();
            state.SetIterationTime ((double) measuredSeconds);
            state.counters["saves"] = saves;
        }

        state.counters["blocks"] = (double) waits.size();
        state.counters["wait_p999_us"] = percentile (waits, 0.999);
        state.counters["wait_max_us"] = percentile (waits, 1.0);
        state.counters["wait_median_us"] = percentile (waits, 0.5);

        editor->removeFromDesktop();
        // The editor goes before the processor it was created from.
        editor.reset();
        processor.releaseResources();
    }

    setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}
// The manual time is the fixed ten seconds, so the result lies in the counters and not in the
// reported time.
BENCHMARK (BM_AudioThreadLockWaitWithWindowTimerSaveAndRenderLoop)->Unit (benchmark::kSecond)->Iterations (1)->UseManualTime();
