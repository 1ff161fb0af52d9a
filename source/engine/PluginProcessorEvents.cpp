#include "engine/PluginProcessor.h"

#include <algorithm>

// The per-block transport events of the current track, on the audio thread. The group lists
// are read under the lock of `tracks`, which is always taken before that of `midiTracks`.

namespace ProcessorEvents
{
    bool holdsMidiTrack (const TrackGroup* group, const MidiTrack* track)
    {
        return group != nullptr
               && std::find (group->midiMembers.begin(), group->midiMembers.end(), track) != group->midiMembers.end();
    }
}

TrackBase* KavrelAudioProcessor::getCurrentTrack()
{
    const auto selected = selectedMidiTrack.load();

    if (selected >= 0)
    {
        const juce::ScopedLock lock (midiTracks.getLock());

        if (selected < midiTracks.size())
            return midiTracks.getUnchecked (selected);
    }

    return activeTrack;
}

bool KavrelAudioProcessor::liesInBlock (int offset) const
{
    return offset >= 0 && offset < context->currentBlockSize.load();
}

void KavrelAudioProcessor::applyToGroup (TrackBase& current, TrackOperation operation)
{
    const juce::ScopedLock lock (tracks.getLock());

    if (getActiveTrackGroup() == nullptr)
    {
        operation (&current);
        return;
    }

    for (auto* member : activeGroup->members)
        operation (member);

    for (auto* member : activeGroup->midiMembers)
        operation (member);
}

void KavrelAudioProcessor::applyToAllTracks (TrackOperation operation)
{
    {
        const juce::ScopedLock lock (tracks.getLock());

        for (auto* track : tracks)
            operation (track);
    }

    const juce::ScopedLock lock (midiTracks.getLock());

    for (auto* track : midiTracks)
        operation (track);
}

//==============================================================================
// Looks at the active audio track only, whatever the current track is.
void KavrelAudioProcessor::captureTrigger (int& recordStartOffset)
{
    auto* track = activeTrack;

    if (track == nullptr || track->isRecording || ! track->isRecordingArmed() || ! track->isAutoTrigger()
        || track->triggerFired)
        return;

    const auto& input = *context->buffer;
    const auto channels = juce::jmin (context->numInputChannels.load(), input.getNumChannels());
    const auto length = juce::jmin (context->currentBlockSize.load(), input.getNumSamples());

    if (channels <= 0 || recordStartOffset != -1)
        return;

    // Channel by channel: a crossing in a later channel is never looked at once an earlier
    // channel has one.
    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* samples = input.getReadPointer (channel);

        for (int i = 0; i < length; ++i)
        {
            if (std::abs ((double) samples[i]) > context->triggerThreshold)
            {
                recordStartOffset = i;
                track->triggerFired = true;
                return;
            }
        }
    }
}

//==============================================================================
// A start in the block wins over a stop in the same block.
void KavrelAudioProcessor::handlePlaybackEvent (int startOffset, int stopOffset)
{
    auto* current = getCurrentTrack();

    if (current == nullptr)
        return;

    if (liesInBlock (startOffset))
        carryOutPlaybackStart (*current, startOffset);
    else if (liesInBlock (stopOffset))
        carryOutPlaybackStop (*current, stopOffset);
}

// A start is heard from its offset in the block on; a stop fades out ending at its offset.
void KavrelAudioProcessor::carryOutPlaybackStart (TrackBase& current, int offset)
{
    const auto start = [offset] (TrackBase* track) {
        if (track->getTrackType() == TrackBase::midiTrackType)
        {
            static_cast<MidiTrack*> (track)->startPlaybackAt (offset);
            return;
        }

        track->StartPlaybackBefore();
        track->playbackStartOffset = offset;
    };

    if (isGlobalCommandPending (GlobalCommand::resumeAll))
    {
        // Only what the global pause stopped, and nothing that already plays again.
        applyToAllTracks ([&start] (TrackBase* track) {
            if (track->pausedByPauseAll && ! track->isPlaying)
                start (track);
        });
        clearGlobalCommand (GlobalCommand::resumeAll);
    }
    else if (isGlobalCommandPending (GlobalCommand::startAll))
    {
        applyToAllTracks ([&start] (TrackBase* track) {
            if (! track->isPlaying)
                start (track);
        });
        clearGlobalCommand (GlobalCommand::startAll);
    }
    else
    {
        applyToGroup (current, start);
    }
}

void KavrelAudioProcessor::carryOutPlaybackStop (TrackBase& current, int offset)
{
    if (isGlobalCommandPending (GlobalCommand::pauseAll))
    {
        applyToAllTracks ([offset] (TrackBase* track) {
            if (! track->isPlaying)
                return;

            stopTrackAt (*track, offset, true);
            track->pausedByPauseAll = true;
        });
        clearGlobalCommand (GlobalCommand::pauseAll);
    }
    else if (isGlobalCommandPending (GlobalCommand::stopAll))
    {
        applyToAllTracks ([offset] (TrackBase* track) {
            if (track->isPlaying)
                stopTrackAt (*track, offset, false);
        });

        {
            const juce::ScopedLock lock (tracks.getLock());

            if (activeTrack != nullptr && activeTrack->isRecording)
                activeTrack->StopRecordingBefore();
        }

        clearGlobalCommand (GlobalCommand::stopAll);
    }
    else
    {
        const auto pause = ! current.isStopArmed();
        applyToGroup (current, [offset, pause] (TrackBase* track) { stopTrackAt (*track, offset, pause); });
    }
}

