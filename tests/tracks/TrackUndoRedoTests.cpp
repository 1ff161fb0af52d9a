/*
 * Steps a Track through its layers by undo and redo, and removes loops, checking each request
 * before and after drainAfterQueue. An undo lowers the current layer index and leaves the undone
 * layers in the list for a redo, up to the depth in context->maxUndo; what exceeds it is cut off.
 * Loop removals go through the same queue and take the last loop of the list. Layers and loops
 * that are taken out remain alive until releaseRetired is called, and a loop also has to wait
 * until the window has let go of it.
 */
#include "tracks/TrackTransportSupport.h"

class TrackUndoTest : public TransportBench
{
protected:
    // One undo request, both halves.
    static void undo (Track& track)
    {
        // Queues a half only if there is a layer to go back to. Otherwise the drain has nothing to
        // do and the track stays as it was.
        track.SetPreviousBefore();
        track.drainAfterQueue();
    }

    static void redo (Track& track)
    {
        track.processNextChange();
        track.drainAfterQueue();
    }
};

TEST_F (TrackUndoTest, UndoStepsDownOneLayerAndFadesTheOldOneOut)
{
    const auto track = makeTrack();
    giveLayers (*track, 3, 2);
    track->currentLoop->playbackLayer = layer (*track, 2);

    track->SetPreviousBefore();
    // The fade belongs to the layer that is being left, and it is requested in the first half
    // while that layer is still the one heard.
    EXPECT_TRUE (layer (*track, 2)->fadeOutPending.load());
    EXPECT_EQ (queued (*track), std::vector<Track::AfterHalf> { &Track::SetPreviousAfter });

    track->drainAfterQueue();
    EXPECT_EQ (*track->currentLayerIndex, 1);
    EXPECT_EQ (track->currentLoop->playbackLayer, layer (*track, 1));
    EXPECT_FALSE (layer (*track, 2)->fadeOutPending.load());
    // The undone layer stays in the list above the current one, which is where a redo finds it.
    EXPECT_EQ (track->layers->size(), 3u);
    // A plain step down that cuts nothing off sends no layer notification.
    EXPECT_EQ (sequence.layerChanges.load(), 0);
}

TEST_F (TrackUndoTest, FirstLayerCannotBeUndone)
{
    const auto track = makeTrack();
    giveLayers (*track, 2, 0);
    track->currentLoop->playbackLayer = layer (*track, 0);

    track->SetPreviousBefore();
    // Index 0 has no layer beneath it, so the request is turned down before anything is queued.
    EXPECT_TRUE (queued (*track).empty());

    // Nor a layer without audio.
    const auto silent = makeTrack (false, 1);
    giveLayers (*silent, 2, 1);
    // Layer 1 of 2 could otherwise be undone, so the missing buffer is the only reason for the
    // refusal.
    layer (*silent, 1)->buffer.reset();
    silent->SetPreviousBefore();
    EXPECT_TRUE (queued (*silent).empty());
}

TEST_F (TrackUndoTest, DepthOneKeepsOneUndoneLayer)
{
    context->maxUndo = 1;
    const auto track = makeTrack();
    giveLayers (*track, 3, 2);

    undo (*track);
    // Going from 2 to 1 leaves one layer above the current one, which is within the depth of 1.
    EXPECT_EQ (*track->currentLayerIndex, 1);
    EXPECT_EQ (track->layers->size(), 3u);

    undo (*track);
    EXPECT_EQ (*track->currentLayerIndex, 0);
    // Now two layers lie above index 0, one more than the depth allows, so the top one is cut off:
    // 3 - 1 = 2.
    ASSERT_EQ (track->layers->size(), 2u);
    EXPECT_EQ (track->currentLoop->playbackLayer, layer (*track, 0));
    // Two undos give one notification, and it comes with the undo that cut a layer off.
    EXPECT_EQ (sequence.calls, std::vector<std::string> { "changeLayer 1" });
}

// With depth 0 an undo removes the top layer, and that removal is the whole step.
struct DepthZeroCase
{
    int layers;
    // One below the old top, which was layers - 1: with 3 layers the current index goes from 2 to
    // 1.
    int expectedCurrent;
};

class TrackDepthZeroTest : public TrackUndoTest, public ::testing::WithParamInterface<DepthZeroCase> {};

TEST_P (TrackDepthZeroTest, UndoRemovesTheTopLayerAndHearsTheOneBelow)
{
    const auto& depth = GetParam();
    context->maxUndo = 0;
    const auto track = makeTrack();
    giveLayers (*track, depth.layers, depth.layers - 1);
    // Only watches the layer, so it does not prolong its life and can show when it is destroyed.
    std::weak_ptr<Layer> top = layer (*track, depth.layers - 1);

    undo (*track);

    EXPECT_EQ (*track->currentLayerIndex, depth.expectedCurrent);
    EXPECT_EQ ((int) track->layers->size(), depth.layers - 1);
    EXPECT_EQ (track->currentLoop->playbackLayer, layer (*track, depth.expectedCurrent));
    EXPECT_NE (track->currentLoop->playbackLayer, top.lock());

    // The removed layer is freed by the allocator thread, not here.
    EXPECT_FALSE (top.expired());
    // Does the allocator thread's work by hand. Until this call the rings still hold the removed
    // layer.
    context->rings->releaseRetired();
    EXPECT_TRUE (top.expired());
}

