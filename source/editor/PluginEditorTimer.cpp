/*
 * Brings the editor's strips, thumbnails and panels in line with the processor, one timer tick at
 * a time. A tick first commits a learned mapping if there is one, then runs the requested steps in
 * table order, then the steps that run on every tick, and last reports which removed loops the
 * window no longer shows. Requests arrive as bits in pendingRequests with their arguments in
 * separate atomics, so repeated requests of one kind share a single run. Track data that the audio
 * blocks move is read under the tracks lock. An exception ends the tick, so the later steps and
 * the loop report wait for another one.
 */
#include "editor/PluginEditor.h"

#include "editor/CommandIds.h"
#include "engine/PluginProcessor.h"

#include <algorithm>

namespace
{
    // The eight flags a strip shows, copied from its track; true when any of them changed.
    template <typename Strip>
    bool copyDisplayState (Strip& strip, TrackBase& track)
    {
        // The two arrays are matched by position, so a new flag must go at the same place in both.
        const bool flags[] { track.isRecording.load(), track.isPlaying.load(), track.isMuted.load(),
                             track.isSoloed.load(), track.isRecordingArmed(), track.isPlayArmed(),
                             track.isMuteArmed(), track.isSoloArmed() };
        bool* shown[] { &strip.recording, &strip.playing, &strip.muted, &strip.soloed,
                        &strip.recordArmed, &strip.playArmed, &strip.muteArmed, &strip.soloArmed };
        bool changed = false;

        for (size_t i = 0; i < std::size (flags); ++i)
        {
            // The short circuit skips only the comparison. The copy below still runs for the
            // remaining flags after the first difference is found.
            changed = changed || *shown[i] != flags[i];
            *shown[i] = flags[i];
        }

        return changed;
    }
}

// Requests taken in one tick run in this order, not in the order they were made. Creating comes
// before changing, so a track or loop created and selected between two ticks has its strip or tile
// before the selection looks for it. The array size is part of the type and must grow with a new
// entry.
const std::array<KavrelAudioProcessorEditor::RequestStep, 13> KavrelAudioProcessorEditor::requestSteps {{
    { UpdatePlayHead, &KavrelAudioProcessorEditor::applyPlayHead },
    { CreateTrack, &KavrelAudioProcessorEditor::createTrackStrip },
    { CreateMidiTrack, &KavrelAudioProcessorEditor::createMidiTrackStrip },
    { RemoveMidiTrack, &KavrelAudioProcessorEditor::removeMidiTrackStrip },
    { ChangeTrack, &KavrelAudioProcessorEditor::changeTrackStrip },
    { SelectMidiTrack, &KavrelAudioProcessorEditor::selectMidiTrackStrip },
    { CreateLoop, &KavrelAudioProcessorEditor::createLoopTile },
    { RemoveTrack, &KavrelAudioProcessorEditor::removeTrackStrip },
    { ChangeLoop, &KavrelAudioProcessorEditor::changeLoopTiles },
    { ChangeLayer, &KavrelAudioProcessorEditor::changeLayer },
    { RemoveLoop, &KavrelAudioProcessorEditor::removeLoopTile },
    { UpdatePlayState, &KavrelAudioProcessorEditor::updatePlayState },
    { ToggleLayout, &KavrelAudioProcessorEditor::toggleLayout },
}};

// Clears this bit alone and reports whether it was set. The acquire pairs with the release that
// set the bit, so an argument stored before the request is visible to the step.
bool KavrelAudioProcessorEditor::takeRequest (int bit)
{
    return (pendingRequests.fetch_and (~bit, std::memory_order_acquire) & bit) != 0;
}