// An audio track is rendered up to the stop's offset, a MIDI track plays its notes up to it.
void KavrelAudioProcessor::stopTrackAt (TrackBase& track, int offset, bool pause)
{
    if (track.getTrackType() == 1)
    {
        static_cast<MidiTrack&> (track).stopPlaybackAt (offset, pause);
        return;
    }

    if (! pause || track.isPlaying)
        track.playbackStopOffset = offset;

    pause ? track.PausePlaybackBefore() : track.StopPlaybackBefore();
}

// Recording never reaches a group.
void KavrelAudioProcessor::handleRecordingEvent (int startOffset, int stopOffset)
{
    auto* current = getCurrentTrack();

    if (current == nullptr)
        return;

    if (current->getTrackType() == TrackBase::midiTrackType)
    {
        auto& midiTrack = static_cast<MidiTrack&> (*current);

        if (liesInBlock (startOffset))
            midiTrack.startTakeAt (startOffset);
        else if (liesInBlock (stopOffset))
            midiTrack.stopTakeAt (stopOffset);

        return;
    }

    if (liesInBlock (startOffset))
    {
        // The take begins at its offset, not at the block's first sample.
        if (current == activeTrack)
            activeTrack->recordStartOffset = startOffset;

        current->StartRecordingBefore();

        if (current == activeTrack && ! activeTrack->recordingJustStarted)
            activeTrack->recordStartOffset = 0;
    }
    else if (liesInBlock (stopOffset))
        current->StopRecordingBefore();
}

void KavrelAudioProcessor::handleReverseEvent (int startOffset, int stopOffset)
{
    auto* current = getCurrentTrack();

    if (current == nullptr)
        return;

    if (liesInBlock (startOffset))
        applyToGroup (*current, [] (TrackBase* track) { track->StartReverse(); });
    else if (liesInBlock (stopOffset))
        applyToGroup (*current, [] (TrackBase* track) { track->StopReverse(); });
}

// "Mute all" reaches every audio track by its own arming; MIDI tracks took theirs from the
// command itself.
void KavrelAudioProcessor::handleMuteEvent (int offset)
{
    auto* current = getCurrentTrack();

    if (current == nullptr || ! liesInBlock (offset))
        return;

    const auto muteAt = [offset] (TrackBase& track, bool mutes) {
        track.audibilityChangeOffset = offset;
        mutes ? track.StartMuteBefore() : track.StopMuteBefore();
    };

    if (isGlobalCommandPending (GlobalCommand::muteAll))
    {
        {
            const juce::ScopedLock lock (tracks.getLock());

            for (auto* track : tracks)
                muteAt (*track, track->isMuteArmed());
        }

        clearGlobalCommand (GlobalCommand::muteAll);
    }
    else
    {
        const auto mutes = current->isMuteArmed();
        applyToGroup (*current, [&muteAt, mutes] (TrackBase* track) { muteAt (*track, mutes); });
    }
}

// Every member of the active group moves by as many loops as the active track, counted around
// its own loops; MIDI members keep theirs.
void KavrelAudioProcessor::handleLoopChangeEvent (int offset)
{
    auto* active = activeTrack;

    if (active == nullptr || ! liesInBlock (offset))
        return;

    const juce::ScopedLock lock (tracks.getLock());
    // The new loop starts at the change's offset: by the end of the block it has run this far.
    const auto lead = context->currentBlockSize.load() - offset;

    if (getActiveTrackGroup() == nullptr)
    {
        active->ChangeLoopBefore (active->loopChangeTarget);
        active->loopChangeLead = lead;
        return;
    }

    const auto step = active->loopChangeTarget - active->currentLoop->index;

    for (auto* member : activeGroup->members)
    {
        member->ChangeLoopBefore (step % member->loops.size() + member->currentLoop->index);
        member->loopChangeLead = lead;
    }
}

//==============================================================================
// A new solo silences the tracks outside it with a fade-out and ends any earlier solo; ending
// a solo fades the other tracks back in.
bool KavrelAudioProcessor::handleSoloEvent (int offset)
{
    auto* current = getCurrentTrack();

    if (current == nullptr || ! liesInBlock (offset))
        return false;

    anySolo = current->isSoloArmed();

    {
        // Whatever the change makes heard or silent, it does so from its sample on.
        const juce::ScopedLock lock (tracks.getLock());

        for (auto* track : tracks)
            track->audibilityChangeOffset = offset;
    }

    if (anySolo)
        switchSoloOn (*current);
    else
        switchSoloOff (*current);

    return true;
}

