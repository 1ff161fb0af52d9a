/*
 * Carries requests from outside the window to the strips, the panels, the thumbnails and the
 * render loop, and answers questions about what the window shows. Structural work is tracked as
 * bits in pendingRequests: a method that does such work at once also takes its bits back, so that
 * it is not done a second time. Track data shared with the engine is reached through
 * publishedActiveTrack or the selected MIDI track.
 */
#include "editor/PluginEditor.h"

#include "engine/PluginProcessor.h"

// What the project manager, the MIDI-learn controller, the panels and the render thread reach of
// the window.

void KavrelAudioProcessorEditor::onProjectNameChanged (const juce::String& name)
{
    auto& label = headerArea.projectNameLabel;
    label.setText (name, juce::dontSendNotification);
    label.repaint();
}

void KavrelAudioProcessorEditor::onTotalResetRequested()
{
    // Only the two removal bits are taken back, and on both sides of the reset: the first call
    // drops removals still waiting, the second those raised while totalReset runs. Other requests
    // stay pending.
    pendingRequests.fetch_and (~(RemoveTrack | RemoveLoop));
    strips.totalReset();
    pendingRequests.fetch_and (~(RemoveTrack | RemoveLoop));
}

// A project being opened: the strips are made now, the MIDI strips too, so the requests the
// loader sent for its tracks are done, and a later tick does not take the project for changed.
void KavrelAudioProcessorEditor::onTrackCreated (int index)
{
    strips.doCreateTrack (index);
    strips.createStripsForExistingTracks();
    pendingRequests.fetch_and (~(CreateTrack | CreateMidiTrack));
}

void KavrelAudioProcessorEditor::onTracksLoaded() { strips.makeTracks(); }

void KavrelAudioProcessorEditor::onThumbnailVisibilityChanged (bool visible) { mainThumbnail->setVisible (visible); }

void KavrelAudioProcessorEditor::onGroupComboReset()
{
    // The notification is asynchronous, so the selector's listeners run later from the message
    // loop and not inside this call.
    infoAndControlArea->controlArea.groupControlArea.groupSelector.setSelectedId (1, juce::sendNotificationAsync);
}

void KavrelAudioProcessorEditor::markActiveTrackForRefresh (bool shouldRefresh)
{
    // Held across the load and the write, so that no change made under the same lock comes between
    // finding the track and marking it.
    const juce::ScopedLock lock (audioProcessor.tracks.getLock());

    if (auto* track = audioProcessor.publishedActiveTrack.load())
        track->needsRefresh.exchange (shouldRefresh);
}

// Builds a copy of what the strips show. A strip without a track is still listed, with track index
// -1, so callers must expect that value.
std::vector<ProjectTrackStrip> KavrelAudioProcessorEditor::getTrackComponents()
{
    std::vector<ProjectTrackStrip> shown;

    for (auto* strip : strips.trackComponents)
    {
        ProjectTrackStrip entry;
        entry.trackIndex = strip->track != nullptr ? strip->index : -1;
        entry.name = strip->getName();

        for (auto* tile : strip->loops)
            entry.loopIndices.add (tile->loopIndex);

        shown.push_back (entry);
    }

    return shown;
}

int KavrelAudioProcessorEditor::getActiveTrackIdx() { return strips.activeTrackIndex; }

// The loop the active strip shows, which the engine plays.
int KavrelAudioProcessorEditor::getActiveLoopIdx()
{
    const auto* strip = activeStrip();
    // Without an active strip the answer is 0, which a caller cannot tell from the first loop.
    return strip != nullptr ? strip->activeLoop : 0;
}

void KavrelAudioProcessorEditor::markActiveStrip (int stripIndex)
{
    // Only sets the flag; the other strips keep theirs.
    if (auto* strip = strips.trackComponents[stripIndex])
        strip->active = true;
}

//==============================================================================
void KavrelAudioProcessorEditor::onMidiLearnRepaintNeeded() { repaint (getLocalBounds()); }

// Presses on whatever registers this listener arrive in mouseDown and mouseDrag, which look at the
// event's component to see what was hit.
juce::MouseListener* KavrelAudioProcessorEditor::getMouseListenerForOverlays() { return this; }

//==============================================================================
void KavrelAudioProcessorEditor::setHorizontalLayout (bool horizontal) { strips.horizontalLayout = horizontal; }

void KavrelAudioProcessorEditor::relayoutTracks()
{
    // The flag is consumed by the next paint, while resized runs at once and has the strips made
    // again.
    strips.tracksNeedRepaint = true;
    repaint();
    resized();
}

// The Play button's state goes to the selected MIDI track; an audio track follows "play" through
// the button's attachment.
void KavrelAudioProcessorEditor::togglePlay()
{
    const bool on = infoAndControlArea->controlArea.buttonControlArea.transportControlArea.playButton.getToggleState();
    auto* track = selectedMidiTrack();

    // Equal states mean there is nothing to do: with the button on and the track already playing,
    // the call ends here.
    if (strips.selectedMidiTrackIndex < 0 || track == nullptr || track->isPlaying.load() == on)
        return;

    track->setPlayArmed (on);

    // With noSync playback starts or stops here. In the other snap modes only the armed state
    // changes in this method.
    if (track->getSnapMode() == SnapMode::noSync)
    {
        if (on)
            track->StartPlaybackBefore();
        else
            track->StopPlaybackBefore();
    }
}

void KavrelAudioProcessorEditor::toggleClear()
{
    // Set without notification, so the button's listeners do not take the clear for a click.
    infoAndControlArea->controlArea.buttonControlArea.transportControlArea.playButton.setToggleState (
        false, juce::dontSendNotification);

    mainThumbnail->clear();

    if (auto* strip = activeStrip())
        strip->stripThumbnail->clear();

    playheadPosition.exchange (0.0f);
    playbackForward.store (1);

    // A playhead update still waiting is carried out here and its bit dropped, so the direction
    // just reset to forward is shown without waiting.
    if ((pendingRequests.load() & UpdatePlayHead) == 0)
        return;

    showForwardOnActiveThumbnails();
    pendingRequests.fetch_and (~UpdatePlayHead);
}

// True when no track or loop change is outstanding. The two indices count as idle only below zero,
// since 0 is a valid track; bits outside the mask, such as UpdatePlayHead, do not matter.
bool KavrelAudioProcessorEditor::engineSettled() const
{
    constexpr int structural = CreateTrack | RemoveTrack | CreateLoop | RemoveLoop | CreateMidiTrack | RemoveMidiTrack;
    return audioProcessor.pendingTrackChange.load() < 0 && audioProcessor.pendingTrackRemoval.load() < 0
           && (pendingRequests.load() & structural) == 0;
}

//==============================================================================
void KavrelAudioProcessorEditor::renderOpenGL() { renderLoop.renderOpenGL(); }

void KavrelAudioProcessorEditor::newOpenGLContextCreated() { renderLoop.newOpenGLContextCreated(); }

void KavrelAudioProcessorEditor::openGLContextClosing() { renderLoop.openGLContextClosing(); }
