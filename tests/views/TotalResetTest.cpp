/*
 * Checks that a total reset brings the engine, the strips and the views back to one empty track
 * with one loop, no MIDI tracks and new groups. The fixture first moves each of these away from
 * that state and logs the strip list's callbacks, so the tests can check both the outcome and the
 * order of the teardown. One test repeats the reset while blocks run on another thread.
 */
#include "helpers/AudioThread.h"
#include "tracks/Layer.h"
#include "views/StripListBench.h"

#include <gtest/gtest.h>

// Three audio tracks (the first with three loops and in a group), two MIDI tracks, their strips.
class TotalReset : public StripListBench
{
protected:
    TotalReset()
    {
        audioTrack (0).AddLoop();
        audioTrack (0).AddLoop();
        addAudioTracks (2);
        addMidiTracks (2);
        processor.selectMidiTrack (1);

        {
            const juce::ScopedLock lock (processor.tracks.getLock());
            group ('B').members.push_back (&audioTrack (0));
            group ('C').midiMembers.push_back (&midiTrack (0));
        }

        strips.createStripsForExistingTracks();
        // The strip list and the processor are each told to change track, after the strips exist.
        // Both then start on track 2, so finding track 0 active afterwards is the work of the
        // reset.
        strips.doChangeTrack (2);
        processor.changeTrack (2);
        // Kept only to compare addresses, never dereferenced: the reset replaces the group it
        // points to.
        oldGroups = processor.groups.front().get();

        // The callbacks are set last, so the set-up above leaves nothing in the log. This one
        // writes the track counts at the moment of the call, which shows whether the owners were
        // still there.
        strips.onBeforeChainOwnerDeleted = [this] {
            events.add ("chain owners: " + juce::String (processor.tracks.size()) + " "
                        + juce::String (processor.midiTracks.size()));
        };
        strips.onGroupSelectorReset = [this] { events.add ("group selector"); };
        strips.onLoopViewCleared = [this] { events.add ("loop view"); };
        strips.onProjectChanged = [this] { ++projectChanges; };
    }

    // The state that must hold after any reset, whatever came before. The sizes are asserted
    // before the elements are used, so a wrong count ends the helper instead of reading past the
    // end.
    void expectOneEmptyTrack()
    {
        ASSERT_EQ (processor.tracks.size(), 1);
        EXPECT_EQ (audioTrack (0).loops.size(), 1);
        EXPECT_EQ (audioTrack (0).currentLoop, audioTrack (0).loops[0]);
        EXPECT_EQ (processor.activeTrack, &audioTrack (0));
        EXPECT_TRUE (audioTrack (0).isActive());
        EXPECT_EQ (processor.midiTracks.size(), 0);
        EXPECT_EQ (processor.selectedMidiTrack.load(), -1);

        ASSERT_EQ (processor.groups.size(), 10u);
        EXPECT_NE (processor.groups.front().get(), oldGroups);
        EXPECT_EQ (processor.selectedGroup, processor.groups.front().get());
        EXPECT_EQ (processor.selectedGroup->name, "A");
        EXPECT_EQ (processor.activeGroup, processor.groups.front().get());

        for (auto& fresh : processor.groups)
        {
            EXPECT_TRUE (fresh->members.empty());
            EXPECT_TRUE (fresh->midiMembers.empty());
        }

        EXPECT_EQ (stripNames(), juce::StringArray ({ "Track 1/0/1" }));
        EXPECT_EQ (strips.trackComponents[0]->loops.size(), 1);
        EXPECT_TRUE (strips.trackComponents[0]->active);
        EXPECT_EQ (strips.midiTrackComponents.size(), 0);
        EXPECT_EQ (strips.activeTrackIndex, 0);
        // One entry for the strip's own thumbnail and one for its single loop tile.
        EXPECT_EQ (renderLoop.size(), 2);
        EXPECT_EQ (strips.trackComponents[0]->groupName, "");
        EXPECT_GT (projectChanges, 0);
    }

    juce::StringArray events;
    int projectChanges = 0;
    const TrackGroup* oldGroups = nullptr;
};

// No audio device: nothing waits for a block that never comes.
TEST_F (TotalReset, LeavesOneTrackOneLoopNoMidiAndTenNewGroups)
{
    strips.totalReset();

    // The log has at least three entries, so the last two are looked up from the end; others may
    // stand between them and the first.
    expectOneEmptyTrack();
    // The effects panel lets go of every chain before any owner goes.
    ASSERT_GE (events.size(), 3);
    EXPECT_EQ (events[0], "chain owners: 3 2");
    EXPECT_EQ (events[events.size() - 2], "group selector");
    EXPECT_EQ (events[events.size() - 1], "loop view");
    // No block has run since the reset, so the command is still waiting to be taken.
    EXPECT_TRUE (processor.isGlobalCommandPending (GlobalCommand::stopAll));
}

TEST_F (TotalReset, StopsTracksWithoutSyncAndClearsTheFirstTrack)
{
    audioTrack (1).setSnapMode ((int) SnapMode::noSync);
    audioTrack (0).setSnapMode ((int) SnapMode::noSync);
    audioTrack (0).StartPlaybackBefore();
    // Gives the loop a layer and a length, so that a cleared loop can be told from one that was
    // empty all along.
    audioTrack (0).loops[0]->layers->push_back (std::make_shared<Layer> (2, 64));
    audioTrack (0).loops[0]->length = 64;

    strips.totalReset();

    EXPECT_FALSE (audioTrack (0).isPlayArmed());
    EXPECT_FALSE (audioTrack (0).isPlaying.load());

    // Cleared at once: a reset left for the next block would clear a project loaded meanwhile.
    EXPECT_EQ (audioTrack (0).currentLoop->length, 0);
    EXPECT_TRUE (audioTrack (0).currentLoop->layers->empty());
    // The queue is shared with the audio thread and is read only under its lock. An entry left in
    // it would still act on the cleared track in a later block.
    const juce::SpinLock::ScopedLockType lock (audioTrack (0).afterQueueLock);
    EXPECT_TRUE (audioTrack (0).afterQueue.empty());
}

// The second reset starts from the state the first one leaves, so nothing may depend on there
// being something to remove. The last three log entries belong to that second run, which finds 1
// audio and 0 MIDI tracks.
TEST_F (TotalReset, OneTrackOneLoopStillClears)
{
    strips.totalReset();
    strips.totalReset();

    expectOneEmptyTrack();
    EXPECT_EQ (events[events.size() - 3], "chain owners: 1 0");
}

// For the sanitizer builds: blocks run on their own thread through the whole reset.
TEST_F (TotalReset, BlocksRunningMeanwhileNeverSeeAHalfDoneReset)
{
    {
        // The inner scope ends the audio thread's object before expectOneEmptyTrack reads the
        // engine.
        AudioThread audio (processor, blockSize, 0.1f);
        // Makes sure that blocks are really running when the reset begins.
        audio.waitForTwoBlocks();
        strips.totalReset();
        audio.waitForTwoBlocks();

        // Blocks go on after the reset: its clearing of the track is carried out.
        EXPECT_EQ (audioTrack (0).currentLoop->length, 0);
    }

    expectOneEmptyTrack();
}