void KavrelAudioProcessor::switchSoloOn (TrackBase& current)
{
    const auto silence = [] (TrackBase& track) {
        if (track.isSoloed)
            track.StopSoloBefore();

        track.muteFadeOutPending = true;
    };

    const juce::ScopedLock lock (tracks.getLock());
    auto* group = getActiveTrackGroup() != nullptr ? activeGroup : nullptr;

    if (group == nullptr)
        current.StartSoloBefore();

    for (auto* track : tracks)
        if (group != nullptr ? ! group->Contains (track) : track != &current)
            silence (*track);

    {
        const juce::ScopedLock midiLock (midiTracks.getLock());

        for (auto* track : midiTracks)
            if (group != nullptr ? ! ProcessorEvents::holdsMidiTrack (group, track) : track != &current)
                silence (*track);
    }

    if (group != nullptr)
        applyToGroup (current, [] (TrackBase* track) { track->StartSoloBefore(); });
}

void KavrelAudioProcessor::switchSoloOff (TrackBase& current)
{
    const juce::ScopedLock lock (tracks.getLock());
    auto* group = getActiveTrackGroup() != nullptr ? activeGroup : nullptr;

    if (group == nullptr)
        current.StopSoloBefore();

    for (auto* track : tracks)
        if (group == nullptr || ! group->Contains (track))
            track->unmuteFadeInPending = true;

    {
        const juce::ScopedLock midiLock (midiTracks.getLock());

        for (auto* track : midiTracks)
            if (! ProcessorEvents::holdsMidiTrack (group, track))
                track->unmuteFadeInPending = true;
    }

    if (group != nullptr)
        applyToGroup (current, [] (TrackBase* track) { track->StopSoloBefore(); });
}

//==============================================================================
// A stop, pause, mute, loop change or solo that falls less than a fade length after this block
// silences its tracks from its own sample on: their fade-out begins here, ahead of it. The
// offsets are those the events would act at, counted from this block's start.
void KavrelAudioProcessor::fadeOutAheadOfTransitions (int playStop, int muteAt, int loopChangeAt, int soloAt)
{
    auto* current = getCurrentTrack();

    if (current == nullptr)
        return;

    const juce::ScopedLock lock (tracks.getLock());

    if (fallsInFadeAfterBlock (playStop))
        fadeOutAheadOfStop (*current, playStop);

    if (fallsInFadeAfterBlock (muteAt))
        fadeOutAheadOfMute (*current, muteAt);

    if (fallsInFadeAfterBlock (loopChangeAt) && activeTrack != nullptr)
    {
        if (getActiveTrackGroup() == nullptr)
            activeTrack->fadeOutAheadTo = loopChangeAt;
        else
            for (auto* member : activeGroup->members)
                member->fadeOutAheadTo = loopChangeAt;
    }

    if (fallsInFadeAfterBlock (soloAt))
        fadeOutAheadOfSolo (*current, soloAt);
}

bool KavrelAudioProcessor::fallsInFadeAfterBlock (int offset) const
{
    const auto n = context->currentBlockSize.load();
    return offset >= n && offset - context->fadeLength.load() < n;
}

void KavrelAudioProcessor::fadeOutAheadOfStop (TrackBase& current, int offset)
{
    const auto ahead = [offset] (TrackBase* track) {
        if (track->getTrackType() == TrackBase::audioTrackType && track->isPlaying)
            static_cast<Track*> (track)->fadeOutAheadTo = offset;
    };

    if (isGlobalCommandPending (GlobalCommand::pauseAll) || isGlobalCommandPending (GlobalCommand::stopAll))
        for (auto* track : tracks)
            ahead (track);
    else
        applyToGroup (current, ahead);
}

void KavrelAudioProcessor::fadeOutAheadOfMute (TrackBase& current, int offset)
{
    if (isGlobalCommandPending (GlobalCommand::muteAll))
    {
        for (auto* track : tracks)
            if (track->isMuteArmed() && ! track->isMuted)
                track->fadeOutAheadTo = offset;
    }
    else if (current.isMuteArmed())
    {
        applyToGroup (current, [offset] (TrackBase* track) {
            if (track->getTrackType() == TrackBase::audioTrackType)
                static_cast<Track*> (track)->fadeOutAheadTo = offset;
        });
    }
}

// A solo silences every track outside it; ending one silences a soloed track that is muted.
void KavrelAudioProcessor::fadeOutAheadOfSolo (TrackBase& current, int offset)
{
    const auto soloOn = current.isSoloArmed();
    auto* group = getActiveTrackGroup() != nullptr ? activeGroup : nullptr;

    for (auto* track : tracks)
    {
        const auto inSolo = group != nullptr ? group->Contains (track) : track == &current;
        const auto silenced = soloOn ? ! inSolo : inSolo && track->isSoloed && track->isMuted;

        if (silenced)
            track->fadeOutAheadTo = offset;
    }
}