// A step that throws ends the tick and is tried again on the next one, a few times; then its
// request is dropped and logged, so one broken request cannot freeze the window for good.
// Whatever ends a tick is logged.
void KavrelAudioProcessorEditor::timerCallback()
{
    // Read before any step runs: a loop whose removal is counted during this tick may still be
    // picked up by a thumbnail, so it has to wait for a later tick.
    const auto loopRemovalsBefore = audioProcessor.context->renderPasses.loopRemovalsSoFar();

    try
    {
        if (commitLearnedMapping)
            commitLearnedMapping();

        runRequestSteps();
        // These come before the loop report because updateLoopVisualiser moves the large view off
        // a removed loop. Reversed, the report would still find the old pointer and hold back the
        // release for a tick.
        runEveryTickSteps();
        letGoOfRemovedLoops (loopRemovalsBefore);
    }
    catch (const std::exception& failure)
    {
        audioProcessor.context->logMessage ("A window update ended early: " + juce::String (failure.what()));
    }
    catch (...)
    {
        audioProcessor.context->logMessage ("A window update ended early");
    }
}

// A loop leaves its track's list before its removal is counted: once no thumbnail points
// outside the lists, every loop removed up to the count read before the tick may be freed.
void KavrelAudioProcessorEditor::letGoOfRemovedLoops (juce::uint32 removalsCounted)
{
    const auto* shown = mainThumbnail != nullptr ? mainThumbnail->loop.load() : nullptr;
    // A view without a loop passes at once. Otherwise the pointer is just looked up in the tracks'
    // lists, under the lock that guards them, and the loop itself is not read.
    const auto mainShowsLiveLoop = shown == nullptr || [&] {
        const juce::ScopedLock lock (audioProcessor.tracks.getLock());
        return std::any_of (audioProcessor.tracks.begin(), audioProcessor.tracks.end(),
                            [shown] (const Track* track) { return track->loops.contains (shown); });
    }();

    if (mainShowsLiveLoop && strips.pointsOnlyToLiveLoops())
        audioProcessor.context->renderPasses.windowLetGoOfLoopsUpTo (removalsCounted);
}

void KavrelAudioProcessorEditor::runRequestSteps()
{
    for (const auto& step : requestSteps)
    {
        if (! takeRequest (step.bit))
            continue;

        try
        {
            (this->*step.run)();
            requestFailures.erase (step.bit);
        }
        catch (...)
        {
            // The count covers failures in a row, since a success erases it. With a limit of 3,
            // the first two failures set the bit again and end the tick, and the third drops the
            // request and lets the loop go on to the next step.
            if (++requestFailures[step.bit] < maxRequestAttempts)
            {
                // The bit was cleared when the request was taken, so it must be set again for the
                // next tick to retry. The retry runs the step from its beginning.
                pendingRequests.fetch_or (step.bit);
                throw;
            }

            requestFailures.erase (step.bit);
            audioProcessor.context->logMessage ("A window update failed again and again and was dropped: request "
                                                + juce::String::toHexString (step.bit));
        }
    }
}

void KavrelAudioProcessorEditor::runEveryTickSteps()
{
    updateLoopVisualiser();
    feedInputView();
    updateAudioStripLights();
    updateMidiStrips();
    repaintPianoRoll();
    pollMidiOutputs();
    followSelectedGroupInEffectsPanel();
    paintInfoSection();
    enableBounceButton();
    restOrWakeMeters();
    renderLoop.updatePlacements();
}

void KavrelAudioProcessorEditor::restOrWakeMeters()
{
    const auto shown = renderLoop.isWindowShown();

    for (auto* meter : { &infoAndControlArea->controlArea.buttonControlArea.inOutControlArea.inputMeter, &headerArea.outputMeter })
        shown ? meter->wakeIfSounding() : meter->rest();
}

//==============================================================================
void KavrelAudioProcessorEditor::applyPlayHead() { showForwardOnActiveThumbnails(); }

