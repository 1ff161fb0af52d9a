#include "tracks/Track.h"

#include "core/KavrelContext.h"
#include "core/MessageThreadCheck.h"

#include <utility>

// Loops, layers, undo and redo.

void Track::AddLoop()
{
    loops.add (std::make_unique<Loop> (loops.size()));
}

// Making a loop allocates: off the message thread (a host's change inside its audio callback)
// the track takes one the allocator thread made, and only while its list has room. With none
// to take the request is dropped, and the log says so.
bool Track::addLoopHere()
{
    if (MessageThreadCheck::isMessageThread())
    {
        AddLoop();
        return true;
    }

    std::unique_ptr<Loop> spare;

    if (! loops.hasRoom() || context->rings == nullptr || ! context->rings->takeSpareLoop (spare))
    {
        context->logWith ([] (std::string& line) { line.append ("New loop dropped: none was ready"); });
        return false;
    }

    spare->index = loops.size();
    loops.add (std::move (spare));
    return true;
}

void Track::RegisterLoop (int loop)
{
    if (! juce::isPositiveAndBelow (loop, loops.size()))
        return;

    currentLoop = loops[loop];
    playhead = &currentLoop->playhead;
    loopLength = &currentLoop->length;
    currentLayerIndex = &currentLoop->currentLayer;
    loopProgress = &currentLoop->progress;
    layers = currentLoop->layers;
    currentLoop->playhead = 0;

    playbackSynchronizer->position = &currentLoop->playhead;
    playbackSynchronizer->target = &currentLoop->length;
    recordingSynchronizer->position = &recordPosition;
    recordingSynchronizer->target = &currentLoop->length;
}

void Track::processNewLoop()
{
    if (! addLoopHere())
        return;

    if (auto observer = editorObserver (false))
        observer->askToCreateLoop();
}

// Every reference dropped here goes to the allocator thread: a reset runs on the audio thread.
void Track::RemoveAllLayers()
{
    auto& list = *currentLoop->layers;

    while (! list.empty())
    {
        auto last = takeLastLayer (list);
        retireLayer (last);
    }

    currentLoop->currentLayer = -1;
    retireLayer (currentLoop->playbackLayer);
    retireLayer (currentLoop->recordingLayer);
}

//==============================================================================
void Track::processRemoveLoop()
{
    if (loops.size() < 2)
        return;

    queueAfterHalf (&Track::RemoveLoopAfter);

    if (currentLoop == loops.getLast())
        ChangeLoopBefore (currentLoop->index - 1);
}

// The removed loop, with the layers it holds, is destroyed on the allocator thread.
void Track::RemoveLoopAfter()
{
    if (loops.size() < 2)
        return;

    // Nowhere to hand it: it stays.
    if (context->rings == nullptr || context->rings->retiredLoops.isFull())
        return;

    if (currentLoop == loops.getLast())
        RegisterLoop (currentLoop->index - 1);

    auto removed = loops.removeLast();

    // Numbered before the window is told, so a tick that sees the number also sees the request.
    if (auto observer = editorObserver (false))
    {
        removed->windowRemoval = context->renderPasses.announceLoopRemoval();
        observer->askToRemoveLoop();
    }

    if (! context->rings->retireLoop (removed))
        loops.add (std::move (removed)); // the list kept its storage, so nothing allocates

    resetRealignment();
}

//==============================================================================
// The flag does not change what is done: a layer added for a pass is always the current one.
std::shared_ptr<Layer> Track::AddLayer (bool)
{
    currentLoop->AddLayer (true, context);

    if ((int) layers->size() >= Loop::mergeThreshold)
        oldestLayersMergeWanted = true;
    return layers->empty() ? nullptr : layers->back();
}

void Track::mergeOldestLayers (std::shared_ptr<juce::AudioBuffer<float>> sum, int count)
{
    auto& list = *layers;
    list[0]->setBuffer (std::move (sum));

    for (int i = 1; i < count; ++i)
        removeLayerAt (1);

    *currentLayerIndex -= count - 1;
    list[0]->makeVisualizationBuffer (*loopLength);
    currentLoop->updateFlattenedVisualizationBuffer();
    needsRefresh = true;
}

