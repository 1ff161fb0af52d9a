// Meant for the ThreadSanitizer build. The message thread asks for undo, redo, clear and loop
// changes (new, next, previous and removed loops) as fast as it can and paints the window after each, while the audio thread records
// takes, overdubs and plays the same track: the two threads meet on the loops' layer lists,
// their playback layers, the playhead and the group members the window shows.

#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "helpers/PollUntil.h"
#include "helpers/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace LoopEditingRaceTest
{
    constexpr double raceRate = 8000.0;
    constexpr int raceBlock = 64;
    // Far beyond what a busy machine under the sanitizer needs; a hang fails instead of blocking.
    constexpr int patienceMs = 240000;

    class LoopEditingRace : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            processor.setPlayConfigDetails (2, 2, raceRate, raceBlock);
            processor.prepareToPlay (raceRate, raceBlock);
            ASSERT_TRUE (pollUntil ([this] { return processor.context->rings->spareLayers.isFull(); }, patienceMs));

            editor.reset (dynamic_cast<KavrelAudioProcessorEditor*> (processor.createEditor()));
            ASSERT_NE (editor, nullptr);
            editor->ticks.stop();
            editor->setSize (1150, 700);

            press ("snap", (float) SnapMode::noSync);
            press ("mode", (float) RecordMode::overdub);
            // The window shows the track's group.
            press ("addToGroup", 1.0f);
            audio = std::thread ([this] { runAudio(); });
        }

        void TearDown() override
        {
            stopAudio();
            editor.reset();
        }

        // Joining orders the audio thread's writes before the test reads the plain fields.
        void stopAudio()
        {
            running = false;

            if (audio.joinable())
                audio.join();
        }

        // The device's part: blocks of a steady input, so every pass records the same level. A
        // pass waits outside the block for its spare layer, as the allocator thread keeps up
        // with a real device.
        void runAudio()
        {
            juce::AudioBuffer<float> buffer (2, raceBlock);
            juce::MidiBuffer midi;

            while (running.load())
            {
                auto& track = *processor.activeTrack;

                while (running.load() && track.isRecording.load() && processor.context->rings->spareLayers.isEmpty())
                    std::this_thread::sleep_for (std::chrono::microseconds (100));

                for (int channel = 0; channel < 2; ++channel)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), passLevel, raceBlock);

                midi.clear();
                const auto headBefore = *track.playhead;
                processor.processBlock (buffer, midi);

                if (track.isRecording.load() && *track.playhead < headBefore)
                    ++passes;

                loopIndex = track.currentLoop->index;
                loopLength = *track.loopLength;
                currentLayer = *track.currentLayerIndex;
                layerCount = (int) track.layers->size();
                recording = track.isRecording.load() || track.recordStopPending.load();
                ++blocks;
            }
        }

        void press (const char* parameterID, float value)
        {
            auto* parameter = processor.parameters.getParameter (parameterID);
            ASSERT_NE (parameter, nullptr) << parameterID;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        // A click on the command's button: every change is one request.
        void press (const char* parameterID)
        {
            auto* parameter = processor.parameters.getParameter (parameterID);
            ASSERT_NE (parameter, nullptr) << parameterID;
            parameter->setValueNotifyingHost (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
        }

        // What the window does on a frame and a tick: its own paint, which fills in the info
        // section, into a small image of its own (its panels' drawing reads nothing of the engine).
        void paintWindow()
        {
            juce::Image image (juce::Image::ARGB, 16, 16, true);
            juce::Graphics g (image);
            editor->paint (g);
            editor->timerCallback();
        }

        bool waitFor (const std::function<bool()>& done)
        {
            return pollUntil ([&] {
                paintWindow();
                return done();
            }, patienceMs);
        }

        void waitForBlocks (int count)
        {
            const auto target = blocks.load() + count;
            ASSERT_TRUE (waitFor ([&] { return blocks.load() >= target; }));
        }

        void recordFirstTake()
        {
            press ("record");
            ASSERT_TRUE (waitFor ([this] { return recording.load(); })) << "take start";
            waitForBlocks (30);
            press ("record");
            ASSERT_TRUE (waitFor ([this] { return ! recording.load() && loopLength.load() > 0; })) << "take end";
        }

        Track& track() { return *processor.activeTrack; }

        static constexpr float passLevel = 0.01f;
        const TemporaryHome home;
        KavrelAudioProcessor processor;
        std::unique_ptr<KavrelAudioProcessorEditor> editor;
        std::thread audio;
        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 }, passes { 0 };
        std::atomic<int> loopIndex { 0 }, loopLength { 0 }, currentLayer { -1 }, layerCount { 0 };
        std::atomic<bool> recording { false };
    };

    // The samples of each layer of a loop, up to its length.
    std::vector<std::vector<float>> layerSamples (const Loop& loop, int length)
    {
        std::vector<std::vector<float>> samples;

        for (const auto& layer : loop.layersCopy())
        {
            const auto buffer = layer->bufferCopy();
            samples.emplace_back (buffer->getReadPointer (0), buffer->getReadPointer (0) + juce::jmin (length, buffer->getNumSamples()));
        }

        return samples;
    }
}

