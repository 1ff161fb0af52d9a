#include "engine/LayerBufferExchange.h"
#include "engine/ManagedProcessorBench.h"
#include "helpers/AllocationCounter.h"
#include "helpers/PollUntil.h"
#include "project/TestPlugins.h"

#include <cmath>
#include <functional>

namespace AudioCallbackTest
{
    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    class SetPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return position; }

        juce::Optional<PositionInfo> position;
    };

    // Input value at an absolute sample: a ramp that tells where a sample came from.
    float rampAt (juce::int64 sample, int channel) { return (float) (sample % 10000) * 1.0e-4f + 0.1f * (float) channel; }

    struct HeldBackTake
    {
        std::vector<float> output;
        long allocations = 0;
        long frees = 0;
        size_t layersAfter = 0;
    };

    // A processor with one active track at unity gains, no latency, the internal clock running.
    class AudioCallback : public ManagedProcessorBench
    {
    protected:
        AudioCallback()
        {
            processor.context->globalMixGain = 1.0f;
            processor.context->latencySamples = 0;
            setUnityGains (track());
            track().snapMode = (int) SnapMode::noSync;
            // Takes start with a prepared layer.
            pollUntil ([this] { return processor.context->rings->spareLayers.isFull(); });
        }

        Track& track() { return *processor.activeTrack; }

        static void setUnityGains (Track& t)
        {
            t.inputGain = 1.0f;
            t.outputGain = 1.0f;
            t.currentInputGain = -1.0;
            t.currentOutputGain = -1.0;
        }

        // One block with input made by `input` from the absolute input position.
        void runInput (const std::function<float (juce::int64, int)>& input)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, input (inputClock + i, ch));

            midi.clear();
            processor.processBlock (buffer, midi);
            inputClock += blockSize;
        }

        void runRamp (int blocks)
        {
            for (int b = 0; b < blocks; ++b)
                runInput (rampAt);
        }

        void runSilence (int blocks)
        {
            for (int b = 0; b < blocks; ++b)
                runInput ([] (juce::int64, int) { return 0.0f; });
        }

        // A finished layer of `length` samples holding value(i) in both channels.
        // Made while the allocator thread is parked: it reads a loop's plain fields while it
        // post-processes the active track.
        std::shared_ptr<Layer> addLayer (Track& t, int length, const std::function<float (int)>& value)
        {
            processor.allocatorThread.stop();
            auto layer = std::make_shared<Layer> (2, processor.context->maxRecordSamples.load());

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    layer->buffer->setSample (ch, i, value (i));

            layer->index = (int) t.layers->size();
            layer->complete = true;
            t.layers->push_back (layer);
            *t.currentLayerIndex = layer->index;
            *t.loopLength = length;
            t.setActivePlaybackLayer (layer);
            processor.allocatorThread.start();
            return layer;
        }

        void startPlaying (Track& t)
        {
            t.isPlaying = true;
            t.playArmed = true;
            t.heardInLastBlock = true;
        }

        // Start of a take right now, as a "No Sync" request does.
        void startTake (RecordMode mode)
        {
            track().recordMode = (int) mode;
            track().StartRecordingBefore();
            track().recordingArmed = true;
        }

        float out (int ch, int i) const { return buffer.getSample (ch, i); }

        // An overdub take of two and a half passes over a loop whose list holds `layers` finished
        // layers (the first holding a sine, the others silent), on a processor of its own whose
        // allocator thread is held back throughout. The output of both channels from the take's
        // start to two loops after its end, and what the audio thread allocated and freed. With
        // `snapshotAskedFor` the allocator thread asked for a copy of the loop just before it was
        // held back, so the copy waits, filled, for a reader all through the take.
        static HeldBackTake runHeldBackTake (int loopLength, int layers, bool snapshotAskedFor)
        {
            KavrelAudioProcessor heldBack;
            heldBack.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            heldBack.prepareToPlay (sampleRate, blockSize);
            heldBack.context->globalMixGain = 1.0f;
            heldBack.context->latencySamples = 0;
            pollUntil ([&] { return heldBack.context->rings->spareLayers.isFull(); });
            heldBack.allocatorThread.stop();

            auto& owner = *heldBack.activeTrack;

            if (snapshotAskedFor)
                owner.loopSnapshot.request();

            setUnityGains (owner);
            owner.snapMode = (int) SnapMode::noSync;

            for (int i = 0; i < layers; ++i)
            {
                // Exactly as long as a cut layer: nothing is asked of the allocator thread.
                auto layer = std::make_shared<Layer> (2, loopLength + blockSize);

                for (int ch = 0; ch < 2 && i == 0; ++ch)
                    for (int k = 0; k < loopLength; ++k)
                        layer->buffer->setSample (ch, k, 0.25f * std::sin (0.05f * (float) k + (float) ch));

                layer->index = i;
                layer->complete = true;
                owner.layers->push_back (layer);
            }

            *owner.currentLayerIndex = layers - 1;
            *owner.loopLength = loopLength;
            owner.setActivePlaybackLayer (owner.layers->back());
            owner.isPlaying = true;
            owner.playArmed = true;
            owner.heardInLastBlock = true;
            owner.recordMode = (int) RecordMode::overdub;
            owner.StartRecordingBefore();
            owner.recordingArmed = true;

            const auto takeBlocks = 5 * loopLength / 2 / blockSize;
            const auto blocks = takeBlocks + 2 * loopLength / blockSize + 2;
            juce::AudioBuffer<float> samples (2, blockSize);
            juce::MidiBuffer noMidi;
            HeldBackTake take;
            take.output.reserve ((size_t) (2 * blocks * blockSize));

            for (int b = 0; b < blocks; ++b)
            {
                if (b == takeBlocks)
                    owner.StopRecordingBefore();

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        samples.setSample (ch, i, b < takeBlocks ? rampAt (b * blockSize + i, ch) : 0.0f);

                {
                    ScopedAllocationCounter counter;
                    heldBack.processBlock (samples, noMidi);
                    take.allocations += counter.allocations();
                    take.frees += counter.frees();
                }

                for (int ch = 0; ch < 2; ++ch)
                    take.output.insert (take.output.end(), samples.getReadPointer (ch), samples.getReadPointer (ch) + blockSize);
            }

            take.layersAfter = owner.layers->size();
            heldBack.allocatorThread.start();
            return take;
        }

        juce::int64 inputClock = 0;
    };
}