INSTANTIATE_TEST_SUITE_P (DepthZero, TrackDepthZeroTest,
                          ::testing::Values (DepthZeroCase { 3, 1 }, DepthZeroCase { 2, 0 }));

TEST_F (TrackUndoTest, LoweredDepthTrimsTheWholeExcess)
{
    const auto track = makeTrack();
    giveLayers (*track, 5, 2);
    track->setActivePlaybackLayer (layer (*track, 2));
    // Lowered only after two layers had been undone, so layers 3 and 4 already exceed the new
    // depth before this undo begins.
    context->maxUndo = 0;

    undo (*track);

    EXPECT_EQ (*track->currentLayerIndex, 1);
    // The step from 2 to 1 leaves layers 2, 3 and 4 above the current one. With depth 0 the three
    // go in a single undo: 5 - 3 = 2.
    EXPECT_EQ (track->layers->size(), 2u);
}

TEST_F (TrackUndoTest, UndoDuringATakeDoesNotTrimTheLayerBeingRecorded)
{
    context->maxUndo = 0;
    const auto track = makeTrack();
    giveLayers (*track, 3, 2);
    // The only difference from the depth 0 case with three layers, which ends with two.
    track->isRecording = true;

    undo (*track);

    EXPECT_EQ (*track->currentLayerIndex, 1);
    // The index still moves down, but the cut is left out, because the top layer may be the one
    // the take is writing into.
    EXPECT_EQ (track->layers->size(), 3u);
}

//==============================================================================
TEST_F (TrackUndoTest, RedoBringsTheNextLayerBackWithAFadeIn)
{
    const auto track = makeTrack();
    giveLayers (*track, 3, 0);

    redo (*track);

    EXPECT_EQ (*track->currentLayerIndex, 1);
    EXPECT_EQ (track->currentLoop->playbackLayer, layer (*track, 1));
    // The fade-in request is still set after the drain, unlike the undo's fade-out, which the
    // drain clears.
    EXPECT_TRUE (layer (*track, 1)->fadeInPending.load());
    EXPECT_EQ (sequence.calls, std::vector<std::string> { "changeLayer 1" });
}

TEST_F (TrackUndoTest, RedoStopsBelowATopLayerStillBeingRecorded)
{
    const auto track = makeTrack();
    // The last argument leaves layer 2 unfinished, so layer 1 is the highest one a redo may reach.
    giveLayers (*track, 3, 0, false);

    redo (*track);
    EXPECT_EQ (*track->currentLayerIndex, 1);

    // Called without the drain, so that an empty queue shows the refusal itself.
    track->processNextChange();
    EXPECT_TRUE (queued (*track).empty());
}

TEST_F (TrackUndoTest, RedoNeedsTwoLayersAndSomethingAbove)
{
    const auto track = makeTrack();
    giveLayers (*track, 1, 0);
    track->processNextChange();
    EXPECT_TRUE (queued (*track).empty());

    // Two layers, the top one unfinished: the highest redoable layer is 0.
    giveLayers (*track, 1, 0, false);
    // giveLayers appends, so the second call brought the list to two layers. Having two is not
    // enough when the upper one is unfinished and the current index is already 0.
    track->processNextChange();
    EXPECT_TRUE (queued (*track).empty());
}

TEST_F (TrackUndoTest, PlaybackLayerIsSettledOnTheNewestFinishedLayer)
{
    const auto track = makeTrack();
    EXPECT_EQ (track->getActivePlaybackLayer(), nullptr);

    giveLayers (*track, 2, -1, false);
    // This getter also writes. With no current layer it picks the newest finished one, here layer
    // 0 beneath the unfinished top, and stores it as both the current index and the playback
    // layer.
    EXPECT_EQ (track->getActivePlaybackLayer(), layer (*track, 0));
    EXPECT_EQ (*track->currentLayerIndex, 0);
    EXPECT_EQ (track->currentLoop->playbackLayer, layer (*track, 0));

    track->setActivePlaybackLayer (layer (*track, 1));
    // A layer that was set explicitly is returned as it is, even though it is unfinished.
    EXPECT_EQ (track->getActivePlaybackLayer(), layer (*track, 1));
}

TEST_F (TrackUndoTest, WaveformsAreRebuiltOnlyWithARecordingLayer)
{
    const auto track = makeTrack();
    giveLayers (*track, 2, 1);
    layer (*track, 1)->buffer->setSample (0, 0, 0.5f);
    *track->loopLength = 16;

    track->updateVisualizationBuffers();
    // The sample in the buffer is not carried over, because the current loop has no recording
    // layer yet.
    EXPECT_EQ (layer (*track, 1)->visualizationBuffer[0], 0.0f);

    track->currentLoop->recordingLayer = layer (*track, 1);
    track->updateVisualizationBuffers();
    EXPECT_EQ (layer (*track, 1)->visualizationBuffer[0], 0.5f);
    // The update also settles the playback layer, which this test never set itself.
    EXPECT_EQ (track->currentLoop->playbackLayer, layer (*track, 1));
    EXPECT_EQ (track->currentLoop->flattenedVisualizationBuffer[0], 0.5f);
}

