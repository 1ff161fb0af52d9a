#include "engine/AllocatorThread.h"
#include "helpers/PollUntil.h"
#include "tracks/TrackTransportSupport.h"

#include <thread>

// What crosses threads: first halves queued on the message thread while the audio thread drains,
// and the layers the audio thread lets go of, which the allocator thread frees.
class TrackThreadingTest : public TransportBench {};

TEST_F (TrackThreadingTest, QueueTakesFirstHalvesWhileTheAudioThreadDrains)
{
    constexpr int requests = 2000;
    const auto track = makeTrack (false);
    std::atomic<bool> requesting { true };

    std::thread audioThread ([&] {
        while (requesting)
            track->drainAfterQueue();
    });

    for (int i = 0; i < requests; ++i)
    {
        track->StartSoloBefore();
        track->StopSoloBefore();
        track->StartMuteBefore();
        track->StopMuteBefore();
    }

    requesting = false;
    audioThread.join();
    track->drainAfterQueue();
    EXPECT_TRUE (queued (*track).empty());

    // Which halves met in one drain depends on the interleaving; a request made after it
    // must still land as it would on a quiet track.
    track->StopSoloBefore();
    track->drainAfterQueue();
    EXPECT_FALSE (track->isSoloed.load());
    EXPECT_FALSE (track->soloFadeOutPending.load());
    EXPECT_FALSE (track->unmuteFadeInPending.load());
}

TEST_F (TrackThreadingTest, LayersLetGoOnTheAudioThreadAreFreedByTheAllocatorThread)
{
    constexpr int rounds = 50;
    constexpr int layersPerRound = 3;
    std::atomic<int> freed { 0 };
    std::atomic<int> freedOnAudioThread { 0 };
    std::atomic<std::thread::id> audioThreadId;

    const auto deleter = [&] (Layer* layer) {
        if (std::this_thread::get_id() == audioThreadId.load())
            ++freedOnAudioThread;

        ++freed;
        delete layer;
    };

    std::vector<std::shared_ptr<Layer>> made;

    for (int i = 0; i < rounds * layersPerRound; ++i)
        made.emplace_back (new Layer (1, 16), deleter);

    context->maxUndo = 0;
    const auto track = makeTrack (false);
    std::atomic<Track*> noActiveTrack { nullptr };
    AllocatorThread allocator (context, noActiveTrack);
    allocator.start();

    std::thread audioThread ([&, layersMade = std::move (made)]() mutable {
        audioThreadId = std::this_thread::get_id();

        for (int round = 0; round < rounds; ++round)
        {
            for (int i = 0; i < layersPerRound; ++i)
            {
                auto& layer = layersMade[(size_t) (round * layersPerRound + i)];
                layer->index = i;
                track->layers->push_back (std::move (layer));
            }

            *track->currentLayerIndex = layersPerRound - 1;

            // An undo at depth 0 removes the top layer; a reset the others.
            track->SetPreviousBefore();
            track->drainAfterQueue();
            track->StartResetBefore();
            track->drainAfterQueue();
        }
    });

    audioThread.join();

    EXPECT_TRUE (pollUntil ([&] { return freed.load() == rounds * layersPerRound; }));
    EXPECT_EQ (freedOnAudioThread.load(), 0);
    allocator.stop();
}
