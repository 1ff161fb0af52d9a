#include "core/PreparedLayerBuffer.h"
#include "engine/AllocatorThread.h"
#include "engine/LayerBufferExchange.h"
#include "engine/PluginProcessor.h"
#include "helpers/PollUntil.h"
#include "helpers/TemporaryHome.h"
#include "tracks/AudioQuantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace PostProcessingTestHelpers
{
    std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        auto reader = openWav (file);

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
        return samples;
    }

    // A drum loop at 100 bpm: a falling sine kick and a noise snare in turn, one per beat.
    juce::File renderDrumLoop (const juce::File& folder, int sampleRate)
    {
        const auto rate = juce::String (sampleRate);
        const auto kick = folder.getChildFile ("kick.wav");
        const auto snare = folder.getChildFile ("snare.wav");
        const auto loop = folder.getChildFile ("loop.wav");

        const juce::StringArray commands {
            "sox -R -n -r " + rate + " -c 1 -b 16 " + kick.getFullPathName() + " synth 0.12 sine 150-40 fade 0.002 0.12 0.1 pad 0 0.48",
            "sox -R -n -r " + rate + " -c 1 -b 16 " + snare.getFullPathName() + " synth 0.1 noise highpass 800 fade 0.001 0.1 0.09 pad 0 0.5",
            "sox " + kick.getFullPathName() + " " + snare.getFullPathName() + " " + loop.getFullPathName() + " repeat 7"
        };

        for (const auto& command : commands)
        {
            juce::ChildProcess sox;

            if (! sox.start (command) || ! sox.waitForProcessToFinish (60000) || sox.getExitCode() != 0)
                return {};
        }

        return loop;
    }

    // Short decaying noise bursts at the given positions.
    void addBursts (juce::AudioBuffer<float>& buffer, std::initializer_list<int> positions)
    {
        juce::Random random (7);

        for (const auto position : positions)
            for (int i = 0; i < 300; ++i)
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    buffer.setSample (channel, position + i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-i / 60.0f));
    }

    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (channel, i) != b.getSample (channel, i))
                    return false;

        return true;
    }
}

using namespace PostProcessingTestHelpers;

// The processor with its own allocator thread. The test plays the audio thread: it swaps in the
// prepared buffers at "block starts", and it changes the track only while the allocator thread
// is parked, as the audio thread's own changes are ordered by the block boundaries.
class AllocatorPostProcessing : public ::testing::Test
{
protected:
    void prepare (double sampleRate = 8000.0, int blockSize = 64)
    {
        // Stereo in and out, as a host or the standalone wrapper sets up.
        processor.enableAllBuses();
        processor.prepareToPlay (sampleRate, blockSize);
        track = processor.activeTrack;
        ASSERT_NE (track, nullptr);
    }

    void parkAllocator() { processor.allocatorThread.stop(); }
    void resumeAllocator() { processor.allocatorThread.start(); }

    void runBlockStart()
    {
        const juce::ScopedLock lock (processor.tracks.getLock());
        LayerBufferExchange::applyAtBlockStart (*processor.context->rings, processor.tracks, processor.activeTrack,
                                                processor.context->blockSize.load());
    }

    template <typename Condition>
    bool runBlocksUntil (Condition&& condition)
    {
        return pollUntil ([&] {
            runBlockStart();
            return condition();
        });
    }

    // Lets at least two whole passes run, swapping buffers in meanwhile.
    void runSomePasses()
    {
        const auto start = processor.allocatorThread.getCompletedPasses();
        ASSERT_TRUE (runBlocksUntil ([&] { return processor.allocatorThread.getCompletedPasses() >= start + 3; }));
    }

    // A finished layer of 2 channels holding `value` in channel 0 and 2 * `value` in channel 1.
    std::shared_ptr<Layer> addLayer (Track& owner, float value, int samples)
    {
        auto layer = std::make_shared<Layer> (2, samples);
        juce::FloatVectorOperations::fill (layer->buffer->getWritePointer (0), value, samples);
        juce::FloatVectorOperations::fill (layer->buffer->getWritePointer (1), 2.0f * value, samples);
        layer->complete = true;
        layer->index = (int) owner.layers->size();
        owner.layers->push_back (layer);
        return layer;
    }

    void setLoop (Track& owner, int length, int currentLayer)
    {
        *owner.loopLength = length;
        *owner.currentLayerIndex = currentLayer;
    }

