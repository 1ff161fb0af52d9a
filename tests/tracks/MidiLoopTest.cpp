/*
 * Tests how a MidiLoop appends layers and sums their waveforms into its flattened buffer. The
 * fixture stocks no spares, and AddLayer still appends a layer on each call. Updating the
 * flattened buffer redraws layers from their notes first, so the tests only add notes and set
 * lengths.
 */
#include "core/KavrelContext.h"
#include "tracks/MidiLayer.h"
#include "tracks/MidiLoop.h"

#include <gtest/gtest.h>

class MidiLoopLayersTest : public ::testing::Test
{
protected:
    // The index is not checked, so the layer must have been added before.
    MidiLayer& layer (int i) { return *(*loop.layers)[(size_t) i]; }

    std::shared_ptr<KavrelContext> context = std::make_shared<KavrelContext>();
    MidiLoop loop { 0 };
};

TEST_F (MidiLoopLayersTest, AddLayerAppendsAnEmptyLayerForTheLoopLength)
{
    loop.AddLayer (false, context);
    EXPECT_EQ (loop.currentLayer, -1);

    // A layer takes the length the loop has when it is added: the first keeps 0, the next two get
    // 48000.
    loop.length = 48000;
    loop.AddLayer (true, context);
    loop.AddLayer (true, context);

    ASSERT_EQ (loop.layers->size(), 3u);
    EXPECT_EQ (loop.currentLayer, 2);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (layer (i).index, i);
        EXPECT_FALSE (layer (i).complete.load());
        EXPECT_TRUE (layer (i).getNotesCopy().empty());
    }

    EXPECT_EQ (layer (0).lengthInSamples.load(), 0);
    EXPECT_EQ (layer (1).lengthInSamples.load(), 48000);
    EXPECT_EQ (loop.playbackLayer, nullptr);
}

// A layer made while the loop was still empty shows nothing until the first take's length is stored.
TEST_F (MidiLoopLayersTest, LayerOfAnEmptyLoopShowsNoWaveformUntilItHasALength)
{
    loop.AddLayer (true, context);
    layer (0).addNote ({ 60, 0.5f, 0, 100 });
    loop.playbackLayer = (*loop.layers)[0];
    loop.length = 1000;

    loop.updateFlattenedVisualizationBuffer();
    EXPECT_EQ (loop.flattenedVisualizationBuffer[0], 0.0f);

    // With a length of 1000 the note from 0 to 100 covers points 0 to 100, both included, so 101
    // is the first silent one.
    layer (0).lengthInSamples = 1000;
    loop.updateFlattenedVisualizationBuffer();
    EXPECT_EQ (loop.flattenedVisualizationBuffer[0], 0.5f);
    EXPECT_EQ (loop.flattenedVisualizationBuffer[100], 0.5f);
    EXPECT_EQ (loop.flattenedVisualizationBuffer[101], 0.0f);
}

TEST_F (MidiLoopLayersTest, FlattenedWaveformRebuildsAndSumsTheLayersUpToThePlaybackLayer)
{
    loop.length = 1000;

    for (int i = 0; i < 3; ++i)
    {
        loop.AddLayer (true, context);
        layer (i).addNote ({ 60, 0.25f * (float) (i + 1), 0, 999 });
    }

    loop.updateFlattenedVisualizationBuffer();
    EXPECT_EQ (loop.flattenedVisualizationBuffer[500], 0.0f);

    loop.playbackLayer = (*loop.layers)[1];
    loop.updateFlattenedVisualizationBuffer();

    EXPECT_EQ (loop.flattenedVisualizationBuffer[0], 0.75f);
    EXPECT_EQ (loop.flattenedVisualizationBuffer[999], 0.75f);
    // The third layer's level is 0.75 as well, the same as 0.25 + 0.5, so the sum alone would not
    // tell them apart. Its blank buffer shows that layers after the playback layer are not even
    // drawn.
    EXPECT_EQ (layer (2).visualizationBuffer[0], 0.0f);

    loop.clearFlattenedVisualizationBuffer();
    EXPECT_EQ (loop.flattenedVisualizationBuffer[0], 0.0f);
}

TEST_F (MidiLoopLayersTest, PlaybackLayerPastTheListSumsEveryLayer)
{
    loop.length = 1000;
    loop.AddLayer (true, context);
    layer (0).addNote ({ 60, 0.5f, 0, 999 });

    auto removed = std::make_shared<MidiLayer> (1000, nullptr);
    // The list holds one layer, so index 5 lies past its end; the sum has to stop at the list and
    // not at the index.
    removed->index = 5;
    loop.playbackLayer = removed;
    loop.updateFlattenedVisualizationBuffer();

    EXPECT_EQ (loop.flattenedVisualizationBuffer[300], 0.5f);
}
