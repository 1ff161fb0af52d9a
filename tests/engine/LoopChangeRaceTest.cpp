#include "engine/ManagedProcessorBench.h"
#include "helpers/AudioThread.h"
#include "helpers/PollUntil.h"
#include "helpers/TemporaryHome.h"

using ConcurrentLoopChanges = ManagedProcessorBench;

// Meant for the ThreadSanitizer build. Takes, undo, redo and resets run on the audio thread while
// the allocator thread analyses, trims, grows, quantises and bounces the same loop.
TEST_F (ConcurrentLoopChanges, PostProcessingKeepsUpWithTakesUndoAndReset)
{
    const TemporaryHome home;
    auto& track = audioTrack (0);
    setParameter ("snap", (float) SnapMode::noSync);
    setParameter ("bounceMode", (float) BounceMode::both);

    {
        AudioThread audio (processor, blockSize, 0.25f);

        for (int round = 0; round < 12; ++round)
        {
            SCOPED_TRACE (round);
            setParameter ("mode", (float) (round % 4 == 3 ? RecordMode::append : RecordMode::overdub));
            ASSERT_TRUE (pollUntil ([&] {
                return processor.context->rings->spareLayers.size() >= 2;
            }));

            toggle ("record");
            audio.waitForBlocks (40);
            toggle ("record");
            audio.waitForBlocks (20);

            if (! track.quantizePending.load())
            {
                track.quantizeGrid = 500;
                track.quantizeStrength = 100.0f;
                track.quantizePending = true;
            }

            toggle ("undo");
            audio.waitForTwoBlocks();
            toggle ("redo");
            ASSERT_TRUE (pollUntil ([&] { return ! track.quantizePending.load(); }));

            toggle ("stop");
            audio.waitForTwoBlocks();
            toggle ("bounce");
            ASSERT_TRUE (pollUntil ([&] {
                return ! track.bounceInternalRequested.load() && ! track.bounceExportRequested.load();
            }));

            toggle ("play");

            if (round % 5 == 4)
                toggle ("reset");

            audio.waitForTwoBlocks();
        }
    }

    // A bounce on the stopped track left one layer; later takes added to it, resets emptied it.
    ASSERT_NE (track.layers, nullptr);
    EXPECT_LE ((int) track.layers->size(), 12 * 3);
    EXPECT_LT (*track.currentLayerIndex, (int) track.layers->size());

    for (const auto& layer : *track.layers)
        ASSERT_NE (layer->buffer, nullptr);

    EXPECT_TRUE (AllocatorThread::getExportFolder().getChildFile ("bounce_track0.wav").existsAsFile());
}