void Track::setActivePlaybackLayer (std::shared_ptr<Layer> layer)
{
    replaceLoopLayer (currentLoop->playbackLayer, std::move (layer));
}

void Track::setActiveRecordingLayer (std::shared_ptr<Layer> layer)
{
    replaceLoopLayer (currentLoop->recordingLayer, std::move (layer));
}

std::shared_ptr<Layer> Track::getActivePlaybackLayer()
{
    auto& list = *layers;

    if (list.empty())
        return {};

    if (currentLoop->playbackLayer != nullptr)
        return currentLoop->playbackLayer;

    // A pass still being recorded in the top layer is not heard yet.
    const auto count = (int) list.size();
    const auto settled = count >= 2 && ! list.back()->complete ? count - 2 : count - 1;
    *currentLayerIndex = settled;
    currentLoop->playbackLayer = list[(size_t) settled];
    return currentLoop->playbackLayer;
}

void Track::updateVisualizationBuffers()
{
    if (layers->empty() || currentLoop->recordingLayer == nullptr)
        return;

    currentLoop->recordingLayer->makeVisualizationBuffer (*loopLength);
    getActivePlaybackLayer();
    currentLoop->updateFlattenedVisualizationBuffer();
}

void Track::SetPreviousBefore()
{
    const auto heard = getActivePlaybackLayer();

    // The first layer cannot be undone.
    if (heard == nullptr || heard->bufferCopy() == nullptr || heard->index == 0)
        return;

    queueAfterHalf (&Track::SetPreviousAfter);
    heard->fadeOutPending = true;
}

// One undo is one step down. With a maximum undo depth the history above the new current
// layer is trimmed to that many undone layers; when that removes the layer that was current,
// the removal is the step (depth 0: one undo removes the top layer).
void Track::SetPreviousAfter()
{
    if (auto heard = currentLoop->playbackLayer)
        heard->fadeOutPending = false;

    auto& list = *layers;
    const auto current = *currentLayerIndex;

    if (current > 0)
    {
        const auto newCurrent = current - 1;
        const auto maxUndo = context->maxUndo.load();
        // Trimming a layer a take still writes into would leave the take without its layer.
        const auto trimmed = maxUndo >= 0 && ! isRecording && (int) list.size() > newCurrent + 1 + maxUndo;

        if (trimmed)
        {
            if (auto observer = editorObserver (false))
                observer->askToChangeLayer ((int) index, currentLoop->playbackLayer != nullptr ? currentLoop->playbackLayer->index : current);

            while ((int) list.size() > newCurrent + 1 + maxUndo)
                removeLastLayer();
        }

        *currentLayerIndex = newCurrent;
        context->contentChanged.store (true, std::memory_order_relaxed);
    }

    const auto heard = *currentLayerIndex;

    if (juce::isPositiveAndBelow (heard, (int) list.size()))
        replaceLoopLayer (currentLoop->playbackLayer, list[(size_t) heard]);
}

void Track::requestUndo()
{
    undoRequests.fetch_add (1);
}

void Track::requestRedo()
{
    redoRequests.fetch_add (1);
}

void Track::requestLoopRemoval()
{
    loopRemovalRequests.fetch_add (1);
}

void Track::requestStripButton (StripButton button)
{
    stripButtonRequests.tryPush (button);
}

void Track::runHandedOverRequests()
{
    endWaitingNoSyncTake();

    for (auto button = StripButton::record; stripButtonRequests.tryPop (button);)
        runStripButton (button);

    for (auto undos = undoRequests.exchange (0); undos > 0; --undos)
        SetPreviousBefore();

    for (auto redos = redoRequests.exchange (0); redos > 0; --redos)
        processNextChange();

    for (auto removals = loopRemovalRequests.exchange (0); removals > 0; --removals)
        processRemoveLoop();
}