using namespace AudioCallbackTest;

//==============================================================================
TEST_F (AudioCallback, EarlyReturnsLeaveTheBlockAsTheStageOrderSays)
{
    juce::AudioBuffer<float> empty (2, 0);
    processor.processBlock (empty, midi);
    EXPECT_EQ (processor.internalClock, 0);

    // Import: silent, tracks untouched, but the clock runs.
    processor.context->importInProgress = true;
    runInput ([] (juce::int64, int) { return 0.5f; });
    EXPECT_EQ (processor.internalClock, blockSize);
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
    processor.context->importInProgress = false;

    // With a track: the input reaches the output only through the monitor.
    runInput ([] (juce::int64, int) { return 0.5f; });
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
    track().monitoring = true;
    runInput ([] (juce::int64, int) { return 0.5f; });
    EXPECT_FLOAT_EQ (out (1, 10), 0.5f);
}

TEST_F (AudioCallback, InputGainRampsOneStepPerChannelAndTheMonitorTakesPreOrPostGain)
{
    const auto& monitor = *processor.context->inputBuffer;
    track().monitoring = true;
    track().inputGain = 0.5f;
    processor.context->postMixMonitoring = true;
    runInput ([] (juce::int64, int) { return 1.0f; });
    // A new track applies its gain at once.
    EXPECT_FLOAT_EQ (monitor.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (out (0, 0), 0.5f);

    const auto step = processor.context->gainRampStep.load();
    track().inputGain = 0.1f;
    runInput ([] (juce::int64, int) { return 1.0f; });
    EXPECT_NEAR (track().currentInputGain, 0.5 - 2.0 * step, 1e-6);
    EXPECT_FLOAT_EQ (monitor.getSample (0, 0), 0.5f);
    EXPECT_NEAR (monitor.getSample (1, 0), 0.5f - step, 1e-6);
    EXPECT_NEAR (monitor.getSample (1, blockSize - 1), 0.5f - 2.0f * step, 1e-4);

    processor.context->postMixMonitoring = false;
    runInput ([] (juce::int64, int) { return 1.0f; });
    EXPECT_FLOAT_EQ (monitor.getSample (0, 0), 1.0f);
    EXPECT_GT (processor.inputMeter.getMaxLevel (0), 0.0f);
}

//==============================================================================
TEST_F (AudioCallback, AHostThatStopsEndsTheTakeAndStopsEveryTrackWithoutPlayback)
{
    addAudioTracks (1);
    auto& other = audioTrack (1);
    setUnityGains (other);
    addLayer (other, 500, [] (int) { return 0.25f; });
    startPlaying (other);
    startTake (RecordMode::overdub);
    runRamp (3);

    SetPlayHead playHead;
    PositionInfo stopped;
    stopped.setBpm (120.0);
    stopped.setPpqPosition (4.0);
    stopped.setIsPlaying (false);
    playHead.position = stopped;
    processor.setPlayHead (&playHead);
    runRamp (1);
    processor.setPlayHead (nullptr);

    EXPECT_FALSE (track().isRecording.load());
    EXPECT_FALSE (track().isRecordingArmed());
    EXPECT_EQ (*track().loopLength, 3 * blockSize);
    EXPECT_FALSE (other.isPlaying.load());
    EXPECT_EQ (*other.playhead, 0);
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
}

//==============================================================================
// A first take sets the loop; the samples lie where they were recorded, faded in and out.
TEST_F (AudioCallback, FirstTakeIsSampleExactAndItsEndSetsTheLoop)
{
    startTake (RecordMode::overdub);
    runRamp (5);
    track().StopRecordingBefore();
    runRamp (1);

    ASSERT_EQ (track().layers->size(), 1u);
    EXPECT_EQ (*track().loopLength, 5 * blockSize);
    EXPECT_EQ (*track().playhead, 0);
    const auto& layer = *track().layers->front()->buffer;
    const auto fade = processor.context->fadeLength.load();

    for (int i = fade; i < 5 * blockSize - fade; ++i)
        ASSERT_FLOAT_EQ (layer.getSample (1, i), rampAt (i, 1)) << i;

    EXPECT_FLOAT_EQ (layer.getSample (0, 0), 0.0f);
    EXPECT_EQ (track().currentLoop->playbackLayer, track().layers->front());

    // The loop-end fade is in place by the end of the stop block, made once; the head's fade
    // is the one the first block wrote.
    EXPECT_LT (layer.getSample (1, 5 * blockSize - 1), rampAt (5 * blockSize - 1, 1) * 0.1f);
    EXPECT_NEAR (layer.getSample (1, 5 * blockSize - fade / 2), rampAt (5 * blockSize - fade / 2, 1) * 0.5f, 1e-3);
    EXPECT_NEAR (layer.getSample (1, fade / 2), rampAt (fade / 2, 1) * 0.5f, 1e-3);
    runSilence (20);
    // The allocator may have cut the layer to its loop meanwhile: read the buffer it holds now.
    const auto& kept = *track().layers->front()->buffer;
    EXPECT_NEAR (kept.getSample (1, fade / 2), rampAt (fade / 2, 1) * 0.5f, 1e-3);
}

TEST_F (AudioCallback, FixedTakeHasItsLengthBeforeItsEndAndWrapsIntoANewLayer)
{
    track().fixedSize = 1; // one beat at 120 bpm, 8000 Hz: 4000 samples
    startTake (RecordMode::fixed);
    EXPECT_EQ (*track().loopLength, 4000);

    runRamp (63); // 4032 samples: the block that ends at 4032 crosses 4000
    ASSERT_EQ (track().layers->size(), 2u);
    EXPECT_EQ (track().recordPosition, 32);
    const auto& next = *(*track().layers)[1]->buffer;
    // The tail starts the next pass at 0, faded in over the whole fade length (on into the
    // next block), however short the tail.
    const auto fade = (float) processor.context->fadeLength.load();
    EXPECT_FLOAT_EQ (next.getSample (0, 0), 0.0f);
    EXPECT_NEAR (next.getSample (0, 16), rampAt (4016, 0) * 16.0f / fade, 1e-6);
    EXPECT_TRUE ((*track().layers)[0]->complete.load());
    // The new pass is the top layer, not heard while it is recorded.
    EXPECT_EQ (track().currentLoop->playbackLayer, (*track().layers)[1]);
    EXPECT_EQ (track().currentLoop->recordingLayer, (*track().layers)[1]);
}

TEST_F (AudioCallback, OverdubAddsALayerPerPassAndAPassStartedAtTheLoopEndRecordsOnlyTheTail)
{
    addLayer (track(), 160, [] (int) { return 0.0f; });
    startPlaying (track());
    // The pass starts in the block that crosses the loop end (128 + 64 > 160).
    runSilence (2);
    startTake (RecordMode::overdub);
    runRamp (1);

    ASSERT_EQ (track().layers->size(), 2u);
    EXPECT_EQ (track().recordPosition, 32);
    const auto fade = (float) processor.context->fadeLength.load();
    EXPECT_FLOAT_EQ ((*track().layers)[1]->buffer->getSample (0, 31), rampAt (128 + 63, 0) * 31.0f / fade);

    runRamp (3); // 32 + 192 = 224 > 160: one more pass
    EXPECT_EQ (track().layers->size(), 3u);
    EXPECT_EQ (track().recordPosition, 224 - 160);
}

TEST_F (AudioCallback, AppendAndOverwriteRunPastTheEndAndMakeTheLoopLonger)
{
    for (auto mode : { RecordMode::append, RecordMode::overwrite })
    {
        SCOPED_TRACE ((int) mode);
        track().RemoveAllLayers();
        addLayer (track(), 128, [] (int) { return 0.0f; });
        *track().playhead = 0;
        startPlaying (track());
        startTake (mode);
        runRamp (5);
        track().StopRecordingBefore();
        runRamp (1);
        EXPECT_EQ (*track().loopLength, 5 * blockSize);
        EXPECT_EQ (track().layers->size(), mode == RecordMode::append ? 2u : 1u);
    }
}

TEST_F (AudioCallback, PunchKeepsItsArmingAndWritesTheCurrentLayer)
{
    addLayer (track(), 512, [] (int) { return 0.0f; });
    startPlaying (track());
    startTake (RecordMode::punch);
    runRamp (4);
    track().StopRecordingBefore();
    runRamp (1);

    EXPECT_TRUE (track().isRecordingArmed());
    EXPECT_EQ (track().layers->size(), 1u);
    EXPECT_FLOAT_EQ (track().layers->front()->buffer->getSample (0, 100), rampAt (100, 0));
}

TEST_F (AudioCallback, RepeatFillsTheNewLengthWithTheLayersBelow)
{
    struct Case { int takeLength; int copiesAt200; };

    for (auto [takeLength, expectedAt200] : { Case { 250, 1 }, Case { 200, 0 } })
    {
        SCOPED_TRACE (takeLength);
        track().RemoveAllLayers();
        addLayer (track(), 100, [] (int i) { return (float) i; });
        addLayer (track(), 100, [] (int i) { return (float) -i; });
        addLayer (track(), 0, [] (int) { return 0.0f; });
        *track().loopLength = 100;
        track().recordMode = (int) RecordMode::repeat;
        track().recordPosition = takeLength;
        track().StopRecordingAfter();

        EXPECT_EQ (*track().loopLength, takeLength);
        const auto& first = *(*track().layers)[0]->buffer;
        EXPECT_EQ (first.getSample (0, 150), 50.0f);
        EXPECT_EQ ((*track().layers)[1]->buffer->getSample (1, 199), -99.0f);
        EXPECT_EQ (first.getSample (0, 220), expectedAt200 ? 20.0f : 0.0f);
    }
}

TEST_F (AudioCallback, TheLongestTakeEndsTheTakeInItsBlock)
{
    startTake (RecordMode::overdub);
    track().recordPosition = processor.context->maxRecordSamples.load() - 100;
    runRamp (2);
    EXPECT_FALSE (track().isRecording.load());
    EXPECT_FALSE (track().isRecordingArmed());
    EXPECT_EQ (*track().loopLength, processor.context->maxRecordSamples.load());
}

// The take waits for its layer, but keeps its timing: once the layer comes, the block is
// recorded where it lies in the loop, and the waiting block is silent.
TEST_F (AudioCallback, AnEmptySpareRingDelaysATakesRecordingButNotItsTiming)
{
    addLayer (track(), 640, [] (int) { return 0.0f; });
    startPlaying (track());
    *track().playhead = 600;
    processor.allocatorThread.stop();
    std::vector<std::shared_ptr<Layer>> taken;
    std::shared_ptr<Layer> spare;

    while (processor.context->rings->takeSpareLayer (spare))
        taken.push_back (spare);

    startTake (RecordMode::overdub);
    ASSERT_EQ (track().recordPosition, 600);
    runRamp (1);
    EXPECT_EQ (track().layers->size(), 1u);
    EXPECT_TRUE (track().recordingJustStarted.load());
    EXPECT_EQ (track().layers->front()->buffer->getMagnitude (0, 640), 0.0f);
    // 600 + 64 wrapped at the loop's end.
    EXPECT_EQ (track().recordPosition, 24);

    ASSERT_TRUE (processor.context->rings->spareLayers.tryPush (taken.front()));
    const auto secondBlock = inputClock;
    runRamp (1);
    ASSERT_EQ (track().layers->size(), 2u);
    EXPECT_FALSE (track().recordingJustStarted.load());
    EXPECT_EQ (track().recordPosition, 24 + blockSize);

    // The pass fades in over the block (the fade length is a block here).
    const auto& pass = *track().layers->back()->buffer;
    const auto fade = (float) processor.context->fadeLength.load();
    EXPECT_EQ (pass.getSample (0, 23), 0.0f);
    EXPECT_NEAR (pass.getSample (1, 24 + 40), rampAt (secondBlock + 40, 1) * 40.0f / fade, 1.0e-6f);
    EXPECT_NEAR (pass.getSample (1, 24 + blockSize - 1), rampAt (secondBlock + blockSize - 1, 1) * 63.0f / fade, 1.0e-6f);
    EXPECT_EQ (pass.getSample (1, 24 + blockSize), 0.0f);
    processor.allocatorThread.start();
}

// With the list full and the allocator thread held back, each finished pass is summed onto the
// layer below it: heard as if every pass had a layer of its own, sample for sample, whether the
// pass ends at a block boundary or inside a block, and while a copy of the loop waits for the
// allocator thread to read it.
TEST_F (AudioCallback, AFullLayerListKeepsEveryPassOfATakeWhileTheMergeIsHeldBack)
{
    struct Case
    {
        int loopLength;
        bool snapshotAskedFor;
    };

    for (const auto& [loopLength, snapshotAskedFor] :
         { Case { 10 * blockSize, false }, Case { 10 * blockSize - 40, false }, Case { 10 * blockSize - 40, true } })
    {
        SCOPED_TRACE (testing::Message() << loopLength << (snapshotAskedFor ? ", snapshot asked for" : ""));
        const auto withRoom = runHeldBackTake (loopLength, 2, snapshotAskedFor);
        const auto full = runHeldBackTake (loopLength, Loop::reservedLayers - 1, snapshotAskedFor);

        // Three passes: a layer each with room, none beyond the reserved room without.
        EXPECT_EQ (withRoom.layersAfter, 5u);
        EXPECT_EQ (full.layersAfter, (size_t) Loop::reservedLayers);
        EXPECT_EQ (full.allocations, 0);
        EXPECT_EQ (full.frees, 0);
        ASSERT_EQ (full.output.size(), withRoom.output.size());

        for (size_t i = 0; i < full.output.size(); ++i)
            ASSERT_NEAR (full.output[i], withRoom.output[i], 1.0e-5f) << "sample " << i;
    }
}

// A first take stopped before its layer came leaves the loop empty.
TEST_F (AudioCallback, AFirstTakeThatNeverGotItsLayerLeavesTheLoopEmpty)
{
    processor.allocatorThread.stop();
    std::vector<std::shared_ptr<Layer>> taken;
    std::shared_ptr<Layer> spare;

    while (processor.context->rings->takeSpareLayer (spare))
        taken.push_back (spare);

    startTake (RecordMode::overdub);
    runRamp (3);
    EXPECT_EQ (track().recordPosition, 3 * blockSize);
    track().StopRecordingBefore();
    runRamp (1);
    EXPECT_FALSE (track().isRecording.load());
    EXPECT_EQ (*track().loopLength, 0);
    EXPECT_TRUE (track().layers->empty());
    processor.allocatorThread.start();
}

// The take ends at the first sample of the block after the request: the longer loop's next pass
// starts there, so by the block's end it has played the block.
TEST_F (AudioCallback, ARepeatTakePastTheLoopStartsTheLongerLoopWhereTheTakeEnded)
{
    addLayer (track(), 160, [] (int i) { return (float) i * 1.0e-3f; });
    startPlaying (track());
    startTake (RecordMode::repeat);
    runRamp (5);
    track().StopRecordingBefore();
    runRamp (1);

    EXPECT_EQ (*track().loopLength, 5 * blockSize);
    EXPECT_EQ (*track().playhead, blockSize);
}

TEST_F (AudioCallback, ASilentOverdubIsDroppedButASilentFirstTakeStays)
{
    startTake (RecordMode::overdub);
    runSilence (4);
    track().StopRecordingBefore();
    runSilence (1);
    EXPECT_EQ (track().layers->size(), 1u);
    EXPECT_EQ (*track().loopLength, 4 * blockSize);

    startPlaying (track());
    track().layers->front()->buffer->setSample (0, 10, 0.5f);
    startTake (RecordMode::overdub);
    runSilence (2);
    EXPECT_EQ (track().layers->size(), 2u);
    track().StopRecordingBefore();
    runSilence (1);
    EXPECT_EQ (track().layers->size(), 1u);
    EXPECT_EQ (*track().currentLayerIndex, 0);
    EXPECT_EQ (track().currentLoop->playbackLayer, track().layers->front());
}

//==============================================================================
TEST_F (AudioCallback, LayersUpToThePlaybackLayerAreSummed)
{
    addLayer (track(), 640, [] (int) { return 0.125f; });
    addLayer (track(), 640, [] (int) { return 0.25f; });
    addLayer (track(), 640, [] (int) { return 0.5f; });
    track().setActivePlaybackLayer ((*track().layers)[1]);
    startPlaying (track());
    runSilence (1);
    EXPECT_FLOAT_EQ (out (0, 20), 0.375f);
    EXPECT_EQ (*track().playhead, blockSize);
    EXPECT_FLOAT_EQ (track().loopProgress->load(), (float) blockSize / 640.0f);
}

TEST_F (AudioCallback, MuteSilencesButMovesOnAndSoloWinsOverMute)
{
    addAudioTracks (1);
    auto& other = audioTrack (1);
    setUnityGains (other);
    addLayer (track(), 640, [] (int) { return 0.25f; });
    addLayer (other, 640, [] (int) { return 0.5f; });
    startPlaying (track());
    startPlaying (other);

    struct Case { bool muted, soloed, anySolo; float heard; };

    for (auto c : { Case { true, false, false, 0.5f }, Case { true, true, true, 0.25f }, Case { false, false, true, 0.0f } })
    {
        track().isMuted = c.muted;
        track().muteArmed = c.muted;
        track().isSoloed = c.soloed;
        track().soloArmed = c.soloed;
        processor.anySolo = c.anySolo;
        const auto before = *track().playhead;
        // The first block fades the change in or out.
        runSilence (2);
        EXPECT_FLOAT_EQ (out (0, 30), c.heard) << c.muted << c.soloed << c.anySolo;
        EXPECT_EQ (*track().playhead, (before + 2 * blockSize) % 640);
    }
}

// A solo change renders the fades in its own block: the soloed track goes on, the other fades out.
TEST_F (AudioCallback, SwitchingSoloFadesTheSilencedTrackInTheBlockOfTheChange)
{
    addAudioTracks (1);
    auto& other = audioTrack (1);
    setUnityGains (other);
    addLayer (track(), 640, [] (int) { return 0.25f; });
    addLayer (other, 640, [] (int) { return 0.5f; });
    startPlaying (track());
    startPlaying (other);
    runSilence (1);

    track().soloArmed = true;
    runSilence (1);
    const auto fade = processor.context->fadeLength.load();
    EXPECT_FLOAT_EQ (out (0, 0), 0.75f);
    EXPECT_NEAR (out (0, blockSize - 1), 0.25f + 0.5f / (float) fade, 1e-6);
    runSilence (1);
    EXPECT_FLOAT_EQ (out (0, 0), 0.25f);
}

TEST_F (AudioCallback, ReversedPlaybackReadsTheBlockBehindTheLoopEndBackwards)
{
    addLayer (track(), 1000, [] (int i) { return (float) i * 1.0e-3f; });
    startPlaying (track());
    track().isReversed = true;
    track().reverseArmed = true;
    runSilence (1);

    for (int i = 0; i < blockSize; ++i)
        ASSERT_FLOAT_EQ (out (0, i), (float) (999 - i) * 1.0e-3f) << i;
}

// The latency-compensated read runs on across the loop start, also with a latency longer than the loop.
TEST_F (AudioCallback, LatencyReadWrapsAtTheSeam)
{
    struct Case { int latency; int playhead; };

    for (auto c : { Case { 400, 96 }, Case { 400, 416 }, Case { 1700, 320 } })
    {
        SCOPED_TRACE (c.latency);
        track().RemoveAllLayers();
        addLayer (track(), 640, [] (int i) { return (float) i * 1.0e-3f; });
        startPlaying (track());
        processor.context->latencySamples = c.latency;
        *track().playhead = c.playhead;
        runSilence (1);

        for (int i = 0; i < blockSize; ++i)
        {
            // The input came in a round trip late: the loop plays that much earlier.
            const auto expected = (((c.playhead + c.latency + i) % 640) + 640) % 640;
            ASSERT_FLOAT_EQ (out (0, i), (float) expected * 1.0e-3f) << i;
        }
    }
}

// The playhead, 332 samples behind the grid, jumps by the whole correction within the next
// block, crossfaded.
TEST_F (AudioCallback, DriftIsCorrectedWithACrossfadeInTheNextBlock)
{
    track().snapMode = (int) SnapMode::beat;
    addLayer (track(), 8000, [] (int i) { return (float) i * 1.0e-4f; });
    startPlaying (track());
    runSilence (63);
    ASSERT_EQ (processor.internalClock, 4032);
    *track().playhead = 3700;
    runSilence (1);

    // 0.083 quarter notes of drift are 331.99 samples, rounded to 332.
    EXPECT_FALSE (track().realignment->active.load());
    EXPECT_EQ (*track().playhead, 3700 + 332 + blockSize);
    // The old position falls while the corrected one rises.
    EXPECT_NEAR (out (0, 0), 0.37f, 1e-6);
    EXPECT_NEAR (out (0, 32), 0.5f * (0.3732f + 0.4063f), 1e-3);
    EXPECT_NEAR (out (0, blockSize - 1), 0.4094f, 1e-3);

    // However small, a drift is pulled back in the next block.
    runSilence (8000 / blockSize - 1);
    *track().playhead += 10;
    const auto before = *track().playhead;
    runSilence (1);
    EXPECT_EQ (*track().playhead, (before - 10 + blockSize) % 8000);
}

TEST_F (AudioCallback, AStretchedTrackReadsFewerLoopSamplesPerBlock)
{
    addLayer (track(), 4000, [] (int i) { return std::sin ((float) i * 0.05f) * 0.5f; });
    startPlaying (track());
    // Recorded at 180 bpm, played at 120.
    track().recordTempo = 180.0;
    runSilence (1);
    EXPECT_EQ (*track().playhead, 42); // 64 / 1.5, the rest carried into the next block
    runSilence (2);
    EXPECT_EQ (*track().playhead, 128); // 3 * 64 / 1.5
    EXPECT_TRUE (track().stretching);
    runSilence (100);
    EXPECT_GT (buffer.getMagnitude (0, blockSize), 0.1f);
}

TEST_F (AudioCallback, OutputGainRampsAndAGroupedTrackPlaysIntoItsBus)
{
    addLayer (track(), 640, [] (int) { return 1.0f; });
    startPlaying (track());
    runSilence (1);
    track().outputGain = 0.0f;
    runSilence (1);
    const auto step = processor.context->gainRampStep.load();
    // One step per channel.
    EXPECT_NEAR (track().currentOutputGain, 1.0 - 2.0 * step, 1e-6);
    EXPECT_NEAR (out (0, 0), 1.0f, 1e-6);

    track().outputGain = 1.0f;
    track().currentOutputGain = 1.0;
    group ('B').members.push_back (&track());
    runSilence (1);
    EXPECT_TRUE (group ('B').hasSignal);
    EXPECT_FLOAT_EQ (group ('B').busBuffer->getSample (0, 5), 1.0f);
    // The track reaches the main mix only through its bus, whose centre pan is about -3 dB.
    EXPECT_NEAR (processor.context->buffer->getSample (0, 5), std::sqrt (0.5f), 0.01f);
}

TEST_F (AudioCallback, PlayHeadNotificationsOnlyForTheActiveTrackWhileTheEditorIsOpen)
{
    addAudioTracks (1);
    addLayer (track(), 640, [] (int) { return 0.0f; });
    addLayer (audioTrack (1), 640, [] (int) { return 0.0f; });
    startPlaying (track());
    startPlaying (audioTrack (1));
    runSilence (2);
    EXPECT_EQ (observer.playHeadUpdates.load(), 2);
    processor.editorOpen = false;
    runSilence (1);
    EXPECT_EQ (observer.playHeadUpdates.load(), 2);
}

// A track that is not the active one still plays out its stop fade.
TEST_F (AudioCallback, AnInactiveTrackFadesOutWhenItStops)
{
    addAudioTracks (1);
    auto& other = audioTrack (1);
    setUnityGains (other);
    addLayer (other, 640, [] (int) { return 0.5f; });
    startPlaying (other);
    runSilence (1);
    other.StopPlaybackBefore();
    runSilence (1);
    EXPECT_FLOAT_EQ (out (0, 0), 0.5f);
    EXPECT_LT (out (0, blockSize - 1), 0.02f);
    EXPECT_GT (out (0, blockSize - 20), 0.1f);
    EXPECT_EQ (*other.playhead, 0);
}

//==============================================================================
TEST_F (AudioCallback, AfterHalvesRunBeforeThePendingTrackChangeAndRemoval)
{
    addAudioTracks (2);
    audioTrack (0).StartMuteBefore();
    processor.pendingTrackChange = 1;
    processor.pendingTrackRemoval = 2;
    runSilence (1);
    EXPECT_TRUE (audioTrack (0).isMuted.load());
    EXPECT_EQ (processor.activeTrack, &audioTrack (1));
    EXPECT_EQ (processor.tracks.size(), 2);
}

//==============================================================================
namespace AudioCallbackTest
{
    constexpr float sineFrequency = 200.0f, amplitude = 0.5f;

    float sineAt (juce::int64 sample, int)
    {
        return amplitude * std::sin (juce::MathConstants<float>::twoPi * sineFrequency * (float) sample / 8000.0f);
    }

    // The sine's own largest step, with room for a fade's own slope.
    const float allowedStep = 1.2f * amplitude * juce::MathConstants<float>::twoPi * sineFrequency / 8000.0f;
}

TEST_F (AudioCallback, LoopWrapStartStopAndUndoAreClickFree)
{
    const auto fadesApplied = [&] {
        runSilence (1);
        auto& rings = *processor.context->rings;
        return rings.pendingGainJobs.isEmpty() && rings.dueGainJobs.isEmpty();
    };

    // A take of 1000 samples: its end does not meet its start in phase.
    startTake (RecordMode::overdub);
    juce::int64 recorded = 0;

    for (; recorded < 1000 - blockSize; recorded += blockSize)
        runInput (sineAt);

    track().StopRecordingBefore();
    runInput (sineAt);
    ASSERT_TRUE (pollUntil ([&] { return fadesApplied(); }));

    float previous = 0.0f, largest = 0.0f;
    // The loop-end fades land at a block start.
    const auto watch = [&] {
        for (int i = 0; i < blockSize; ++i)
        {
            largest = juce::jmax (largest, std::abs (out (0, i) - previous));
            previous = out (0, i);
        }
    };

    runSilence (1);
    watch();
    track().StartPlaybackBefore();

    for (int b = 0; b < 40; ++b)
    {
        runSilence (1);
        watch();
    }

    EXPECT_LE (largest, allowedStep) << "start or loop wrap";

    // A second layer to undo.
    startTake (RecordMode::overdub);
    for (int b = 0; b < 30; ++b)
        runInput (sineAt);
    track().StopRecordingBefore();
    runInput (sineAt);
    ASSERT_TRUE (pollUntil ([&] { return fadesApplied(); }));
    runSilence (1);
    previous = out (0, blockSize - 1);
    largest = 0.0f;

    track().SetPreviousBefore();
    for (int b = 0; b < 20; ++b)
    {
        runSilence (1);
        watch();
    }

    track().StopPlaybackBefore();
    for (int b = 0; b < 3; ++b)
    {
        runSilence (1);
        watch();
    }

    // Up to three layers of the sine are heard at once.
    EXPECT_LE (largest, (float) track().layers->size() * allowedStep) << "undo or stop";
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
}

//==============================================================================
TEST_F (AudioCallback, SteadyBlocksNeitherAllocateNorFree)
{
    addAudioTracks (2);
    for (int t = 1; t < 3; ++t)
    {
        setUnityGains (audioTrack (t));
        addLayer (audioTrack (t), 2000, [] (int i) { return (float) (i % 100) * 0.001f; });
        startPlaying (audioTrack (t));
    }

    addLayer (track(), 2000, [] (int) { return 0.1f; });
    startPlaying (track());
    startTake (RecordMode::overdub);
    runRamp (80); // past a wrap, with the allocator refilling its rings meanwhile

    ScopedAllocationCounter counter;
    runRamp (100);
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.frees(), 0);
}

