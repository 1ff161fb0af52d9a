#include "tracks/TrackTransportSupport.h"

// The transport requests that reach the active track as parameter changes.
class TrackArmingTest : public TransportBench
{
protected:
    std::unique_ptr<Track> makeNoSyncTrack()
    {
        auto track = makeTrack (true);
        setShared ("snap", 0.0f);
        return track;
    }
};

// A "No Sync" take is started by the audio thread at the end of the block under way: the take
// changes what the audio thread plays.
TEST_F (TrackArmingTest, RecordWithNoSyncStartsTheTakeAtTheEndOfTheBlockOtherwiseOnlyArms)
{
    const auto track = makeNoSyncTrack();

    setShared ("record", 1.0f);
    EXPECT_TRUE (track->noSyncTakeWaiting.load());
    EXPECT_FALSE (track->isRecording.load());
    EXPECT_TRUE (queued (*track).empty());

    track->drainAfterQueue();
    EXPECT_TRUE (track->isRecording.load());
    EXPECT_TRUE (track->recordingJustStarted.load());
    EXPECT_FALSE (track->noSyncTakeWaiting.load());
    // The spare-layer ring is empty: the take waits for its layer.
    EXPECT_TRUE (track->layers->empty());

    const auto triggered = makeTrack (false, 1);
    track->setActive (false);
    triggered->setActive (true);
    setShared ("trigger", 1.0f);
    setShared ("record", 0.0f);
    setShared ("record", 1.0f);
    EXPECT_TRUE (triggered->isRecordingArmed());
    EXPECT_FALSE (triggered->isRecording.load());

    triggered->setActive (false);
    const auto measured = makeTrack (true, 2);
    setShared ("record", 1.0f);
    EXPECT_TRUE (measured->isRecordingArmed());
    EXPECT_FALSE (measured->isRecording.load());
    EXPECT_TRUE (queued (*measured).empty());
}

TEST_F (TrackArmingTest, RecordUnmutesAMutedTrackAndArmsPlayUnlessStopIsArmed)
{
    const auto track = makeTrack();
    track->setMuteArmed (true);
    track->isMuted = true;

    setShared ("record", 1.0f);
    EXPECT_FALSE (track->isMuted.load());
    EXPECT_FALSE (track->isMuteArmed());
    EXPECT_EQ (shared ("mute"), 0.0f);
    // The take was not withdrawn by the unmute.
    EXPECT_TRUE (track->isRecordingArmed());
    EXPECT_TRUE (track->isPlayArmed());
    EXPECT_EQ (shared ("play"), 1.0f);

    const auto stopped = makeTrack (false, 1);
    track->setActive (false);
    stopped->setActive (true);
    setShared ("stop", 1.0f);
    setShared ("record", 1.0f);
    EXPECT_TRUE (stopped->isRecordingArmed());
    EXPECT_FALSE (stopped->isPlayArmed());
}

TEST_F (TrackArmingTest, RequestedMuteIsLeftAloneByARecordRequest)
{
    const auto track = makeTrack();
    track->muteArmed = true;

    track->parameterChanged ("record", 1.0f);
    EXPECT_TRUE (track->isMuteArmed());
}

// The take's end is the audio thread's: a release on the message thread could otherwise fall
// between the block's recording and its After halves, and leave the last pass unfinished.
TEST_F (TrackArmingTest, RecordOffEndsANoSyncTakeAtTheNextBlockAndASyncedOneLater)
{
    const auto track = makeNoSyncTrack();
    setShared ("record", 1.0f);
    track->drainAfterQueue();
    ASSERT_TRUE (track->isRecording.load());

    setShared ("record", 0.0f);
    EXPECT_TRUE (track->isRecording.load());
    EXPECT_TRUE (queued (*track).empty());
    track->runHandedOverRequests();
    EXPECT_FALSE (track->isRecording.load());
    EXPECT_TRUE (track->recordStopPending.load());
    EXPECT_EQ (queued (*track).back(), &Track::StopRecordingAfter);

    // Armed again before the next block: the take goes on.
    track->drainAfterQueue();
    setShared ("record", 1.0f);
    track->drainAfterQueue();
    ASSERT_TRUE (track->isRecording.load());
    setShared ("record", 0.0f);
    setShared ("record", 1.0f);
    track->runHandedOverRequests();
    EXPECT_TRUE (track->isRecording.load());
    EXPECT_FALSE (track->recordStopPending.load());
    setShared ("record", 0.0f);
    track->runHandedOverRequests();
    track->drainAfterQueue();

    setShared ("snap", 1.0f);
    track->isRecording = true;
    track->recordStopPending = false;
    setShared ("record", 1.0f);
    setShared ("record", 0.0f);
    EXPECT_TRUE (track->isRecording.load());
    EXPECT_FALSE (track->recordStopPending.load());
}

TEST_F (TrackArmingTest, StopRewindsAStoppedTrackAndWithdrawsPlayAndRecord)
{
    const auto track = makeTrack();
    *track->playhead = 700;

    // The playhead the audio thread reads is rewound at the end of its block.
    setShared ("stop", 1.0f);
    EXPECT_EQ (*track->playhead, 700);
    track->drainAfterQueue();
    EXPECT_EQ (*track->playhead, 0);
    EXPECT_TRUE (track->isStopArmed());
    EXPECT_FALSE (track->isPlayArmed());

    *track->playhead = 300;
    setShared ("stop", 0.0f);
    track->drainAfterQueue();
    EXPECT_EQ (*track->playhead, 300);
    EXPECT_FALSE (track->isStopArmed());

    track->isPlaying = true;
    track->setPlayArmed (true);
    setShared ("stop", 1.0f);
    track->drainAfterQueue();
    EXPECT_FALSE (track->isPlayArmed());
    EXPECT_EQ (*track->playhead, 300);
}

