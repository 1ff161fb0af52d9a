// A long set with the window open on the (Xvfb) desktop and its render thread drawing on Mesa:
// hundreds of overdub passes on one loop, with undo, redo, loop and track changes and clears
// between them, while the audio thread never allocates nor frees. Blocks run on a thread of
// their own, faster than real time, but only as many as the message thread hands out, a few at a
// time between its checks: a loop is as long, and a session as much work, on a busy machine as on
// an idle one. The message thread runs the window's timer meanwhile and makes every request as
// the window's buttons do.

#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "helpers/AllocationCounter.h"
#include "helpers/TemporaryHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace LongSessionTest
{
    // A low rate keeps the spare layers the allocator thread makes for every pass small.
    constexpr double sampleRate = 8000.0;
    constexpr int blockSize = 256;
    // A level every pass records, so the loop's layers add up to one level per pass kept.
    constexpr float passLevel = 0.001f;

    class LongSession : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            ASSERT_TRUE (waitFor ([this] { return processor.context->rings->spareLayers.isFull(); }));

            editor.reset (dynamic_cast<KavrelAudioProcessorEditor*> (processor.createEditor()));
            ASSERT_NE (editor, nullptr);
            editor->setBounds (0, 0, 1150, 700);
            editor->addToDesktop (0);
            editor->setVisible (true);
            runMessages (300);

            setValue ("snap", (float) SnapMode::noSync);
            setValue ("mode", (float) RecordMode::overdub);
            resumeAudio();
        }

        void TearDown() override
        {
            pauseAudio();

            if (editor != nullptr)
                editor->removeFromDesktop();

            editor.reset();
        }

        // The blocks stop, so the test may read the engine's plain fields; joining the thread
        // orders its writes before the reads.
        void pauseAudio()
        {
            running = false;

            if (audio.joinable())
                audio.join();
        }

        void resumeAudio()
        {
            running = true;
            blockBudget = 0;
            audio = std::thread ([this] { runAudio(); });
        }

        Track* activeTrackNow()
        {
            const juce::ScopedLock lock (processor.tracks.getLock());
            return processor.activeTrack;
        }

        // What the blocks left, for the message thread to wait on while they run.
        struct Seen
        {
            std::atomic<Track*> track { nullptr };
            std::atomic<int> loopLength { 0 }, layerCount { 0 }, loopIndex { -1 }, loopCount { 0 }, trackCount { 0 };
            std::atomic<bool> recording { false }, stopPending { false };
        };

        void publishSeen()
        {
            const juce::ScopedLock lock (processor.tracks.getLock());
            auto* track = processor.activeTrack;
            seen.track = track;
            seen.trackCount = processor.tracks.size();

            if (track == nullptr || track->currentLoop == nullptr)
                return;

            seen.loopLength = *track->loopLength;
            seen.layerCount = (int) track->layers->size();
            seen.loopIndex = track->currentLoop->index;
            seen.loopCount = track->loops.size();
            seen.recording = track->isRecording.load();
            seen.stopPending = track->recordStopPending.load();
        }

        // The audio device's part: the blocks handed out, each one counted. A pass waits outside
        // the block for its spare layer, as the allocator thread keeps up with a real device.
        void runAudio()
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            while (running.load())
            {
                // Sleeps rather than spins, so a busy two-core machine keeps a core for the window.
                if (! takeBlockFromBudget())
                {
                    blocksHandedOut.wait (10);
                    continue;
                }

                auto* track = activeTrackNow();

                while (running.load() && track != nullptr && track->isRecording.load()
                       && processor.context->rings->spareLayers.isEmpty())
                    std::this_thread::sleep_for (std::chrono::microseconds (100));

                for (int channel = 0; channel < 2; ++channel)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), level.load(), blockSize);

                midi.clear();
                const auto before = track != nullptr && track->playhead != nullptr ? *track->playhead : 0;
                {
                    const ScopedAllocationCounter counter;
                    processor.processBlock (buffer, midi);
                    allocations += counter.allocations();
                    frees += counter.frees();

                    if ((counter.allocations() != 0 || counter.frees() != 0) && firstHeapUse.load() == nullptr)
                        firstHeapUse = phase.load();
                }

                if (track == activeTrackNow() && track != nullptr && track->isRecording.load()
                    && track->playhead != nullptr && *track->playhead < before)
                    ++passes;

                largestLayerCount = juce::jmax (largestLayerCount.load(), track != nullptr ? (int) track->layers->size() : 0);
                publishSeen();
                ++blocks;
            }
        }

        // The audio thread's side of the budget.
        bool takeBlockFromBudget()
        {
            for (auto budget = blockBudget.load(); budget > 0;)
                if (blockBudget.compare_exchange_weak (budget, budget - 1))
                    return true;

            return false;
        }

        static void runMessages (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

        // Runs the window while the blocks go on; false when `done` never holds within a bound far
        // beyond what a busy machine needs, so a hang fails instead of blocking the run.
        bool waitFor (const std::function<bool()>& done)
        {
            const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + hangGuardMilliseconds;

            while (juce::Time::getMillisecondCounterHiRes() < giveUpAt)
            {
                if (done())
                    return true;

                runMessages (1);
            }

            return done();
        }

        // Exactly `count` blocks, then the blocks wait.
        bool runBlocks (int count)
        {
            blockBudget = count;
            blocksHandedOut.signal();
            return waitFor ([this] { return blockBudget.load() == 0; });
        }

        // A few blocks at a time until `done` holds, then the blocks wait: no more blocks run
        // than the test needs, however slowly the window answers.
        bool runBlocksUntil (const std::function<bool()>& done, int blocksAtATime = 4)
        {
            const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + hangGuardMilliseconds;

            while (! done())
                if (! runBlocks (blocksAtATime) || juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
                    return false;

            return true;
        }

        void setValue (const char* parameterID, float value)
        {
            phase = parameterID;
            auto* parameter = processor.parameters.getParameter (parameterID);
            ASSERT_NE (parameter, nullptr) << parameterID;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        // A click on the command's button.
        void press (const char* parameterID)
        {
            phase = parameterID;
            auto* parameter = processor.parameters.getParameter (parameterID);
            ASSERT_NE (parameter, nullptr) << parameterID;
            parameter->setValueNotifyingHost (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
        }

        // Only while the blocks are paused.
        Track& active() { return *processor.activeTrack; }

        // A first take of `takeBlocks` blocks on the active track's current loop.
        void recordFirstTake (int takeBlocks)
        {
            setValue ("record", 1.0f);
            ASSERT_TRUE (runBlocksUntil ([this] { return seen.recording.load(); }, 1)) << "take start";
            ASSERT_TRUE (runBlocks (takeBlocks));
            setValue ("record", 0.0f);
            ASSERT_TRUE (runBlocksUntil ([this] { return ! seen.recording.load() && seen.loopLength.load() > 0; }, 1))
                << "take end";
        }

        void overdubPasses (int count)
        {
            setValue ("record", 1.0f);
            ASSERT_TRUE (runBlocksUntil ([this] { return seen.recording.load(); })) << "overdub start";
            const auto target = passes.load() + count;
            ASSERT_TRUE (runBlocksUntil ([this, target] { return passes.load() >= target; }, 16)) << "overdub passes";
            setValue ("record", 0.0f);
            ASSERT_TRUE (runBlocksUntil ([this] { return ! seen.recording.load() && ! seen.stopPending.load(); }))
                << "overdub end";
        }

        // The sum of the current loop's layers heard at the loop's middle; blocks paused.
        float heardLevelAtMiddle()
        {
            auto& loop = *active().currentLoop;
            float sum = 0.0f;

            for (const auto& layer : loop.layersCopy())
                if (layer->index <= loop.currentLayer)
                    sum += layer->bufferCopy()->getSample (0, loop.length / 2);

            return sum;
        }

        const TemporaryHome home;
        KavrelAudioProcessor processor;
        std::unique_ptr<KavrelAudioProcessorEditor> editor;
        std::thread audio;
        std::atomic<bool> running { false };
        static constexpr double hangGuardMilliseconds = 240000.0;
        // Blocks the audio thread may still run.
        std::atomic<int> blockBudget { 0 };
        juce::WaitableEvent blocksHandedOut;
        std::atomic<float> level { passLevel };
        std::atomic<long> allocations { 0 }, frees { 0 };
        std::atomic<int> blocks { 0 }, passes { 0 }, largestLayerCount { 0 };
        Seen seen;
        // What the message thread asked for last, and what it was when the audio thread first
        // touched the heap.
        std::atomic<const char*> phase { "start" }, firstHeapUse { nullptr };
    };
}

using LongSessionTest::LongSession;

TEST_F (LongSession, HundredsOfOverdubsWithUndoRedoClearsAndChangesNeverTouchTheHeapOnTheAudioThread)
{
    // A loop of about a tenth of a second, so a pass takes a few blocks.
    recordFirstTake (18);
    const auto loopLength = seen.loopLength.load();
    ASSERT_GT (loopLength, 0);

    // 260 passes on the one loop, in rounds with an undo and a redo between them.
    for (int round = 0; round < 13; ++round)
    {
        SCOPED_TRACE (round);
        overdubPasses (20);
        press ("undo");
        ASSERT_TRUE (runBlocks (4));
        press ("redo");
        ASSERT_TRUE (runBlocks (4));
    }

    ASSERT_TRUE (runBlocks (20));
    EXPECT_GE (passes.load(), 260);
    EXPECT_EQ (seen.loopLength.load(), loopLength);
    EXPECT_LE (largestLayerCount.load(), Loop::reservedLayers) << "the layer list grew past its room";
    EXPECT_GE (largestLayerCount.load(), Loop::mergeThreshold) << "the bound was never reached";


    // Layers know their places after the merges.
    pauseAudio();
    {
        const auto list = active().currentLoop->layersCopy();
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ (list[i]->index, (int) i);
    }
    resumeAudio();

    // A second loop with a take of its own, and back.
    press ("newLoop");
    ASSERT_TRUE (runBlocksUntil ([this] { return seen.loopCount.load() == 2; }));
    press ("nextLoop");
    ASSERT_TRUE (runBlocksUntil ([this] { return seen.loopIndex.load() == 1; })) << "loop change";
    recordFirstTake (12);
    overdubPasses (5);
    press ("previousLoop");
    ASSERT_TRUE (runBlocksUntil ([this] { return seen.loopIndex.load() == 0; })) << "loop change back";

    // Undo down through the merged history, clear, and a fresh take on the cleared loop.
    for (int i = 0; i < 5; ++i)
    {
        press ("undo");
        ASSERT_TRUE (runBlocks (3));
    }

    press ("reset");
    ASSERT_TRUE (runBlocksUntil ([this] { return seen.layerCount.load() == 0; })) << "clear";
    recordFirstTake (8);
    overdubPasses (3);
    ASSERT_TRUE (runBlocks (50));

    EXPECT_EQ (allocations.load(), 0) << "allocations on the audio thread";
    EXPECT_EQ (frees.load(), 0) << "frees on the audio thread";
    EXPECT_EQ (firstHeapUse.load(), nullptr) << "first after: " << firstHeapUse.load();
}

// Enough passes for the oldest layers to be merged more than once: the layers still add up to
// every pass, one layer's level each (the input level scales what a pass records).
TEST_F (LongSession, EveryPassOfALongOverdubIsKeptThroughTheMerges)
{
    // One pass's level from the first take, which covers the whole loop: the last overdub pass
    // may end before the middle, as its stop reaches the blocks whenever the window passes it on.
    recordFirstTake (18);
    pauseAudio();
    const auto onePass = heardLevelAtMiddle();
    ASSERT_GT (onePass, 0.0f);
    resumeAudio();

    overdubPasses (2 * Loop::mergeThreshold);
    ASSERT_TRUE (runBlocksUntil ([this] { return seen.layerCount.load() < Loop::mergeThreshold; }));
    pauseAudio();

    const auto list = active().currentLoop->layersCopy();
    ASSERT_GE (list.size(), 2u);
    EXPECT_LT ((int) list.size(), passes.load()) << "no merge took place";
    EXPECT_NEAR (heardLevelAtMiddle() / onePass, 1.0f + (float) passes.load(), 2.0f);
    EXPECT_EQ (allocations.load(), 0) << "allocations on the audio thread";
    EXPECT_EQ (frees.load(), 0) << "frees on the audio thread";
}

TEST_F (LongSession, ATrackChangeWithTheWindowOpenNeverTouchesTheHeapOnTheAudioThread)
{
    recordFirstTake (18);
    // A second track with a take, then back to the first.
    auto* first = seen.track.load();
    press ("newTrack");
    ASSERT_TRUE (runBlocksUntil ([this] { return seen.trackCount.load() == 2; }));
    press ("nextTrack");
    ASSERT_TRUE (runBlocksUntil ([this, first] { return seen.track.load() != first; })) << "track change";
    recordFirstTake (10);
    overdubPasses (5);
    press ("reset");
    ASSERT_TRUE (runBlocksUntil ([this] { return seen.layerCount.load() == 0; })) << "clear";
    press ("previousTrack");
    ASSERT_TRUE (runBlocksUntil ([this, first] { return seen.track.load() == first; })) << "track change back";


    EXPECT_EQ (allocations.load(), 0) << "allocations on the audio thread";
    EXPECT_EQ (frees.load(), 0) << "frees on the audio thread";
    EXPECT_EQ (firstHeapUse.load(), nullptr) << "first after: " << firstHeapUse.load();
}