// A whole-buffer gain job comes back as a copy swapped in at a block start; the buffer the
// audio thread was reading is left as it was.
TEST_F (AudioCallback, AWholeLayerGainIsSwappedInAtABlockStart)
{
    addAudioTracks (1);
    const auto layer = addLayer (audioTrack (1), 640, [] (int) { return 0.5f; });
    const auto original = layer->buffer;
    ASSERT_TRUE (pollUntil ([&] { return ! processor.context->rings->freeGainJobs.isEmpty(); }));
    ASSERT_TRUE (queueGainJob (*processor.context->rings, original, 0, 0, 0.5f, 0.5f, GainModifier::constantOverBuffer));

    ASSERT_TRUE (pollUntil ([&] {
        runSilence (1);
        return layer->buffer != original;
    }));
    EXPECT_FLOAT_EQ (layer->buffer->getSample (1, 100), 0.25f);
    EXPECT_FLOAT_EQ (original->getSample (1, 100), 0.5f);
    // A cut of the original to the loop, asked for before, comes back refused at a block start.
    EXPECT_TRUE (pollUntil ([&] {
        runSilence (1);
        return original.use_count() == 1;
    }));
}

TEST (AudioCallbackChannels, AMonoInputReachesBothOutputsAndNoInputStillGivesOutput)
{
    struct Case { int inputs; float expected; };

    for (const auto& c : { Case { 1, 0.5f }, Case { 0, 0.0f } })
    {
        KavrelAudioProcessor processor;
        processor.setPlayConfigDetails (c.inputs, 2, 8000.0, 64);
        processor.prepareToPlay (8000.0, 64);
        processor.context->globalMixGain = 1.0f;
        auto& track = *processor.activeTrack;
        track.inputGain = 1.0f;
        track.currentInputGain = -1.0;
        track.monitoring = true;

        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        for (int block = 0; block < 3; ++block)
        {
            buffer.clear();
            if (c.inputs > 0)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 64);
            buffer.setSample (1, 10, 0.9f);
            processor.processBlock (buffer, midi);
        }

        SCOPED_TRACE (c.inputs);
        EXPECT_NEAR (buffer.getSample (0, 10), c.expected, 1.0e-4f);
        EXPECT_NEAR (buffer.getSample (1, 10), c.expected, 1.0e-4f);
    }
}

