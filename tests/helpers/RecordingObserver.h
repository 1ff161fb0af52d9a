/*
 * Turns the engine's calls into counts that a test can read, with no other effect. The fields are
 * atomic, so calls may arrive on another thread while the test reads them. Nothing resets them: a
 * test compares with an earlier reading or takes a new observer.
 */
#pragma once

#include "core/Observer.h"

#include <atomic>

// Counts the editor notifications the engine sends, and keeps the last arguments.
class RecordingObserver : public Observer
{
public:
    void askToCreateTrack() override { ++tracksCreated; }
    void askToChangeTrack (int trackIndex) override { ++trackChanges; lastTrackIndex = trackIndex; }
    void askToRemoveTrack (int trackIndex) override
    {
        ++trackRemovals;
        lastTrackIndex = trackIndex;
        // A removal of -1 counts as a rebuild as well: after removals of 2 and -1, trackRemovals
        // is 2 and rebuilds is 1.
        if (trackIndex == -1)
            ++rebuilds;
    }
    void askToCreateMidiTrack() override { ++midiTracksCreated; }
    void askToSelectMidiTrack (int trackIndex) override { ++midiTrackSelections; lastTrackIndex = trackIndex; }
    void askToRemoveMidiTrack (int trackIndex) override { ++midiTrackRemovals; lastTrackIndex = trackIndex; }
    void askToUpdatePlayState (int trackIndex) override { ++playStateUpdates; lastTrackIndex = trackIndex; }
    void askToUpdatePlayHead (int, bool) override { ++playHeadUpdates; }
    void askToUpdateHostPosition (int) override { ++hostPositionUpdates; }
    void askToChangeLoop (int, int) override { ++loopChanges; }
    void askToChangeLayer (int, int) override { ++layerChanges; }
    void askToCreateLoop() override { ++loopsCreated; }
    void askToRemoveLoop() override { ++loopsRemoved; }
    void askToToggleLayout() override { ++layoutToggles; }

    std::atomic<int> tracksCreated { 0 }, trackChanges { 0 }, trackRemovals { 0 }, rebuilds { 0 };
    std::atomic<int> midiTracksCreated { 0 }, midiTrackSelections { 0 }, midiTrackRemovals { 0 };
    std::atomic<int> playStateUpdates { 0 }, playHeadUpdates { 0 }, hostPositionUpdates { 0 };
    std::atomic<int> loopChanges { 0 }, layerChanges { 0 }, loopsCreated { 0 }, loopsRemoved { 0 };
    std::atomic<int> layoutToggles { 0 };
    // Shared by the track, MIDI track and play state calls, so it holds the index of whichever
    // came last; -1 is also the value before the first.
    std::atomic<int> lastTrackIndex { -1 };
};
