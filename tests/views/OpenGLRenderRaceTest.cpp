#include "engine/ManagedProcessorBench.h"
#include "helpers/AudioThread.h"
#include "views/OpenGLAudioThumbnail.h"
#include "views/OpenGLRenderLoop.h"
#include "views/OpenGLTestRig.h"

#include <set>

#if defined(__SANITIZE_THREAD__)
// Mesa's software renderer is not instrumented: its own worker threads look racy from outside.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\n";
}
#endif

namespace
{
constexpr int raceRemoveTrackBit = 0x20;
constexpr int raceRemoveLoopBit = 0x100;

// The editor's part of a removal, as small as it can be: the engine's notification sets a
// request bit that holds every thumbnail; the tick nulls the thumbnails of loops that are gone.
class RenderRaceObserver : public RecordingObserver
{
public:
    void askToRemoveTrack (int trackIndex) override
    {
        pendingRequests.fetch_or (raceRemoveTrackBit);
        RecordingObserver::askToRemoveTrack (trackIndex);
    }

    void askToRemoveLoop() override
    {
        pendingRequests.fetch_or (raceRemoveLoopBit);
        RecordingObserver::askToRemoveLoop();
    }

    std::atomic<int> pendingRequests { 0 };
};

class OpenGLRenderRace : public ManagedProcessorBench
{
protected:
    OpenGLRenderRace()
    {
        processor.context->observer = &editor;
        renderLoop.setContext (processor.context);
        renderLoop.removalPending = [this] {
            return (editor.pendingRequests.load() & (raceRemoveLoopBit | raceRemoveTrackBit)) != 0;
        };
        // Passes back to back, so that they overlap every removal.
        renderLoop.sleep = [] (int) { std::this_thread::yield(); };
        // Attached last: the render thread starts here.
        rig = std::make_unique<OpenGLTestRig> (400, 300, &renderLoop);
    }

    ~OpenGLRenderRace() override
    {
        renderLoop.withListLocked ([this] {
            for (auto& thumbnail : thumbnails)
                renderLoop.removeReference (thumbnail.get());
        });
        thumbnails.clear();
        // The views hand their GL objects to the render thread; the framework's detach reads its
        // work queue unguarded, so the queue is emptied first.
        rig->onGL ([] {});
        rig.reset();
        processor.context->observer = nullptr;
    }

    std::set<Loop*> liveLoops()
    {
        std::set<Loop*> live;
        const juce::ScopedLock lock (processor.tracks.getLock());
        for (auto* track : processor.tracks)
            for (int i = 0; i < track->loops.size(); ++i)
                live.insert (track->loops[i]);
        return live;
    }

    // One editor tick: removals first, all under the write lock (the bits cleared before the
    // lists are read, so a removal that comes meanwhile keeps its bit), then new thumbnails.
    void tick()
    {
        std::vector<std::unique_ptr<OpenGLAudioThumbnail>> gone;

        renderLoop.withListLocked ([&] {
            if (editor.pendingRequests.exchange (0) == 0)
                return;

            const auto live = liveLoops();
            for (auto it = thumbnails.begin(); it != thumbnails.end();)
            {
                if (live.count ((*it)->loop.load()) != 0)
                {
                    ++it;
                    continue;
                }
                (*it)->loop = nullptr;
                renderLoop.removeReference (it->get());
                gone.push_back (std::move (*it));
                it = thumbnails.erase (it);
            }
        });

        gone.clear();

        for (auto* loop : liveLoops())
        {
            const auto shown = std::any_of (thumbnails.begin(), thumbnails.end(),
                                            [loop] (const auto& t) { return t->loop.load() == loop; });
            if (! shown)
                addThumbnail (*loop);
        }
    }

    void addThumbnail (Loop& loop)
    {
        auto thumbnail = std::make_unique<OpenGLAudioThumbnail> (loop.progress, true);
        thumbnail->mode = thumbnails.size() % 2 == 0 ? OpenGLAudioThumbnail::flattened : OpenGLAudioThumbnail::layered;
        thumbnail->openGLContext = rig->context;
        thumbnail->setContext (processor.context);
        thumbnail->visibleLayers = 3;
        thumbnail->playbackLayerCount = 3;
        thumbnail->loop = &loop;
        thumbnail->totalLength = 8000.0f;
        const auto slot = (int) thumbnails.size();
        rig->window.addAndMakeVisible (*thumbnail);
        thumbnail->setBounds ((slot % 8) * 50, (slot / 8 % 6) * 50, 48, 48);
        renderLoop.addReference (*thumbnail);
        thumbnails.push_back (std::move (thumbnail));
    }

    RenderRaceObserver editor;
    OpenGLRenderLoop renderLoop;
    std::unique_ptr<OpenGLTestRig> rig;
    std::vector<std::unique_ptr<OpenGLAudioThumbnail>> thumbnails;
};
} // namespace

// Meant for the sanitizer builds too: a thumbnail drawn from a freed loop or track shows there.
TEST_F (OpenGLRenderRace, TracksAndLoopsGoWhileTheRenderThreadDraws)
{
    ASSERT_TRUE (rig->isReady());

    {
        AudioThread audio (processor, blockSize, 0.2f);
        tick();

        for (int round = 0; round < 30; ++round)
        {
            toggle ("newTrack");
            toggle ("newLoop");
            toggle ("newLoop");
            audio.waitForTwoBlocks();
            tick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

            toggle ("removeLoop");
            if (round % 2 == 1)
                toggle ("removeTrack");
            audio.waitForTwoBlocks();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (3);
            tick();
        }
    }

    EXPECT_GT (editor.loopsRemoved.load(), 0);
    EXPECT_GT (editor.trackRemovals.load(), 0);
    EXPECT_GT (renderLoop.size(), 0);
    // Two boundaries a pass: the render thread drew all along.
    EXPECT_GT (processor.context->renderPasses.stamp(), 40u);
}

// The performer scrolls, resizes and switches layouts while frames run: the render thread draws
// from the places the message thread took, never from the components it is moving.
TEST_F (OpenGLRenderRace, ViewsMovedAndHiddenWhileTheRenderThreadDraws)
{
    ASSERT_TRUE (rig->isReady());
    tick();
    ASSERT_FALSE (thumbnails.empty());
    renderLoop.updatePlacements();
    const auto passesBefore = processor.context->renderPasses.stamp();

    for (int round = 0; round < 200; ++round)
    {
        for (size_t i = 0; i < thumbnails.size(); ++i)
        {
            auto& thumbnail = *thumbnails[i];
            thumbnail.setBounds ((round * 7 + (int) i * 50) % 350, (round * 3) % 250, 48 + round % 5, 48);
            thumbnail.setVisible (round % 3 != 0);
        }

        renderLoop.updatePlacements();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    const auto placed = thumbnails.front()->getPlacement();
    ASSERT_TRUE (placed.has_value());
    EXPECT_EQ (placed->areaInTopLevel, thumbnails.front()->getBounds());

    // On a busy machine the render thread may not have had a turn during the rounds.
    for (int i = 0; i < 1000 && processor.context->renderPasses.stamp() <= passesBefore; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_GT (processor.context->renderPasses.stamp(), passesBefore);
}
