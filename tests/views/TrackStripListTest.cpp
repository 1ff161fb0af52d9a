/*
 * Tests how the list keeps its strips, loop tiles and render loop entries in step with the
 * engine's tracks. Strips are built from the tracks; removals are queued by number and carried out
 * together by the next doRemove call, which the tests make themselves. Callbacks pass on the
 * changes of selection, readouts and groups. Each audio strip accounts for one render entry plus
 * one for each of its tiles, so the entry count shows whether a view was left behind or added
 * twice.
 */
#include "views/StripListBench.h"

#include <gtest/gtest.h>

using StripList = StripListBench;

TEST_F (StripList, ExistingTracksGetTheirStripsAndEveryThumbnailOneEntry)
{
    addAudioTracks (2);
    addMidiTracks (2);
    strips.createStripsForExistingTracks();

    // Each entry is the strip's name followed by its position counted from 0 and from 1.
    EXPECT_EQ (stripNames(), juce::StringArray ({ "Track 1/0/1", "Track 2/1/2", "Track 3/2/3" }));
    ASSERT_EQ (strips.midiTrackComponents.size(), 2);
    EXPECT_EQ (strips.midiTrackComponents[1]->getName(), "MIDI Track 2");
    EXPECT_EQ (strips.midiTrackComponents[1]->track, &midiTrack (1));
    // Three audio strips with a thumbnail and one tile each; the two MIDI strips add none.
    EXPECT_EQ (renderLoop.size(), 6);

    auto& first = *strips.trackComponents[0];
    // The strip's thumbnail shows the track's current loop, while each tile shows its own.
    EXPECT_EQ (first.stripThumbnail->loop.load(), audioTrack (0).currentLoop);
    EXPECT_EQ (first.loops[0]->thumbnail->loop.load(), audioTrack (0).loops[0]);
    EXPECT_EQ (first.stripThumbnail->context, processor.context);

    strips.midiTrackComponents[1]->onSelect (*strips.midiTrackComponents[1]);
    EXPECT_EQ (processor.selectedMidiTrack.load(), 1);

    // Numbers that belong to no track build no strip.
    strips.doCreateTrack (7);
    strips.doCreateMidiTrack (-1);
    EXPECT_EQ (strips.trackComponents.size(), 3);
    EXPECT_EQ (strips.midiTrackComponents.size(), 2);
}

TEST_F (StripList, RebuildingTheTilesKeepsOneEntryPerView)
{
    strips.doCreateTrack (0);
    audioTrack (0).AddLoop();
    audioTrack (0).AddLoop();

    // Building a strip that exists already replaces it and picks up the loops added since. Doing
    // it twice must not add entries: one thumbnail and three tiles make 4.
    strips.doCreateTrack (0);
    strips.doCreateTrack (0);

    ASSERT_EQ (strips.trackComponents.size(), 1);
    EXPECT_EQ (strips.trackComponents[0]->loops.size(), 3);
    EXPECT_EQ (strips.trackComponents[0]->getName(), "Track 1");
    EXPECT_EQ (renderLoop.size(), 4);
    EXPECT_EQ (strips.trackComponents[0]->loops[2]->thumbnail->loop.load(), audioTrack (0).loops[2]);
}

TEST_F (StripList, RowsAndGridFollowThePlacementTable)
{
    addAudioTracks (2);
    addMidiTracks (2);
    strips.createStripsForExistingTracks();

    EXPECT_EQ (strips.trackComponents[2]->getBounds(), juce::Rectangle<int> (5, 115, 1190, 50));
    EXPECT_EQ (strips.midiTrackComponents[1]->getBounds(), juce::Rectangle<int> (5, 225, 1190, 40));
    EXPECT_EQ (strips.stripContainer.getHeight(), 265);

    addAudioTracks (2);
    strips.createStripsForExistingTracks();
    // The flag alone moves nothing; makeTracks passes it to the strips and places them again.
    strips.horizontalLayout = false;
    strips.makeTracks();

    // Five strips in four columns: the last one wraps to the second row.
    EXPECT_EQ (strips.trackComponents[4]->getBounds(), juce::Rectangle<int> (5, 56, 290, 43));
    EXPECT_FALSE (strips.trackComponents[4]->horizontalLayout);
    EXPECT_FALSE (strips.trackComponents[4]->stripThumbnail->isVisible());
    // 106 for the two audio rows, and 45 for one line of MIDI strips, 40 high with a gap of 5.
    EXPECT_EQ (strips.stripContainer.getHeight(), 106 + 45);
}