namespace AudioCallbackTest
{
    // The project's own gain plug-in, made as a user's plug-in would be, at half gain.
    PluginSlot halvingGainSlot (KavrelAudioProcessor& processor, double sampleRate, int blockSize)
    {
        const auto type = TestPlugins::addKnownType (processor.pluginHost, TestPlugins::gainBundle());
        PluginSlot slot;
        slot.instance = TestPlugins::createPrepared (processor.pluginHost, type, sampleRate, blockSize);
        slot.description = type;
        TestPlugins::setGain (*slot.instance, 0.5f);
        return slot;
    }
}

TEST_F (AudioCallback, GainPluginInTrackGroupAndMasterChainsScalesWhatIsHeard)
{
    addLayer (track(), 640, [] (int) { return 0.4f; });
    startPlaying (track());
    const auto steady = [this] { runSilence (3); return out (0, blockSize - 1); };

    const auto dry = steady();
    ASSERT_GT (dry, 0.1f);

    struct Chain { const char* name; std::vector<PluginSlot>* slots; };
    const Chain chains[] = { { "track", &track().effectChain }, { "master", &processor.masterChain } };

    for (const auto& chain : chains)
    {
        SCOPED_TRACE (chain.name);
        chain.slots->push_back (AudioCallbackTest::halvingGainSlot (processor, sampleRate, blockSize));
        EXPECT_NEAR (steady(), dry * 0.5f, 1.0e-4f);
        chain.slots->front().bypassed = true;
        EXPECT_NEAR (steady(), dry, 1.0e-4f);
        chain.slots->clear();
    }

    group ('B').members.push_back (&track());
    const auto grouped = steady();
    group ('B').pluginChain.push_back (AudioCallbackTest::halvingGainSlot (processor, sampleRate, blockSize));
    EXPECT_NEAR (steady(), grouped * 0.5f, 1.0e-4f);
    group ('B').pluginChain.front().bypassed = true;
    EXPECT_NEAR (steady(), grouped, 1.0e-4f);
}

TEST_F (AudioCallback, AReprepareDiscardsTheStretchersStartDelayOnce)
{
    addLayer (track(), 4000, [] (int i) { return std::sin ((float) i * 0.05f) * 0.5f; });
    startPlaying (track());
    track().recordTempo = 180.0;
    runSilence (20);
    ASSERT_TRUE (track().stretching);

    processor.prepareToPlay (sampleRate, 2 * blockSize);
    ASSERT_EQ (track().stretchDiscarded, 0u);
    const auto delay = track().stretchStartDelay;
    ASSERT_GT (delay, 0u);

    runSilence (200);
    EXPECT_EQ (track().stretchDiscarded, delay);
    runSilence (20);
    EXPECT_EQ (track().stretchDiscarded, delay);
}
