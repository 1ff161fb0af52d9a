#include "engine/ManagedProcessorBench.h"
#include "helpers/AudioThread.h"

#include <atomic>
#include <thread>

using ConcurrentTrackManagement = ManagedProcessorBench;

// Meant for the ThreadSanitizer build: it reports any unsynchronised access on the way.
TEST_F (ConcurrentTrackManagement, TracksAndGroupsChangeWhileBlocksRun)
{
    {
        AudioThread audio (processor, blockSize);

        for (int round = 0; round < 40; ++round)
        {
            toggle ("newTrack");
            toggle ("newMidiTrack");
            processor.askTrackChange (round % 3);
            toggle ("nextTrack");
            processor.selectMidiTrack (0);
            setParameter ("selectGroup", static_cast<float> (round % 10));
            toggle ("addToGroup");
            processor.deselectMidiTrack();
            toggle ("addToGroup");
            toggle ("previousTrack");
            toggle ("removeFromGroup");
            toggle ("removeTrack");

            if (round % 2 == 1)
                toggle ("removeMidiTrack");

            if (round % 10 == 9)
                processor.initGroups();

            audio.waitForTwoBlocks();
        }
    }

    // The end of a block did carry out changes and removals meanwhile.
    EXPECT_GT (observer.trackChanges.load(), 0);
    EXPECT_GT (observer.trackRemovals.load(), 0);

    for (int i = 0; i < processor.tracks.size(); ++i)
        EXPECT_EQ (audioTrack (i).index, static_cast<std::uint32_t> (i));

    EXPECT_EQ (boundTracks(), 1);

    for (auto& group : processor.groups)
    {
        for (auto* member : group->members)
            EXPECT_TRUE (processor.tracks.contains (member)) << group->name;

        for (auto* member : group->midiMembers)
            EXPECT_TRUE (processor.midiTracks.contains (member)) << group->name;
    }
}