TEST_F (StripList, RebuildRequestLeavesOneStripForTheFirstTrack)
{
    addAudioTracks (2);
    strips.createStripsForExistingTracks();
    strips.activeTrackIndex = 2;

    // -1 is no strip number but the request to rebuild. It leaves a single strip even though the
    // engine still has three tracks.
    strips.queueTrackRemoval (-1);
    strips.doRemoveTrack();

    EXPECT_EQ (stripNames(), juce::StringArray ({ "Track 1/0/1" }));
    EXPECT_EQ (strips.activeTrackIndex, 0);
    EXPECT_EQ (renderLoop.size(), 2);

    // Nothing queued: nothing removed.
    strips.doRemoveTrack();
    EXPECT_EQ (strips.trackComponents.size(), 1);
}

TEST_F (StripList, RemovalRenumbersAndKeepsNames)
{
    addAudioTracks (3);
    strips.createStripsForExistingTracks();
    // Strip 0 becomes the active one, which a removal never takes, so strip 1 is free to go.
    strips.doChangeTrack (0);

    strips.queueTrackRemoval (1);
    strips.doRemoveTrack();

    // Only the positions move up. The names stay, so Track 3 now stands at position 1.
    EXPECT_EQ (stripNames(), juce::StringArray ({ "Track 1/0/1", "Track 3/1/2", "Track 4/2/3" }));
    EXPECT_EQ (renderLoop.size(), 6);

    // The active strip stays, whatever is asked.
    strips.queueTrackRemoval (0);
    strips.queueTrackRemoval (9);
    strips.queueTrackRemoval (-5);
    strips.doRemoveTrack();
    EXPECT_EQ (strips.trackComponents.size(), 3);
}

TEST_F (StripList, StripZeroGoesWhenAnotherStripIsActive)
{
    addAudioTracks (2);
    strips.createStripsForExistingTracks();
    strips.doChangeTrack (2);

    strips.queueTrackRemoval (0);
    strips.doRemoveTrack();

    EXPECT_EQ (stripNames(), juce::StringArray ({ "Track 2/0/1", "Track 3/1/2" }));
    // The active index follows its strip: strip 2 moves to position 1 when strip 0 goes.
    EXPECT_EQ (strips.activeTrackIndex, 1);
    EXPECT_TRUE (strips.trackComponents[1]->active);
}

TEST_F (StripList, RemovalsBetweenTwoTicksAreAllCarriedOut)
{
    addMidiTracks (3);
    strips.createStripsForExistingTracks();
    strips.selectMidiStrip (2);

    // Starts as a real track, so the null found later can only have come from the callback.
    MidiTrack* shown = &midiTrack (2);
    strips.onPianoRollTrackChanged = [&shown] (MidiTrack* track) { shown = track; };

    // Both wait in the queue for one call. The higher number goes first, so the lower one still
    // names the same strip after the first removal.
    strips.queueMidiTrackRemoval (2);
    strips.queueMidiTrackRemoval (1);
    strips.doRemoveMidiTrack();

    ASSERT_EQ (strips.midiTrackComponents.size(), 1);
    EXPECT_EQ (strips.midiTrackComponents[0]->getName(), "MIDI Track 1");
    // The selected strip was among those removed, so the selection is cleared and the piano roll
    // is given null.
    EXPECT_EQ (strips.selectedMidiTrackIndex, -1);
    EXPECT_EQ (shown, nullptr);

    addAudioTracks (2);
    strips.createStripsForExistingTracks();
    strips.doChangeTrack (0);
    strips.queueTrackRemoval (2);
    strips.queueTrackRemoval (1);
    strips.doRemoveTrack();
    EXPECT_EQ (stripNames(), juce::StringArray ({ "Track 1/0/1" }));
}

TEST_F (StripList, LostRequestsRebuildTheStripsFromTheEngine)
{
    addAudioTracks (2);
    strips.createStripsForExistingTracks();
    strips.doChangeTrack (0);

    // The requests pile up with no doRemoveTrack in between. Once some are lost, the strips can no
    // longer be matched to the engine by number, so they are built again from its tracks, of which
    // there are still three.
    for (int i = 0; i < 70; ++i)
        strips.queueTrackRemoval (5);

    strips.doRemoveTrack();
    EXPECT_EQ (stripNames(), juce::StringArray ({ "Track 1/0/1", "Track 2/1/2", "Track 3/2/3" }));
    EXPECT_EQ (renderLoop.size(), 6);
}