    juce::File exportFile (const juce::String& name) const
    {
        return AllocatorThread::getExportFolder().getChildFile (name);
    }

    const TemporaryHome home;
    KavrelAudioProcessor processor;
    Track* track = nullptr;
};

//==============================================================================
// Undone layers above the current one are dropped, not merged back in.
TEST_F (AllocatorPostProcessing, BothOnAStoppedTrackMergesTheHeardLayersAndExportsTheMergedLayer)
{
    struct Case
    {
        int currentLayer;
        float expectedSum;
    };

    for (const auto& [currentLayer, expectedSum] : { Case { 2, 0.3f }, Case { 1, 0.15f } })
    {
        SCOPED_TRACE (currentLayer);
        prepare();
        parkAllocator();
        track->RemoveAllLayers();
        const auto first = addLayer (*track, 0.05f, 1000);
        const auto second = addLayer (*track, 0.1f, 1000);
        const auto third = addLayer (*track, 0.15f, 1000);
        setLoop (*track, 400, currentLayer);
        track->bounceInternalRequested = true;
        track->bounceExportRequested = true;
        exportFile ("bounce_track0.wav").deleteFile();
        resumeAllocator();

        ASSERT_TRUE (runBlocksUntil ([&] {
            return ! track->bounceInternalRequested.load() && ! track->bounceExportRequested.load();
        }));
        parkAllocator();

        ASSERT_EQ (track->layers->size(), 1u);
        EXPECT_EQ (track->layers->front(), first);
        EXPECT_EQ (*track->currentLayerIndex, 0);
        EXPECT_EQ (track->currentLoop->playbackLayer, first);
        EXPECT_EQ (track->currentLoop->recordingLayer, first);

        const auto& merged = *first->buffer;
        EXPECT_FLOAT_EQ (merged.getSample (0, 0), expectedSum);
        EXPECT_FLOAT_EQ (merged.getSample (1, 399), 2.0f * expectedSum);
        // Beyond the loop the first layer keeps its own samples.
        EXPECT_FLOAT_EQ (merged.getSample (0, 400), 0.05f);
        // Out of the list at the block start that put the merge in place, so the loop never
        // sounded twice; their own audio is untouched.
        EXPECT_FLOAT_EQ (second->buffer->getSample (0, 0), 0.1f);
        EXPECT_FLOAT_EQ (third->buffer->getSample (0, 0), 0.15f);

        const auto file = readWav (exportFile ("bounce_track0.wav"));
        ASSERT_EQ (file.getNumSamples(), 400);
        ASSERT_EQ (file.getNumChannels(), 2);
        EXPECT_NEAR (file.getSample (0, 0), expectedSum, 1.0 / 32768.0);
        EXPECT_NEAR (file.getSample (1, 399), 2.0f * expectedSum, 1.0 / 32768.0);
    }
}

// A list that grew past what a loop snapshot holds (merges held back meanwhile) is merged from
// the layers the snapshot holds, and every layer's audio is still there afterwards.
TEST_F (AllocatorPostProcessing, ALayerListLongerThanTheSnapshotIsMergedFromWhatTheSnapshotHolds)
{
    constexpr int layers = LoopSnapshot::maxLayers + 44;
    prepare();
    parkAllocator();
    track->RemoveAllLayers();

    for (int i = 0; i < layers; ++i)
        addLayer (*track, 0.001f, 464);

    setLoop (*track, 400, layers - 1);
    track->oldestLayersMergeWanted = true;
    resumeAllocator();
    ASSERT_TRUE (runBlocksUntil ([&] { return (int) track->layers->size() < Loop::mergeThreshold; }));
    parkAllocator();

    float sum = 0.0f;

    for (const auto& layer : *track->layers)
        sum += layer->buffer->getSample (1, 399);

    EXPECT_NEAR (sum, 2.0f * 0.001f * (float) layers, 1.0e-5f);
    EXPECT_EQ (*track->currentLayerIndex, (int) track->layers->size() - 1);
}

