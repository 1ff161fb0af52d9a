#include "helpers/AudioThread.h"
#include "views/StripListBench.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    // Hands the engine's removal notices to the strip list's queue, on whichever thread they come.
    class StripRemovalObserver : public RecordingObserver
    {
    public:
        explicit StripRemovalObserver (TrackStripList& list) : strips (list) {}

        void askToRemoveTrack (int trackIndex) override
        {
            strips.queueTrackRemoval (trackIndex);
            RecordingObserver::askToRemoveTrack (trackIndex);
        }

        void askToRemoveMidiTrack (int trackIndex) override
        {
            strips.queueMidiTrackRemoval (trackIndex);
            RecordingObserver::askToRemoveMidiTrack (trackIndex);
        }

        TrackStripList& strips;
    };
}

class StripRemovalRace : public StripListBench
{
protected:
    StripRemovalRace() { processor.context->observer = &forwarder; }
    ~StripRemovalRace() override { processor.context->observer = nullptr; }

    StripRemovalObserver forwarder { strips };
};

// Meant for the sanitizer builds: the end of a block removes tracks and queues their strips'
// removal while the message thread builds strips and carries the removals out.
TEST_F (StripRemovalRace, StripsFollowTracksThatBlocksRemove)
{
    strips.doCreateTrack (0);

    {
        AudioThread audio (processor, blockSize);

        for (int round = 0; round < 30; ++round)
        {
            toggle ("newTrack");
            toggle ("newMidiTrack");
            strips.createStripsForExistingTracks();

            toggle ("removeTrack");
            toggle ("removeMidiTrack");
            audio.waitForTwoBlocks();

            strips.doRemoveTrack();
            strips.doRemoveMidiTrack();
            strips.makeTracks();
        }
    }

    strips.doRemoveTrack();
    strips.doRemoveMidiTrack();

    ASSERT_EQ (strips.trackComponents.size(), processor.tracks.size());
    ASSERT_EQ (strips.midiTrackComponents.size(), processor.midiTracks.size());

    for (int i = 0; i < processor.tracks.size(); ++i)
        EXPECT_EQ (strips.trackComponents[i]->track, &audioTrack (i));

    for (int k = 0; k < processor.midiTracks.size(); ++k)
        EXPECT_EQ (strips.midiTrackComponents[k]->track, &midiTrack (k));

    EXPECT_EQ (renderLoop.size(), 2 * processor.tracks.size());
}