void KavrelAudioProcessorEditor::showForwardOnActiveThumbnails()
{
    auto* strip = activeStrip();

    if (strip == nullptr)
        return;

    // askToUpdatePlayHead stores 1 for forward and 0 for reversed.
    const bool forward = playbackForward.load() == 1;
    mainThumbnail->forward = forward;
    strip->stripThumbnail->forward = forward;

    for (auto* tile : strip->loops)
        tile->thumbnail->forward = forward;
}

void KavrelAudioProcessorEditor::createTrackStrip()
{
    // The current count is the index after the last strip: with three strips, at 0 to 2, the new
    // one gets 3.
    strips.doCreateTrack (strips.trackComponents.size());
    markProjectChanged();
}

void KavrelAudioProcessorEditor::createMidiTrackStrip()
{
    strips.doCreateMidiTrack (strips.midiTrackComponents.size());
    markProjectChanged();
}

void KavrelAudioProcessorEditor::removeMidiTrackStrip()
{
    // Marked first, so the project counts as changed even if the removal below throws partway.
    markProjectChanged();
    strips.doRemoveMidiTrack();
    removeMidiTrackIndex.store (-1);
}

void KavrelAudioProcessorEditor::changeTrackStrip() { strips.doChangeTrack (changeTrackIndex.load()); }

void KavrelAudioProcessorEditor::selectMidiTrackStrip()
{
    strips.selectMidiStrip (selectMidiTrackIndex.load());
    selectMidiTrackIndex.store (-1);
}

void KavrelAudioProcessorEditor::createLoopTile() { strips.addLoopTileToActiveStrip(); }

void KavrelAudioProcessorEditor::removeTrackStrip()
{
    markProjectChanged();
    strips.doRemoveTrack();
    strips.makeTracks();
}

// Entries that name no strip or no tile are dropped (a tile may be missing for a track that was
// not active when its loop was made); the others are applied in turn.
void KavrelAudioProcessorEditor::changeLoopTiles()
{
    loopBecomingActive = -1;

    for (int trackIndex = 0; trackIndex < loopChangeSlots; ++trackIndex)
    {
        // Taking the index and leaving -1 is one atomic step, so a change stored right after it
        // stays for the next tick. A slot keeps the latest request: if track 2 is asked for loop 0
        // and then loop 3 before a tick, only tile 3 is selected.
        const auto loopIndex = loopChanges[(size_t) trackIndex].exchange (-1, std::memory_order_relaxed);

        if (loopIndex < 0)
            continue;

        TrackComponent* strip = nullptr;

        // Strips are matched by their own index, not by their position in the list.
        for (auto* candidate : strips.trackComponents)
            if (candidate->index == trackIndex)
                strip = candidate;

        if (strip == nullptr || ! juce::isPositiveAndBelow (loopIndex, strip->loops.size()))
            continue;

        strip->selectLoopTile (loopIndex);

        // The blocks move a track's current loop under the tracks lock.
        Loop* loop = nullptr;
        {
            const juce::ScopedLock lock (audioProcessor.tracks.getLock());
            loop = strip->track != nullptr ? strip->track->currentLoop : nullptr;
        }

        if (loop == nullptr)
            continue;

        // The thumbnail keeps an address inside the loop, so the loop must outlive this use. That
        // is why removed loops wait for the window to let go of them.
        strip->stripThumbnail->value = &loop->progress;

        // The readout counts from 1, so the loop at index 0 reads as "1".
        if (strip == activeStrip() && strips.onLoopReadoutChanged)
            strips.onLoopReadoutChanged (juce::String (strip->activeLoop + 1));

        strips.tracksNeedRepaint = true;
    }
}

void KavrelAudioProcessorEditor::changeLayer()
{
    const auto layer = changeLayerIndex.load();

    if (layer < 0)
        return;

    // An index becomes a count: layer 2 means three layers, 0 to 2. Later in the tick
    // updateLoopVisualiser sets the large view's count again from the active loop's published
    // layer, while the strip's thumbnail keeps the value given here.
    mainThumbnail->playbackLayerCount = layer + 1;

    if (auto* strip = activeStrip())
        strip->stripThumbnail->playbackLayerCount = layer + 1;
}