TEST_F (AllocatorPostProcessing, ExportsAre16BitWavsThatNeverOverwriteAnEarlierOne)
{
    prepare();
    parkAllocator();
    addLayer (*track, 0.25f, 1000);
    // No heard layer: a silent file of the loop length.
    setLoop (*track, 300, -1);
    track->bounceExportRequested = true;
    resumeAllocator();
    ASSERT_TRUE (runBlocksUntil ([&] { return ! track->bounceExportRequested.load(); }));

    parkAllocator();
    *track->currentLayerIndex = 0;
    track->bounceExportRequested = true;
    resumeAllocator();
    ASSERT_TRUE (runBlocksUntil ([&] { return ! track->bounceExportRequested.load(); }));
    parkAllocator();

    const auto silent = exportFile ("bounce_track0.wav");
    const auto numbered = exportFile ("bounce_track0(2).wav");
    EXPECT_EQ (AllocatorThread::getExportFolder().getNumberOfChildFiles (juce::File::findFiles), 2);

    for (const auto& file : { silent, numbered })
    {
        const auto reader = openWav (file);
        ASSERT_NE (reader, nullptr) << file.getFileName();
        EXPECT_EQ (reader->bitsPerSample, 16u);
        EXPECT_EQ (reader->sampleRate, 8000.0);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->lengthInSamples, 300);
    }

    EXPECT_EQ (readWav (silent).getMagnitude (0, 300), 0.0f);
    EXPECT_NEAR (readWav (numbered).getSample (0, 299), 0.25f, 1.0 / 32768.0);
}

// The folder cannot be made where a file of its name lies: the request is cleared, the failure
// logged, and no file written.
TEST_F (AllocatorPostProcessing, AFailedExportIsLoggedAndLeavesNoFile)
{
    prepare();
    parkAllocator();
    const auto blocker = AllocatorThread::getExportFolder();
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    addLayer (*track, 0.25f, 1000);
    setLoop (*track, 300, 0);
    processor.context->loggingOn = true;
    resumeAllocator();
    // Lines are queued only into strings stocked in advance.
    ASSERT_TRUE (pollUntil ([&] { return ! processor.context->rings->freeLogStrings.isEmpty(); }));
    track->bounceExportRequested = true;

    ASSERT_TRUE (runBlocksUntil ([&] { return ! track->bounceExportRequested.load(); }));
    ASSERT_TRUE (pollUntil ([&] { return AllocatorThread::getLogFile().loadFileAsString().contains ("Export failed"); }));
    EXPECT_TRUE (blocker.existsAsFile());
    EXPECT_EQ (blocker.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 0);
}

// A pass that has begun runs to its end: after stop() the export is complete or not begun, and
// no temporary file is left.
TEST_F (AllocatorPostProcessing, StoppingTheThreadDuringAnExportLeavesACompleteFileOrNone)
{
    prepare();
    parkAllocator();
    const auto length = processor.context->maxRecordSamples.load();
    addLayer (*track, 0.5f, length);
    setLoop (*track, length, 0);
    track->bounceExportRequested = true;
    resumeAllocator();
    // The file under its temporary or its final name: the export has begun.
    ASSERT_TRUE (runBlocksUntil ([] {
        return AllocatorThread::getExportFolder().getNumberOfChildFiles (juce::File::findFiles) > 0;
    }));
    processor.allocatorThread.stop();

    EXPECT_FALSE (track->bounceExportRequested.load());
    const auto files = AllocatorThread::getExportFolder().findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getFileName(), "bounce_track0.wav");
    EXPECT_EQ (openWav (files[0])->lengthInSamples, length);
}

//==============================================================================
TEST_F (AllocatorPostProcessing, AQuantisationRequestWithoutOnsetsAnalysesTheLoopFirst)
{
    prepare();
    parkAllocator();
    const auto layer = addLayer (*track, 0.0f, 48000);
    addBursts (*layer->buffer, { 4100, 12100, 20100, 28100, 36100 });
    const auto original = layer->buffer;
    setLoop (*track, 44000, 0);
    track->quantizeGrid = 2000;
    track->quantizeStrength = 100.0f;
    track->quantizePending = true;
    resumeAllocator();

    // The cut back to the loop follows as a change of its own.
    ASSERT_TRUE (runBlocksUntil ([&] {
        return ! track->quantizePending.load() && layer->buffer->getNumSamples() == 44000 + 64;
    }));
    parkAllocator();

    ASSERT_FALSE (track->onsetPositions.empty());
    EXPECT_TRUE (track->needsRefresh.load());
    // The buffer the audio thread read is replaced, not rewritten under it.
    EXPECT_NE (layer->buffer, original);

    // In "Overdub" the layer is then cut back to the loop and a block.
    juce::AudioBuffer<float> expected (*original);
    AudioQuantizer::quantize (expected, track->onsetPositions, 2000, 100.0f, 44000);
    expected.setSize (2, 44000 + 64, true);
    EXPECT_TRUE (sameSamples (*layer->buffer, expected));
}

