/*
 * Checks that loops start out empty, take their layers from a ring of spares and sum layer
 * waveforms into one flattened buffer. The fixture builds a context whose ring is filled by hand,
 * so a test decides how many spares AddLayer can find. Another test grows a LoopList on one thread
 * while a second thread reads it.
 */
#include "core/KavrelContext.h"
#include "tracks/Loop.h"
#include "tracks/LoopList.h"
#include "tracks/MidiLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

class LoopTest : public ::testing::Test
{
protected:
    LoopTest() { context->rings = std::make_unique<AllocatorRings>(); }

    // A refused push fails the assertion, which returns from this helper only; the calling test
    // runs on.
    void stockSpareLayers (int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (context->rings->spareLayers.tryPush (std::make_shared<Layer> (1, 8)));
    }

    std::shared_ptr<KavrelContext> context = std::make_shared<KavrelContext>();
    Loop loop { 2 };
};

TEST_F (LoopTest, NewLoopIsEmpty)
{
    EXPECT_EQ (loop.index, 2);
    EXPECT_EQ (loop.playhead, 0);
    EXPECT_EQ (loop.length, 0);
    EXPECT_EQ (loop.currentLayer, -1);
    EXPECT_EQ (loop.progress.load(), 0.0f);
    ASSERT_NE (loop.layers, nullptr);
    EXPECT_TRUE (loop.layers->empty());
    EXPECT_GE (loop.layers->capacity(), (size_t) Loop::reservedLayers);
    EXPECT_EQ (loop.playbackLayer, nullptr);
    EXPECT_EQ (loop.recordingLayer, nullptr);
}

TEST_F (LoopTest, AddLayerTakesSpareLayersUntilTheRingIsEmpty)
{
    stockSpareLayers (3);

    // Passing false appends without selecting, so currentLayer stays at -1. The next call passes
    // true and selects its own new layer, which is why the index goes straight to 1.
    loop.AddLayer (false, context);
    EXPECT_EQ (loop.currentLayer, -1);
    loop.AddLayer (true, context);
    EXPECT_EQ (loop.currentLayer, 1);
    // The last of these two calls is the fourth for three spares: it finds the ring empty and
    // changes neither the list nor currentLayer.
    loop.AddLayer (true, context);
    loop.AddLayer (true, context);

    ASSERT_EQ (loop.layers->size(), 3u);
    EXPECT_EQ (loop.currentLayer, 2);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ ((*loop.layers)[(size_t) i]->index, i);
}

TEST_F (LoopTest, AddLayerTakesNothingWhileSparesAreRenewed)
{
    stockSpareLayers (1);
    context->rings->renewSpares = true;

    loop.AddLayer (true, context);

    EXPECT_TRUE (loop.layers->empty());
    EXPECT_EQ (loop.currentLayer, -1);
    EXPECT_EQ (context->rings->spareLayers.size(), 1u);
}

TEST_F (LoopTest, FlattenedWaveformSumsTheLayersUpToThePlaybackLayer)
{
    for (int i = 0; i < 3; ++i)
    {
        auto layer = std::make_shared<Layer>();
        layer->index = i;
        Waveform::Points level;
        // The layers hold constant levels 1, 2 and 3, so the sum tells which were added: up to
        // index 1 it is 1 + 2 = 3, with the third it would be 6.
        level.fill ((float) (i + 1));
        layer->visualizationBuffer.publish (level.data());
        loop.layers->push_back (layer);
    }

    loop.updateFlattenedVisualizationBuffer();
    EXPECT_EQ (loop.flattenedVisualizationBuffer[0], 0.0f);

    loop.playbackLayer = (*loop.layers)[1];
    loop.updateFlattenedVisualizationBuffer();
    EXPECT_EQ (loop.flattenedVisualizationBuffer[0], 3.0f);
    EXPECT_EQ (loop.flattenedVisualizationBuffer[LayerBase::visualizationPoints - 1], 3.0f);

    loop.clearFlattenedVisualizationBuffer();
    EXPECT_EQ (loop.flattenedVisualizationBuffer[500], 0.0f);
}

// The message thread may add loops past the room reserved; the loops stay the same objects, in
// order, while a reader on another thread keeps finding every one of them.
TEST (LoopListTest, GrowsPastItsRoomKeepingEveryLoopWhereItWas)
{
    LoopList list;
    std::vector<Loop*> added;
    std::atomic<bool> adding { true };
    std::atomic<int> missed { 0 };

    // Added before the reader starts, because the reader expects a first and a last loop from its
    // very first pass.
    list.add (std::make_unique<Loop> (0));
    auto* const first = list[0];
    added.push_back (first);

    std::thread reader ([&] {
        while (adding.load())
            if (list[0] != first || list.getLast() == nullptr)
                ++missed;
    });

    for (int i = 1; i < 5 * LoopList::reservedLoops; ++i)
    {
        list.add (std::make_unique<Loop> (i));
        added.push_back (list.getLast());
    }

    // Must come before the join, as the reader loops until this flag is false.
    adding = false;
    reader.join();

    EXPECT_EQ (missed.load(), 0);
    ASSERT_EQ (list.size(), 5 * LoopList::reservedLoops);

    for (int i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i], added[(size_t) i]);
        EXPECT_EQ (list[i]->index, i);
    }

    EXPECT_EQ (list.removeLast().get(), added.back());
    EXPECT_EQ (list.size(), 5 * LoopList::reservedLoops - 1);
}

TEST (MidiLoopTest, NewMidiLoopIsEmpty)
{
    MidiLoop loop { 1 };

    EXPECT_EQ (loop.index, 1);
    EXPECT_EQ (loop.length, 0);
    EXPECT_EQ (loop.currentLayer, -1);
    ASSERT_NE (loop.layers, nullptr);
    EXPECT_TRUE (loop.layers->empty());
    EXPECT_GE (loop.layers->capacity(), (size_t) MidiLoop::reservedLayers);
}