//==============================================================================
// Loops.
class TrackLoopRemovalTest : public TransportBench
{
protected:
    // Adds loops until there are count of them, the first having come with the track, and only
    // then selects current, which must already exist in the list.
    std::unique_ptr<Track> makeTrackWithLoops (int count, int current)
    {
        auto track = makeTrack();

        while (track->loops.size() < count)
            track->AddLoop();

        track->RegisterLoop (current);
        return track;
    }
};

TEST_F (TrackLoopRemovalTest, RemovingAnotherLoopLeavesTheCurrentOne)
{
    const auto track = makeTrackWithLoops (3, 1);

    track->processRemoveLoop();
    EXPECT_EQ (queued (*track), std::vector<Track::AfterHalf> { &Track::RemoveLoopAfter });
    track->drainAfterQueue();

    EXPECT_EQ (track->loops.size(), 2);
    // The last loop, index 2, was removed, so the current loop keeps its index.
    EXPECT_EQ (track->currentLoop, track->loops[1]);
    EXPECT_EQ (sequence.loopsRemoved.load(), 1);
}

TEST_F (TrackLoopRemovalTest, RemovingTheCurrentLoopChangesToTheOneBefore)
{
    const auto track = makeTrackWithLoops (3, 2);
    track->isPlaying = true;
    // The loop's layer list is watched through a weak pointer: it expires once the loop and the
    // track have both given it up.
    std::weak_ptr<std::vector<std::shared_ptr<Layer>>> removedLayers = track->loops[2]->layers;

    track->processRemoveLoop();
    // When the loop to be removed is the one being heard, the request begins like a loop change,
    // with a fade-out.
    EXPECT_TRUE (track->playbackFadeOutPending.load());

    track->drainAfterQueue();
    EXPECT_EQ (track->loops.size(), 2);
    EXPECT_EQ (track->currentLoop, track->loops[1]);
    EXPECT_EQ (*track->playhead, 0);
    EXPECT_TRUE (track->playbackFadeInPending.load());
    // The track keeps its own pointer to the layers, so it has to be moved to the loop before as
    // well, or it would go on using the list of the removed loop.
    EXPECT_EQ (track->layers, track->loops[1]->layers);

    // The removed loop is destroyed by the allocator thread, once the window, which was told,
    // let go of it.
    EXPECT_FALSE (removedLayers.expired());
    auto& window = context->renderPasses;
    // Called before the window has answered, so this release has to keep the loop.
    context->rings->releaseRetired (window);
    EXPECT_FALSE (removedLayers.expired());
    // The answer is a count of removals. Confirming the number made so far covers the one above
    // and frees the loop for the next release.
    window.windowLetGoOfLoopsUpTo (window.loopRemovalsSoFar());
    context->rings->releaseRetired (window);
    EXPECT_TRUE (removedLayers.expired());
}

TEST_F (TrackLoopRemovalTest, RemovingTheCurrentLoopDuringATakeGoesOnInTheLoopBefore)
{
    const auto track = makeTrackWithLoops (3, 2);
    track->isRecording = true;

    track->processRemoveLoop();
    track->drainAfterQueue();

    EXPECT_EQ (track->loops.size(), 2);
    EXPECT_EQ (track->currentLoop, track->loops[1]);
    EXPECT_TRUE (track->isRecording.load());
    EXPECT_TRUE (track->isRecordingArmed());
    // The take was ended in the removed loop and started again in the one before, so no stop may
    // be left pending.
    EXPECT_FALSE (track->recordStopPending.load());
}

// Two requests in one block on two loops: only the removal that happens is announced.
TEST_F (TrackLoopRemovalTest, OnlyARemovalThatHappensIsAnnounced)
{
    const auto track = makeTrackWithLoops (2, 0);

    track->processRemoveLoop();
    // The second request is made before the first has been carried out, while the track still has
    // two loops.
    track->processRemoveLoop();
    track->drainAfterQueue();

    EXPECT_EQ (track->loops.size(), 1);
    // The first removal leaves one loop, so the second half that runs after it finds nothing it
    // may remove and stays silent.
    EXPECT_EQ (sequence.loopsRemoved.load(), 1);
}

TEST_F (TrackLoopRemovalTest, LastLoopIsNeverRemoved)
{
    const auto track = makeTrackWithLoops (1, 0);

    track->processRemoveLoop();
    EXPECT_TRUE (queued (*track).empty());

    // Called directly, past the check made by the request. The second half needs its own check,
    // since an earlier removal in the same drain may have left only one loop.
    track->RemoveLoopAfter();
    EXPECT_EQ (track->loops.size(), 1);
    EXPECT_EQ (sequence.loopsRemoved.load(), 0);
}