TEST_F (AllocatorPostProcessing, AQuantisationThatFindsNoOnsetChangesNothingAndAsksNoRefresh)
{
    prepare();
    parkAllocator();
    const auto layer = addLayer (*track, 0.0f, 8000);
    const auto original = layer->buffer;
    setLoop (*track, 8000, 0);
    track->detectedTempo = 90.0;
    track->quantizeGrid = 2000;
    track->quantizePending = true;
    track->needsRefresh = false;
    resumeAllocator();

    ASSERT_TRUE (runBlocksUntil ([&] { return ! track->quantizePending.load(); }));
    parkAllocator();

    EXPECT_TRUE (track->onsetPositions.empty());
    EXPECT_EQ (track->detectedTempo, 0.0);
    EXPECT_FALSE (track->needsRefresh.load());
    EXPECT_EQ (layer->buffer, original);
}

//==============================================================================
// A drum loop rendered by sox; "Adjust Beat" makes its tempo the engine's, other modes only
// store it.
TEST_F (AllocatorPostProcessing, TakeAnalysisOfARealDrumLoopFindsItsTempo)
{
    constexpr int sampleRate = 22050;
    const auto loopFile = renderDrumLoop (home.getFolder(), sampleRate);
    ASSERT_TRUE (loopFile.existsAsFile()) << "sox could not render the drum loop";
    const auto drums = readWav (loopFile);

    struct Case
    {
        QuantMode mode;
        bool adoptsTempo;
    };

    for (const auto& [mode, adoptsTempo] : { Case { QuantMode::adjustBeat, true }, Case { QuantMode::sixteenthNotes, false } })
    {
        SCOPED_TRACE ((int) mode);
        prepare (sampleRate, 256);
        parkAllocator();
        processor.context->bpm = 120.0;
        track->recordTempo = 120.0;
        const auto layer = addLayer (*track, 0.0f, drums.getNumSamples());

        for (int channel = 0; channel < 2; ++channel)
            layer->buffer->copyFrom (channel, 0, drums, 0, 0, drums.getNumSamples());

        setLoop (*track, drums.getNumSamples(), 0);
        track->quantMode = (int) mode;
        track->takeAnalysisLayer = layer;
        track->takeAnalysisBuffer = layer->buffer;
        track->takeAnalysisLength = drums.getNumSamples();
        track->takeAnalysisPending = true;
        resumeAllocator();

        ASSERT_TRUE (runBlocksUntil ([&] { return ! track->takeAnalysisPending.load(); }));
        parkAllocator();

        EXPECT_NEAR (track->detectedTempo, 100.0, 1.0);
        EXPECT_EQ (track->takeAnalysisLayer, nullptr);
        EXPECT_EQ (track->takeAnalysisBuffer, nullptr);
        EXPECT_EQ (processor.context->bpm.load(), adoptsTempo ? track->detectedTempo : 120.0);
        EXPECT_EQ (track->recordTempo.load(), adoptsTempo ? track->detectedTempo : 120.0);
    }
}

// Requests on a track that is not active, or whose loop is empty, are kept until it is.
TEST_F (AllocatorPostProcessing, RequestsWaitWhileTheTrackIsInactiveOrItsLoopEmpty)
{
    prepare();
    processor.addTrack (false);
    parkAllocator();
    auto* other = processor.tracks[1];
    addLayer (*other, 0.25f, 1000);
    setLoop (*other, 200, 0);
    other->bounceExportRequested = true;
    addLayer (*track, 0.25f, 1000);
    setLoop (*track, 0, 0);
    track->bounceExportRequested = true;
    resumeAllocator();

    runSomePasses();
    EXPECT_TRUE (other->bounceExportRequested.load());
    EXPECT_TRUE (track->bounceExportRequested.load());

    processor.changeTrack (1);
    ASSERT_TRUE (runBlocksUntil ([&] { return ! other->bounceExportRequested.load(); }));
    EXPECT_TRUE (exportFile ("bounce_track1.wav").existsAsFile());

    processor.changeTrack (0);
    parkAllocator();
    *track->loopLength = 200;
    resumeAllocator();
    ASSERT_TRUE (runBlocksUntil ([&] { return ! track->bounceExportRequested.load(); }));
    EXPECT_TRUE (exportFile ("bounce_track0.wav").existsAsFile());
}