void KavrelAudioProcessorEditor::removeLoopTile() { strips.doRemoveLoop(); }

void KavrelAudioProcessorEditor::updatePlayState()
{
    const auto trackIndex = playStateTrackIndex.load();
    TrackComponent* strip = nullptr;

    for (auto* candidate : strips.trackComponents)
        if (candidate->index == trackIndex)
            strip = candidate;

    if (strip == nullptr || strip->track == nullptr)
        return;

    // The result is ignored because this strip was asked for by index and is repainted in any
    // case. The MIDI strips below are repainted only where a flag changed.
    copyDisplayState (*strip, *strip->track);
    strip->repaint();

    for (auto* midiStrip : strips.midiTrackComponents)
        if (midiStrip->track != nullptr && copyDisplayState (*midiStrip, *midiStrip->track))
            midiStrip->repaint();
}

// A mapped "Toggle Layout" runs as its command does, once per press.
void KavrelAudioProcessorEditor::toggleLayout()
{
    // Presses are counted because the request bit alone would merge them: two presses before a
    // tick toggle twice and end in the starting layout. Passing false runs the command at once, so
    // one toggle finishes before the next begins.
    for (auto presses = layoutToggles.exchange (0); presses > 0; --presses)
        headerArea.commandManager->invokeDirectly (CommandIds::toggleLayout, false);
}

//==============================================================================
// The active loop goes to the large view, the active strip's thumbnail and its current tile.
void KavrelAudioProcessorEditor::updateLoopVisualiser()
{
    auto* strip = activeStrip();

    if (strip == nullptr)
        return;

    // The blocks move the current loop under the tracks lock and publish its length and playing layer.
    Loop* loop = nullptr;
    float length = 0.0f;
    int current = -1;
    {
        // Pointer, length and layer are read under one lock so that they belong to the same
        // current loop. Without a loop the length is 0 and the layer -1, which ends as a layer
        // count of 1 below.
        const juce::ScopedLock lock (audioProcessor.tracks.getLock());
        auto* track = audioProcessor.activeTrack;

        if (track == nullptr)
            return;

        loop = track->currentLoop;
        length = loop != nullptr ? static_cast<float> (loop->publishedLength.load (std::memory_order_relaxed)) : 0.0f;
        current = loop != nullptr ? loop->publishedCurrentLayer.load (std::memory_order_relaxed) : -1;
    }

    const auto sampleRate = audioProcessor.context->sampleRate.load();
    std::vector<OpenGLAudioThumbnail*> shown { mainThumbnail.get(), strip->stripThumbnail.get() };

    if (auto* tile = strip->loops[strip->activeLoop])
        shown.push_back (tile->thumbnail.get());

    for (auto* thumbnail : shown)
    {
        thumbnail->loop = loop;
        thumbnail->totalLength = length;
        thumbnail->sampleRate = sampleRate;
    }

    // The index only: the playback layer itself belongs to the audio thread.
    mainThumbnail->playbackLayerCount = current >= 0 ? current + 1 : 1;
}

void KavrelAudioProcessorEditor::feedInputView()
{
    auto& frame = infoAndControlArea->controlArea.thumbnailAndGroupArea;

    // Reads until the scope is empty, because more samples than one buffer holds may have gathered
    // since the last tick. Only the first count samples of the reused buffer are fresh.
    for (auto count = audioProcessor.inputScope.read (inputViewSamples); count > 0;
         count = audioProcessor.inputScope.read (inputViewSamples))
        frame.showInput (inputViewSamples.getArrayOfReadPointers(), inputViewSamples.getNumChannels(), count);
}

void KavrelAudioProcessorEditor::clearInputView()
{
    infoAndControlArea->controlArea.thumbnailAndGroupArea.clearInput();
}