// The top layer can be redone only once its pass is finished.
int Track::highestRedoableLayer() const
{
    const auto& list = *layers;
    const auto count = (int) list.size();
    return list.back()->complete ? count - 1 : count - 2;
}

void Track::processNextChange()
{
    if (layers->size() < 2)
        return;

    const auto highest = highestRedoableLayer();

    if (highest != 0 && *currentLayerIndex < highest)
        queueAfterHalf (&Track::SetNextAfter);
}

void Track::SetNextAfter()
{
    auto& list = *layers;

    if (list.size() < 2)
        return;

    const auto highest = highestRedoableLayer();

    if (highest == 0)
        return;

    if (*currentLayerIndex < highest)
    {
        *currentLayerIndex += 1;
        context->contentChanged.store (true, std::memory_order_relaxed);
    }

    if (juce::isPositiveAndBelow (*currentLayerIndex, (int) list.size()))
        replaceLoopLayer (currentLoop->playbackLayer, list[(size_t) *currentLayerIndex]);

    auto heard = currentLoop->playbackLayer;

    if (heard == nullptr)
        return;

    heard->fadeInPending = true;

    if (auto observer = editorObserver (false))
        observer->askToChangeLayer ((int) index, heard->index);
}

//==============================================================================
bool Track::hasUndoneLayers() const
{
    const auto current = *currentLayerIndex;
    return current >= 0 && current < (int) layers->size() - 1;
}

void Track::dropUndoneLayers()
{
    while (hasUndoneLayers())
        removeLastLayer();
}

// The loop's own references to the layer go first, while the list still holds it, so the
// reference handed to the allocator thread is the audio thread's last.
void Track::removeLastLayer()
{
    auto& list = *layers;
    auto& last = list.back();

    if (currentLoop->playbackLayer == last)
        retireLayer (currentLoop->playbackLayer);

    if (currentLoop->recordingLayer == last)
        retireLayer (currentLoop->recordingLayer);

    auto taken = takeLastLayer (list);
    retireLayer (taken);
}

// Out of the list in one step under its lock, so a reader holding the lock never meets an
// emptied entry.
std::shared_ptr<Layer> Track::takeLastLayer (std::vector<std::shared_ptr<Layer>>& list)
{
    const juce::SpinLock::ScopedLockType hold (currentLoop->listLock);
    auto last = std::move (list.back());
    list.pop_back();
    return last;
}

// The loop's own references first, then the list's; the layers above move down one place.
void Track::removeLayerAt (int position)
{
    auto& list = *layers;
    auto& layer = list[(size_t) position];

    if (currentLoop->playbackLayer == layer)
        retireLayer (currentLoop->playbackLayer);

    if (currentLoop->recordingLayer == layer)
        retireLayer (currentLoop->recordingLayer);

    std::shared_ptr<Layer> taken;
    {
        const juce::SpinLock::ScopedLockType hold (currentLoop->listLock);
        taken = std::move (layer);
        list.erase (list.begin() + position);

        for (auto i = (size_t) position; i < list.size(); ++i)
            list[i]->index = (int) i;
    }

    retireLayer (taken);
}

void Track::replaceLoopLayer (std::shared_ptr<Layer>& slot, std::shared_ptr<Layer> layer)
{
    if (slot == layer)
        return;

    releaseLayerReference (slot);
    slot = std::move (layer);
}

// A layer still in the current loop's list survives this reference; one taken out of it may not.
void Track::releaseLayerReference (std::shared_ptr<Layer>& reference)
{
    if (reference == nullptr)
        return;

    const auto& list = *layers;
    const auto position = reference->index;
    const auto listed = juce::isPositiveAndBelow (position, (int) list.size()) && list[(size_t) position] == reference;

    if (listed)
        reference.reset();
    else
        retireLayer (reference);
}

void Track::retireLayer (std::shared_ptr<Layer>& reference)
{
    if (reference == nullptr)
        return;

    if (context != nullptr && context->rings != nullptr && context->rings->retireLayer (reference))
        return;

    // More than the ring holds was retired within one allocator pass: released here after all.
    reference.reset();
}