TEST_F (TrackArmingTest, StopDuringTheFirstTakeWithdrawsTheTakeWithoutArmingPlay)
{
    const auto track = makeNoSyncTrack();
    setShared ("record", 1.0f);
    track->drainAfterQueue();
    track->setPlayArmed (false);
    ASSERT_TRUE (track->isRecording.load());

    setShared ("stop", 1.0f);
    EXPECT_FALSE (track->isRecordingArmed());
    track->runHandedOverRequests();
    EXPECT_FALSE (track->isRecording.load());
    EXPECT_FALSE (track->isPlayArmed());
}

TEST_F (TrackArmingTest, ReverseSwitchesAtOnce)
{
    const auto track = makeTrack();
    track->realignment->active = true;

    setShared ("reverse", 1.0f);
    EXPECT_TRUE (track->isReversed.load());
    EXPECT_TRUE (track->isReverseArmed());
    EXPECT_FALSE (track->realignment->active.load());

    setShared ("reverse", 0.0f);
    EXPECT_FALSE (track->isReversed.load());
    EXPECT_FALSE (track->isReverseArmed());
    EXPECT_TRUE (queued (*track).empty());
}

// "undo", "redo", "reset" and "removeLoop" do not look at the value: off to on and on to off are
// one request each.
struct RequestCase
{
    const char* command;
    Track::AfterHalf expected;
};

class TrackRequestTest : public TrackArmingTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P (TrackRequestTest, EveryChangeOfTheParameterIsOneRequest)
{
    const auto& request = GetParam();
    const auto track = makeTrack();
    giveLayers (*track, 3, 0);
    track->AddLoop();
    track->AddLoop();
    track->AddLoop();

    if (request.expected == &Track::SetPreviousAfter)
        *track->currentLayerIndex = 2;

    setShared (request.command, 1.0f);
    setShared (request.command, 0.0f);
    // Undo, redo and loop removal wait for the audio thread's next block.
    track->runHandedOverRequests();

    const auto entries = queued (*track);
    EXPECT_EQ (std::count (entries.begin(), entries.end(), request.expected), 2) << request.command;
}

INSTANTIATE_TEST_SUITE_P (TrackRequests, TrackRequestTest,
                          ::testing::Values (RequestCase { "undo", &Track::SetPreviousAfter },
                                             RequestCase { "redo", &Track::SetNextAfter },
                                             RequestCase { "reset", &Track::StartResetAfter },
                                             RequestCase { "removeLoop", &Track::RemoveLoopAfter }));

TEST_F (TrackArmingTest, ArmingSetterReentersTheRecordHandlingOnlyOnAChange)
{
    const auto track = makeNoSyncTrack();
    TrackTestParameterCounter counter;
    parameters.addParameterListener ("record", &counter);

    track->setRecordingArmed (true);
    EXPECT_EQ (counter.changes["record"], 1);
    // The write-back ran the record handling, which asked for the "No Sync" take.
    EXPECT_TRUE (track->noSyncTakeWaiting.load());

    track->noSyncTakeWaiting = false;
    track->setRecordingArmed (true);
    EXPECT_EQ (counter.changes["record"], 1);
    EXPECT_FALSE (track->noSyncTakeWaiting.load());

    parameters.removeParameterListener ("record", &counter);
}

TEST_F (TrackArmingTest, FixedSizeStaysWithinTheParameterRange)
{
    const auto track = makeTrack();

    track->parameterChanged ("fixed", 40.0f);
    EXPECT_EQ (track->fixedSize.load(), 32);

    track->setFixedSize (0);
    EXPECT_EQ (track->fixedSize.load(), 1);
    EXPECT_EQ (shared ("fixed"), 1.0f);
}

//==============================================================================
// The layer resize request on a change of the record mode.
// Layers grow ahead of a take's write position, so choosing a mode that runs past the loop end
// never makes a take wait for its layers to grow to the longest take.
TEST_F (TrackArmingTest, AModeThatRunsPastTheLoopEndMakesNoTakeWait)
{
    const auto track = makeNoSyncTrack();
    *track->loopLength = 1000;
    track->layers->push_back (std::make_shared<Layer> (1, 1064));
    track->layers->back()->complete = true;
    *track->currentLayerIndex = 0;

    for (const auto mode : { 2.0f, 3.0f, 4.0f })
        setShared ("mode", mode);

    setShared ("record", 1.0f);
    track->drainAfterQueue();
    EXPECT_TRUE (track->isRecording.load());
}

TEST_F (TrackArmingTest, WaitingTakeIsDroppedWhenItIsNoLongerWanted)
{
    const auto track = makeNoSyncTrack();
    setShared ("record", 1.0f);
    EXPECT_TRUE (track->noSyncTakeWaiting.load());

    setShared ("record", 0.0f);
    track->drainAfterQueue();

    EXPECT_FALSE (track->isRecording.load());
    EXPECT_FALSE (track->noSyncTakeWaiting.load());
}

// Dropping the undone layers frees them: a "No Sync" take on a loop with undone layers starts
// on the audio thread, at the end of the block.
TEST_F (TrackArmingTest, NoSyncTakeOverUndoneLayersStartsInTheDrain)
{
    const auto track = makeNoSyncTrack();
    giveLayers (*track, 3, 1);

    setShared ("record", 1.0f);
    EXPECT_FALSE (track->isRecording.load());
    EXPECT_EQ (track->layers->size(), 3u);

    track->drainAfterQueue();
    EXPECT_TRUE (track->isRecording.load());
    EXPECT_EQ (track->layers->size(), 2u);
}