TEST_F (StripList, LoopTilesGoFromTheEnd)
{
    auto& track = audioTrack (0);

    for (int i = 0; i < 3; ++i)
        track.AddLoop();

    strips.doCreateTrack (0);
    ASSERT_EQ (strips.trackComponents[0]->loops.size(), 4);
    // Kept only to compare addresses; the tile it belongs to is removed below.
    auto* thirdTile = strips.trackComponents[0]->loops[2]->thumbnail.get();

    // Takes two loops from the track itself, which leaves 2 of 4 while the strip still shows 4
    // tiles.
    track.RemoveLoopAfter();
    track.RemoveLoopAfter();
    int changes = 0;
    strips.onProjectChanged = [&changes] { ++changes; };
    // One call removes as many tiles as the track has lost and reports a project change for each.
    // One thumbnail and two tiles then make 3 render entries.
    strips.doRemoveLoop();

    EXPECT_EQ (strips.trackComponents[0]->loops.size(), 2);
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (renderLoop.size(), 3);

    // Nothing more to remove.
    strips.doRemoveLoop();
    EXPECT_EQ (strips.trackComponents[0]->loops.size(), 2);
    EXPECT_NE (strips.trackComponents[0]->loops[1]->thumbnail.get(), thirdTile);
}

TEST_F (StripList, ChangingTrackClearsTheMidiSelection)
{
    addAudioTracks (1);
    addMidiTracks (1);
    strips.createStripsForExistingTracks();
    strips.selectMidiStrip (0);
    EXPECT_TRUE (strips.midiTrackComponents[0]->selected);

    juce::StringArray readouts;
    int pianoRollChanges = 0;
    strips.onTrackReadoutChanged = [&readouts] (const juce::String& text) { readouts.add ("t" + text); };
    strips.onLoopReadoutChanged = [&readouts] (const juce::String& text) { readouts.add ("l" + text); };
    // Adds 1 only when the piano roll is given no track.
    strips.onPianoRollTrackChanged = [&pianoRollChanges] (MidiTrack* track) { pianoRollChanges += track == nullptr; };

    strips.doChangeTrack (1);
    EXPECT_TRUE (strips.trackComponents[1]->active);
    EXPECT_FALSE (strips.trackComponents[0]->active);
    EXPECT_FALSE (strips.midiTrackComponents[0]->selected);
    EXPECT_EQ (strips.selectedMidiTrackIndex, -1);
    EXPECT_EQ (strips.activeTrackIndex, 1);
    // The readouts count from 1: track index 1 reads 2. A MIDI track carries an M, as in M1 below.
    EXPECT_EQ (readouts, juce::StringArray ({ "t2", "l1" }));
    EXPECT_EQ (pianoRollChanges, 1);

    // Nothing was selected: the piano roll is still told.
    strips.doChangeTrack (0);
    EXPECT_EQ (pianoRollChanges, 2);

    // Numbers without a strip leave the active one as it is.
    strips.doChangeTrack (5);
    strips.doChangeTrack (-1);
    EXPECT_EQ (strips.activeTrackIndex, 0);

    strips.selectMidiStrip (0);
    EXPECT_EQ (readouts[readouts.size() - 1], "tM1");
    // Selecting a MIDI strip takes the highlight from the audio strip, the reverse of what
    // doChangeTrack does above.
    EXPECT_FALSE (strips.trackComponents[0]->active);
}

TEST_F (StripList, GroupNamesAndColoursComeFromTheGroups)
{
    addAudioTracks (2);
    addMidiTracks (1);
    strips.createStripsForExistingTracks();

    {
        // Group members are changed under the lock of the track list.
        const juce::ScopedLock lock (processor.tracks.getLock());
        group ('C').members.push_back (&audioTrack (1));
        group ('J').midiMembers.push_back (&midiTrack (0));
    }

    // A new MIDI strip shows no group before the next makeTracks.
    EXPECT_EQ (strips.midiTrackComponents[0]->groupName, "");

    // Not empty at first, so the empty name checked below proves that the callback was called.
    juce::String infoGroup = "unset";
    strips.onActiveGroupNameChanged = [&infoGroup] (const juce::String& name) { infoGroup = name; };
    strips.makeTracks();

    EXPECT_EQ (strips.trackComponents[1]->groupName, "C");
    // The colour is found by the group's place: A is 0, so C is 2.
    EXPECT_EQ (strips.trackComponents[1]->groupColour, strips.groupColours[2]);
    EXPECT_EQ (strips.trackComponents[0]->groupName, "");
    EXPECT_EQ (strips.trackComponents[0]->groupColour, juce::Colours::black);
    EXPECT_EQ (strips.midiTrackComponents[0]->groupName, "J");
    EXPECT_EQ (infoGroup, "");

    // Without a colour list a grouped strip gets the fully transparent zero colour, not the opaque
    // black of a strip without a group.
    strips.groupColours.clear();
    strips.makeTracks();
    EXPECT_EQ (strips.trackComponents[1]->groupColour.getARGB(), 0u);
}
