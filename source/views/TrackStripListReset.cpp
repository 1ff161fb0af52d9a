#include "views/TrackStripList.h"

#include "engine/PluginProcessor.h"

// Everything runs while no audio block touches the tracks: the reset removes tracks, switches and
// removes loops with their second halves called here, deletes the MIDI tracks and makes the groups
// anew. The views of a track or loop leave the render list before the engine lets it go.
void TrackStripList::totalReset()
{
    notify (onBeforeChainOwnerDeleted);

    processor.runWithTracksHeld ([this] {
        processor.postGlobalCommand (GlobalCommand::stopAll);
        stopEveryTrack();

        processor.changeTrack (0);
        doChangeTrack (0);

        removeOtherTracks();

        if (auto* first = audioTrackAt (0))
        {
            first->ChangeLoopBefore (0);
            first->ChangeLoopAfter();
        }

        removeLoopsOfFirstTrack();
        removeAllMidiStrips();
        processor.deleteAllMidiTracks();
        processor.initGroups();
        notify (onGroupSelectorReset);

        // The second halves run here, as a block would run them: one left queued would empty the
        // first track at the next block, after a project may have been loaded into it.
        if (auto* first = audioTrackAt (0))
        {
            first->StartResetBefore();
            first->drainAfterQueue();
        }

        notify (onLoopViewCleared);
        makeTracks();
        notify (onProjectChanged);
    });
}

void TrackStripList::stopEveryTrack()
{
    const auto stop = [] (TrackBase& track) {
        track.setPlayArmed (false);

        if (track.getSnapMode() == SnapMode::noSync)
            track.StopPlaybackBefore();
    };

    for (int i = 0; auto* track = audioTrackAt (i); ++i)
        stop (*track);

    for (int k = 0; auto* track = midiTrackAt (k); ++k)
        stop (*track);
}

// From the last down to the second. A track the engine keeps (it refuses a bound one) keeps its
// strip too.
void TrackStripList::removeOtherTracks()
{
    for (auto i = processor.tracks.size() - 1; i >= 1; --i)
    {
        if (auto* strip = trackComponents[i])
            removeStripViews (*strip);

        const auto countBefore = processor.tracks.size();
        processor.removeTrack (i);

        if (processor.tracks.size() < countBefore)
        {
            queueTrackRemoval (i);
            doRemoveTrack();
            makeTracks();
            notify (onProjectChanged);
        }
        else if (auto* strip = trackComponents[i])
        {
            for (auto* tile : strip->loops)
                renderLoop.addReference (*tile->thumbnail);

            renderLoop.addReference (*strip->stripThumbnail);
        }
    }
}

// The last tile's thumbnail lets go of its loop before the track hands the loop away.
void TrackStripList::removeLoopsOfFirstTrack()
{
    for (auto* first = audioTrackAt (0); first != nullptr && first->loops.size() >= 2; first = audioTrackAt (0))
    {
        const auto loopsBefore = first->loops.size();

        if (auto* strip = trackComponents[0])
            if (auto* tile = strip->loops[loopsBefore - 1])
                renderLoop.withListLocked ([this, tile] { showLoop (*tile->thumbnail, nullptr); });

        first->RemoveLoopAfter();
        doRemoveLoop();

        if (first->loops.size() == loopsBefore)
            return;
    }
}
