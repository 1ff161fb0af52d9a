#pragma once

#include "engine/PluginProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

// Runs blocks on a thread of its own, as the audio device does, as fast as they come or with
// `pause` between them. Each block's input is a quiet sine at `inputLevel` (0: silence).
class AudioThread
{
public:
    AudioThread (KavrelAudioProcessor& processorToRun, int samplesPerBlock, float inputLevel = 0.0f,
                 std::chrono::milliseconds pauseBetweenBlocks = {})
        : processor (processorToRun),
          blockSize (samplesPerBlock),
          level (inputLevel),
          pause (pauseBetweenBlocks),
          thread ([this] { run(); })
    {
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    // Returns once two more blocks have ended, so that the requests made so far were seen.
    void waitForTwoBlocks() const { waitForBlocks (2); }

    void waitForBlocks (int count) const
    {
        const auto seen = blocks.load();

        while (blocks.load() < seen + count)
            std::this_thread::yield();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;

        while (running.load())
        {
            for (int i = 0; i < blockSize; ++i, phase += 0.05)
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    buffer.setSample (channel, i, level * (float) std::sin (phase));

            midi.clear();
            processor.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (pause);
        }
    }

    KavrelAudioProcessor& processor;
    const int blockSize;
    const float level;
    const std::chrono::milliseconds pause;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};