//==============================================================================
// Every finished layer, of the active track or another, in every record mode, is cut back to its
// loop and a block on a new buffer that the audio thread swaps in; the buffer it was reading keeps
// its shape. A layer not yet finished may be recording and is left alone, as is a short one.
TEST_F (AllocatorPostProcessing, FinishedLayersOfEveryTrackAreCutToTheirLoopAndABlock)
{
    prepare();
    processor.addTrack (false);
    const auto longestTake = processor.context->maxRecordSamples.load();

    struct Case
    {
        RecordMode mode;
        bool onActiveTrack;
        bool complete;
        int layerLength;
        int expectedLength;
    };

    // Loop 400 and block 64: a finished layer is cut back to 464 samples.
    const Case cases[] = {
        { RecordMode::overdub, true, true, longestTake, 464 },
        { RecordMode::overdub, false, true, longestTake, 464 },
        { RecordMode::punch, true, true, 1000, 464 },
        { RecordMode::repeat, true, true, 1000, 464 },
        { RecordMode::append, false, true, 1000, 464 },
        { RecordMode::overwrite, true, true, 1000, 464 },
        { RecordMode::fixed, false, true, 1000, 464 },
        { RecordMode::overdub, true, true, 464, 464 },
        { RecordMode::overdub, true, true, 300, 300 },
        { RecordMode::overdub, true, false, 1000, 1000 },
        { RecordMode::overdub, false, false, 1000, 1000 },
    };

    for (const auto& [mode, onActiveTrack, complete, layerLength, expectedLength] : cases)
    {
        SCOPED_TRACE (juce::String ((int) mode) + (onActiveTrack ? " active " : " other ") + (complete ? "complete " : "")
                      + juce::String (layerLength));
        auto& owner = onActiveTrack ? *track : *processor.tracks[1];
        parkAllocator();
        owner.RemoveAllLayers();
        const auto layer = addLayer (owner, 0.5f, layerLength);
        layer->complete = complete;
        const auto original = layer->buffer;
        setLoop (owner, 400, 0);
        owner.recordMode = (int) mode;
        resumeAllocator();

        if (expectedLength != layerLength)
            ASSERT_TRUE (runBlocksUntil ([&] { return layer->buffer->getNumSamples() == expectedLength; }));

        runSomePasses();
        parkAllocator();

        EXPECT_EQ (layer->buffer->getNumSamples(), expectedLength);
        EXPECT_EQ (layer->buffer->getNumChannels(), 2);
        EXPECT_FLOAT_EQ (layer->buffer->getSample (0, 0), 0.5f);
        EXPECT_FLOAT_EQ (layer->buffer->getSample (1, expectedLength - 1), 1.0f);
        EXPECT_EQ (original->getNumSamples(), layerLength);
    }
}

// The loop a take records into keeps its layers until the take has ended; then they are cut.
TEST_F (AllocatorPostProcessing, ALoopIsCutOnlyOnceItsTakeHasEnded)
{
    prepare();

    for (auto* busy : { &track->isRecording, &track->recordStopPending })
    {
        parkAllocator();
        track->RemoveAllLayers();
        const auto layer = addLayer (*track, 0.5f, 1000);
        const auto original = layer->buffer;
        setLoop (*track, 400, 0);
        *busy = true;
        resumeAllocator();

        runSomePasses();
        parkAllocator();
        EXPECT_EQ (layer->buffer, original);

        *busy = false;
        resumeAllocator();
        ASSERT_TRUE (runBlocksUntil ([&] { return layer->buffer->getNumSamples() == 464; }));
    }
}

//==============================================================================
// The message thread frees tracks while the allocator thread may be exporting from the active
// one: a re-initialisation and a switch followed by a removal.
TEST_F (AllocatorPostProcessing, TracksAreFreedOnlyOnceTheAllocatorThreadHasLeftThem)
{
    prepare();

    for (int round = 0; round < 3; ++round)
    {
        parkAllocator();
        auto* busy = processor.activeTrack;
        addLayer (*busy, 0.25f, 40000);
        setLoop (*busy, 40000, 0);
        busy->bounceExportRequested = true;
        resumeAllocator();
        // A new sample rate re-initialises: every track is deleted and a new one made active.
        processor.prepareToPlay (round % 2 == 0 ? 16000.0 : 8000.0, 64);
        ASSERT_NE (processor.activeTrack, nullptr);
    }

    processor.addTrack (false);
    parkAllocator();
    auto* second = processor.tracks[1];
    addLayer (*second, 0.25f, 40000);
    setLoop (*second, 40000, 0);
    second->bounceExportRequested = true;
    resumeAllocator();
    processor.changeTrack (1);
    processor.changeTrack (0);
    processor.removeTrack (1);
    runSomePasses();
    processor.addTrack (false);
    EXPECT_EQ (processor.tracks.size(), 2);
}