// Only the active track tells the window of its changes; a global command such as Stop All
// changes the others silently, so every strip follows its track here.
void KavrelAudioProcessorEditor::updateAudioStripLights()
{
    for (auto* strip : strips.trackComponents)
        if (strip->track != nullptr && copyDisplayState (*strip, *strip->track))
            strip->repaint();
}

void KavrelAudioProcessorEditor::updateMidiStrips()
{
    for (auto* strip : strips.midiTrackComponents)
    {
        if (strip->track != nullptr)
        {
            copyDisplayState (*strip, *strip->track);

            // Reading and clearing the flag in one step keeps a refresh requested just afterwards
            // for the next tick.
            if (strip->track->needsRefresh.exchange (false))
                strip->repaint();
        }

        // A running strip is repainted on each tick, even when no flag changed.
        if (strip->recording || strip->playing)
            strip->repaint();
    }
}

void KavrelAudioProcessorEditor::repaintPianoRoll()
{
    auto& pianoRoll = infoAndControlArea->controlArea.thumbnailAndGroupArea.midiThumbnail;
    auto* strip = strips.midiTrackComponents[strips.selectedMidiTrackIndex];

    if (pianoRoll.isVisible() && strip != nullptr && strip->track != nullptr
        && (strip->track->isRecording.load() || strip->track->isPlaying.load()))
        pianoRoll.repaint();
}

void KavrelAudioProcessorEditor::pollMidiOutputs()
{
    // With a period of 4, three calls return here and the fourth polls and restarts the count.
    if (midiOutputPollTicks++ < midiOutputPollPeriod - 1)
        return;

    midiOutputPollTicks = 0;
    const auto count = countMidiOutputs();
    // The flag tells of a drop since the previous poll: going from 3 outputs to 2 sets it, and a
    // next poll that still finds 2 clears it. A negative last count means there is nothing to
    // compare with yet, so no loss is reported.
    audioProcessor.midiOutputLost.store (lastMidiOutputCount >= 0 && count < lastMidiOutputCount);
    lastMidiOutputCount = count;
}

void KavrelAudioProcessorEditor::followSelectedGroupInEffectsPanel()
{
    if (pluginChainEditor == nullptr || ! pluginChainEditor->isVisible())
        return;

    const auto target = pluginChainEditor->target;

    // A panel showing another kind of target is left alone. Comparing the groups first means
    // setGroup runs when the selection differs, not on every tick.
    if ((target == EffectChainTarget::none || target == EffectChainTarget::group)
        && pluginChainEditor->group != audioProcessor.selectedGroup)
        pluginChainEditor->setGroup (audioProcessor.selectedGroup, audioProcessor.context->sampleRate.load(),
                                     audioProcessor.context->blockSize.load());
}

void KavrelAudioProcessorEditor::enableBounceButton()
{
    auto& buttons = infoAndControlArea->controlArea.buttonControlArea;
    buttons.modeAndNavigationControlArea.modeControlArea.recordModeBox.setEnabled (true);

    // Bouncing is offered only while the active track neither records nor plays. Without an active
    // track the button keeps its last state.
    if (auto* track = audioProcessor.publishedActiveTrack.load())
        buttons.transportControlArea.bounceButton.setEnabled (! track->isRecording.load() && ! track->isPlaying.load());
}

// The piano roll and the audio thumbnail area take turns: a track shows the roll, and null hides
// it and brings the audio view back.
void KavrelAudioProcessorEditor::showPianoRoll (MidiTrack* track)
{
    auto& large = infoAndControlArea->controlArea.thumbnailAndGroupArea;
    auto& pianoRoll = large.midiThumbnail;
    pianoRoll.track = track;
    pianoRoll.resetView();
    pianoRoll.repaint();
    pianoRoll.setVisible (track != nullptr);
    large.thumbnailArea.setVisible (track == nullptr);
    large.repaint();
}