using LoopEditingRaceTest::LoopEditingRace;

// Takes, overdubs and playback on the audio thread meet every kind of request: the loops stay
// whole, their lists ordered and every entry a layer with audio.
TEST_F (LoopEditingRace, RequestsOfEveryKindMeetTakesOverdubsAndPlayback)
{
    recordFirstTake();
    press ("newLoop");

    const char* const requests[] = { "undo",     "redo",         "nextLoop", "undo",       "newLoop", "undo",
                                     "redo",     "previousLoop", "redo",     "removeLoop", "stop",    "play" };

    for (int i = 0; i < 1500; ++i)
    {
        press (requests[i % std::size (requests)]);

        // A take or an overdub now and then, and a clear.
        if (i % 40 == 0)
            press ("record");

        if (i % 300 == 299)
            press ("reset");

        paintWindow();
    }

    waitForBlocks (20);
    stopAudio();

    ASSERT_GE (track().loops.size(), 1);

    for (int l = 0; l < track().loops.size(); ++l)
    {
        SCOPED_TRACE (l);
        const auto& loop = *track().loops[l];
        EXPECT_EQ (loop.index, l);
        const auto list = loop.layersCopy();
        EXPECT_TRUE (juce::isPositiveAndBelow (loop.currentLayer + 1, (int) list.size() + 1));

        for (size_t i = 0; i < list.size(); ++i)
        {
            ASSERT_NE (list[i], nullptr);
            EXPECT_EQ (list[i]->index, (int) i);
            EXPECT_NE (list[i]->bufferCopy(), nullptr);
        }

        if (loop.playbackLayer != nullptr)
            EXPECT_NE (std::find (list.begin(), list.end(), loop.playbackLayer), list.end()) << "heard layer not in the list";
    }
}

// Undo, redo and loop changes, as fast as the window makes them while the loop plays, leave
// every pass of the loop as it was recorded once the history is redone.
TEST_F (LoopEditingRace, EveryPassOfTheLoopIsKeptThroughUndoRedoAndLoopChanges)
{
    recordFirstTake();
    const auto length = loopLength.load();

    press ("record");
    const auto passesBefore = passes.load();
    ASSERT_TRUE (waitFor ([&] { return passes.load() >= passesBefore + 8; })) << "overdub passes";
    press ("record");
    ASSERT_TRUE (waitFor ([this] { return ! recording.load(); })) << "overdub end";
    waitForBlocks (4);

    auto& loop = *track().loops[0];
    const auto kept = LoopEditingRaceTest::layerSamples (loop, length);
    ASSERT_GE ((int) kept.size(), 9) << "the first take and the passes";
    ASSERT_EQ (currentLayer.load(), (int) kept.size() - 1);

    press ("newLoop");
    const char* const requests[] = { "undo", "redo", "nextLoop", "undo", "undo", "redo", "previousLoop", "redo" };

    for (int i = 0; i < 1600; ++i)
    {
        press (requests[i % std::size (requests)]);
        paintWindow();
    }

    // Back on the first loop with its history redone.
    ASSERT_TRUE (waitFor ([&] {
        if (loopIndex.load() != 0)
            press ("nextLoop");
        else if (currentLayer.load() < (int) kept.size() - 1)
            press ("redo");

        waitForBlocks (3);
        return loopIndex.load() == 0 && currentLayer.load() == (int) kept.size() - 1;
    })) << "loop " << loopIndex.load() << " of " << track().loops.size() << ", layer " << currentLayer.load()
        << " of " << layerCount.load() << ", kept " << kept.size();
    stopAudio();

    EXPECT_EQ (loop.length, length);
    EXPECT_EQ (LoopEditingRaceTest::layerSamples (loop, length), kept);
    EXPECT_EQ (loop.playbackLayer, loop.layersCopy().back());
}