//==============================================================================
// A loop change is made from a copy of the loop: the audio thread puts it in place whole, or
// refuses it when the loop no longer looks as it did, leaving every layer as it was.
TEST_F (AllocatorPostProcessing, ALoopChangeIsPutInPlaceWholeOrRefused)
{
    enum class Change
    {
        none,
        gainJobQueued,
        layerHoldsAnotherBuffer,
        takeRuns,
        layerUndone
    };

    struct Case
    {
        Change change;
        bool keepOnlyFirst;
        bool applied;
    };

    const Case cases[] = {
        { Change::none, false, true },
        { Change::none, true, true },
        { Change::gainJobQueued, false, false },
        { Change::layerHoldsAnotherBuffer, false, false },
        { Change::takeRuns, false, false },
        { Change::layerUndone, true, false },
        { Change::layerUndone, false, true },
    };

    prepare();
    parkAllocator();
    auto& rings = *processor.context->rings;

    for (const auto& [change, keepOnlyFirst, applied] : cases)
    {
        SCOPED_TRACE (juce::String ((int) change) + (keepOnlyFirst ? " keeping only the first" : ""));
        track->RemoveAllLayers();
        const auto first = addLayer (*track, 0.1f, 500);
        const auto second = addLayer (*track, 0.2f, 500);
        setLoop (*track, 400, 1);
        const auto originals = std::vector { first->buffer, second->buffer };

        auto record = std::make_shared<PreparedLayerBuffer>();
        record->loop = track->currentLoop;
        record->gainJobsQueuedAtCopy = rings.gainJobsQueued.load();
        record->keepOnlyFirstLayer = keepOnlyFirst;
        record->expectedLayers = 2;
        record->expectedCurrentLayer = 1;

        for (int i = 0; i < 2; ++i)
            record->swaps.push_back ({ originals[(size_t) i], std::make_shared<juce::AudioBuffer<float>> (2, 450), i });

        if (change == Change::gainJobQueued)
            ASSERT_TRUE (queueGainJob (rings, first->buffer, 0, 0, 0.5f, 0.5f, GainModifier::constantOverBuffer));
        else if (change == Change::layerHoldsAnotherBuffer)
            second->buffer = std::make_shared<juce::AudioBuffer<float>> (2, 500);
        else if (change == Change::takeRuns)
            track->isRecording = true;
        else if (change == Change::layerUndone)
            *track->currentLayerIndex = 0;

        const auto heldBefore = std::vector { first->buffer, second->buffer };
        ASSERT_TRUE (LayerBufferExchange::offerLoopChange (rings, record));
        runBlockStart();
        track->isRecording = false;

        EXPECT_EQ (record->outcome.load(), applied ? PreparedLayerBuffer::applied : PreparedLayerBuffer::refused);

        if (! applied)
        {
            ASSERT_EQ (track->layers->size(), 2u);
            EXPECT_EQ (first->buffer, heldBefore[0]);
            EXPECT_EQ (second->buffer, heldBefore[1]);
        }
        else
        {
            EXPECT_EQ (first->buffer, record->swaps[0].replacement);
            EXPECT_EQ (track->layers->size(), keepOnlyFirst ? 1u : 2u);

            if (keepOnlyFirst)
            {
                EXPECT_EQ (*track->currentLayerIndex, 0);
                EXPECT_EQ (track->currentLoop->playbackLayer, first);
                EXPECT_EQ (track->currentLoop->recordingLayer, first);
            }
            else
            {
                EXPECT_EQ (second->buffer, record->swaps[1].replacement);
            }
        }

        // What went out comes back, with the gain job queued on the way.
        LayerBufferExchange::runQueuedGainJobs (rings, 64);
        runBlockStart();
        LayerBufferExchange::releaseHandedBack (rings);
        rings.releaseRetired();
        EXPECT_EQ (rings.layerBuffersInFlight.load(), 0);
    }
}
