/*
 * Calls the processor's handlers for playback, recording, mute, solo, reverse and loop changes
 * directly, without running blocks. They take the sample of the block at which a change happens,
 * with -1 for no change. A change has a first half that sets flags at once and a second half
 * queued on the audio track, so a test either looks at the queue and the pending flags or drains
 * the queue and looks at the result. Global commands wait as pending until a matching handler
 * carries them out; the last tests raise them through parameters.
 */
#include "engine/PluginProcessor.h"
#include "helpers/RecordingObserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

// The processor's transport event handlers and global transport commands, driven with explicit
// offsets: three audio tracks (track 0 active) and, where a test adds them, MIDI tracks.
class TransportEventsTest : public ::testing::Test
{
protected:
    static constexpr int blockLength = 64;

    TransportEventsTest()
    {
        // The channel layout, rate and block length have to be known before prepareToPlay, which
        // sizes the buffers by them.
        processor.setPlayConfigDetails (2, 2, 8000, blockLength);
        processor.prepareToPlay (8000, blockLength);
        // No test here runs a block, so the length that the offsets are measured against is set by
        // hand.
        processor.context->currentBlockSize = blockLength;
        // Preparing has already made track 0 and activated it; these two bring the count to three.
        processor.addTrack (false);
        processor.addTrack (false);
    }

    // There is no range check: the position must be 0, 1 or 2.
    Track& audio (int position) { return *processor.tracks.getUnchecked (position); }

    MidiTrack& addMidiTrack()
    {
        processor.processNewMidiTrack();
        auto& track = *processor.midiTracks.getLast();
        // A new loop is empty. With a length the track counts as having something to play, and a
        // reset has something to clear.
        track.currentLoop->length = 1000;
        return track;
    }

    // Takes the value in the parameter's own range and notifies its listeners, which is how the
    // processor hears of the change as it would from a host.
    void setParameter (const juce::String& parameterID, float value)
    {
        auto* parameter = processor.parameters.getParameter (parameterID);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The command parameters act on each change, whichever way it goes, so flipping the present
    // value is enough to raise one command.
    void toggleParameter (const juce::String& parameterID)
    {
        setParameter (parameterID, processor.parameters.getRawParameterValue (parameterID)->load() != 0.0f ? 0.0f : 1.0f);
    }

    // Running and armed are separate states. A track that really plays has both, so setting only
    // the first would leave a combination that the handlers don't normally meet.
    static void play (TrackBase& track)
    {
        track.isPlaying = true;
        track.setPlayArmed (true);
    }

    // Carries out the queued second halves, which a block would otherwise do. Only audio tracks
    // are drained; the tests read the MIDI tracks' flags without this step.
    void drainAll()
    {
        for (auto* track : processor.tracks)
            track->drainAfterQueue();
    }

    // Tracks 0 and 1 and the given MIDI track in group "B", the active group.
    void groupFirstTwoTracksWith (MidiTrack& midiTrack)
    {
        auto* group = processor.groups[1].get();
        processor.selectedGroup = group;
        // Adds to the selected group by audio track index, so the selection has to be made first.
        processor.processAddToGroup (0);
        processor.processAddToGroup (1);

        // The track list's lock is held while the members and the active group change, so that the
        // group is not seen half set up.
        const juce::ScopedLock lock (processor.tracks.getLock());
        group->midiMembers.push_back (&midiTrack);
        processor.activeGroup = group;
    }

    // Counts how often one second half waits in the queue, comparing pointers to member functions.
    // The queue's own lock is held while counting, so don't call this with it already taken.
    static size_t count (Track& track, Track::AfterHalf half)
    {
        const juce::SpinLock::ScopedLockType lock (track.afterQueueLock);
        return (size_t) std::count (track.afterQueue.begin(), track.afterQueue.end(), half);
    }

    KavrelAudioProcessor processor;
};

//==============================================================================
struct TriggerCase
{
    const char* name;
    // The channel and sample that get `value`; the rest of the input is silent.
    int channel;
    int offset;
    float value;
    // Where channel 1 crosses as well, -1 for nowhere.
    int otherChannelOffset;
    // What the caller has already decided: -1 while the take has no start, otherwise an offset
    // that the trigger must not move.
    int startOffset;
    // Equal to startOffset when the trigger is expected not to fire; the test derives the expected
    // triggerFired from that.
    int expectedOffset;
};

class TriggerCaptureTest : public TransportEventsTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P (TriggerCaptureTest, FirstSampleAboveTheThresholdStartsTheTake)
{
    const auto& trigger = GetParam();
    auto& track = audio (0);
    // Both are needed: an armed take alone would not wait for a sound, and the trigger alone has
    // no take to start.
    track.setRecordingArmed (true);
    track.autoTrigger = true;

    auto& input = *processor.context->buffer;
    input.clear();
    input.setSample (trigger.channel, trigger.offset, trigger.value);

    if (trigger.otherChannelOffset >= 0)
        input.setSample (1, trigger.otherChannelOffset, 0.5f);

    auto start = trigger.startOffset;
    // The offset is passed by reference and is changed only if a sample crosses the threshold.
    processor.captureTrigger (start);

    EXPECT_EQ (start, trigger.expectedOffset);
    // For example, -1 becoming 17 means fired, while 5 staying 5 means not fired, although sample
    // 17 is loud enough.
    EXPECT_EQ (track.triggerFired.load(), trigger.expectedOffset != trigger.startOffset);
}

// 0.005f is stored slightly below the decimal 0.005, so it does not cross. The -0.02 case shows
// that the magnitude counts, not the sign. Channels are searched one after the other, so channel 0
// at sample 40 wins over channel 1 at sample 10.
INSTANTIATE_TEST_SUITE_P (Triggers, TriggerCaptureTest,
                          ::testing::Values (TriggerCase { "NearestFloatToTheThresholdStaysBelow", 0, 3, 0.005f, -1, -1, -1 },
                                             TriggerCase { "LoudSampleFires", 0, 17, 0.01f, -1, -1, 17 },
                                             // Channel 1 crosses earlier in the block but is never looked at.
                                             TriggerCase { "EarlierChannelWins", 0, 40, -0.02f, 10, -1, 40 },
                                             TriggerCase { "LaterChannelFiresAlone", 1, 30, 0.02f, -1, -1, 30 },
                                             TriggerCase { "SetStartIsLeftAlone", 0, 17, 0.01f, -1, 5, 5 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (TransportEventsTest, TriggerLooksOnlyAtAnArmedWaitingTake)
{
    auto& track = audio (0);
    processor.context->buffer->clear();
    processor.context->buffer->setSample (0, 9, 0.3f);

    // Each call begins again from -1, so a result can't carry over into the next check. The loud
    // sample stays at 9 throughout.
    const auto startAfter = [this] {
        auto start = -1;
        processor.captureTrigger (start);
        return start;
    };

    // Each step below changes one condition: not armed, armed without the trigger, already
    // recording, already fired. Only the last state, armed and waiting with none of these, gives
    // 9.
    EXPECT_EQ (startAfter(), -1);

    track.setRecordingArmed (true);
    EXPECT_EQ (startAfter(), -1);

    track.autoTrigger = true;
    track.isRecording = true;
    EXPECT_EQ (startAfter(), -1);

    track.isRecording = false;
    track.triggerFired = true;
    EXPECT_EQ (startAfter(), -1);

    track.triggerFired = false;
    EXPECT_EQ (startAfter(), 9);
}

//==============================================================================
TEST_F (TransportEventsTest, OffsetsOutsideTheBlockChangeNothing)
{
    auto& track = audio (0);
    // Armed beforehand, so that the same calls with a valid offset would have had an effect.
    track.setPlayArmed (true);
    track.setSoloArmed (true);

    // Valid offsets run from 0 to 63, so these are the values just outside on either side; 64
    // already belongs to the next block.
    for (const auto offset : { -1, blockLength })
    {
        processor.handlePlaybackEvent (offset, offset);
        processor.handleRecordingEvent (offset, offset);
        processor.handleMuteEvent (offset);
        processor.handleLoopChangeEvent (offset);
        // The return value tells whether the solo state changed, so it has to be false here.
        EXPECT_FALSE (processor.handleSoloEvent (offset));
    }

    EXPECT_FALSE (track.isPlaying.load());
    EXPECT_TRUE (track.afterQueue.empty());
}

TEST_F (TransportEventsTest, StartInTheBlockWinsOverAStopInTheSameBlock)
{
    auto& track = audio (0);

    // The stop at sample 0 lies before the start at 10, yet the start is what counts: the order of
    // the offsets is not compared.
    processor.handlePlaybackEvent (10, 0);
    EXPECT_TRUE (track.isPlaying.load());
    EXPECT_EQ (count (track, &Track::StopPlaybackAfter), 0u);

    track.isRecording = true;
    // 63 is the last valid offset. The track is already recording, so a stop would have had a take
    // to end, but none is queued.
    processor.handleRecordingEvent (blockLength - 1, 0);
    EXPECT_TRUE (track.isRecording.load());
    EXPECT_EQ (count (track, &Track::StopRecordingAfter), 0u);
}

TEST_F (TransportEventsTest, StopWithoutStopArmedPausesAndWithItStops)
{
    auto& track = audio (0);
    play (track);
    *track.playhead = 300;

    // No start and a stop at sample 0. Without stop armed this is a pause, so the playhead keeps
    // its 300 for a later start.
    processor.handlePlaybackEvent (-1, 0);
    drainAll();
    EXPECT_FALSE (track.isPlaying.load());
    EXPECT_EQ (*track.playhead, 300);

    play (track);
    // The same event now rewinds to 0. The arming is used up by it, so the next stop event would
    // be a pause again.
    track.setStopArmed (true);
    processor.handlePlaybackEvent (-1, 0);
    drainAll();
    EXPECT_EQ (*track.playhead, 0);
    EXPECT_FALSE (track.isStopArmed());
}

TEST_F (TransportEventsTest, GroupedChangesReachEveryMemberButRecordingStaysWithTheCurrentTrack)
{
    auto& midiTrack = addMidiTrack();
    groupFirstTwoTracksWith (midiTrack);

    processor.handlePlaybackEvent (0, -1);
    EXPECT_TRUE (audio (0).isPlaying.load());
    EXPECT_TRUE (audio (1).isPlaying.load());
    EXPECT_TRUE (midiTrack.isPlaying.load());
    EXPECT_FALSE (audio (2).isPlaying.load());

    processor.handleReverseEvent (0, -1);
    EXPECT_TRUE (audio (1).isReversed.load());
    EXPECT_TRUE (midiTrack.isReversed.load());
    EXPECT_FALSE (audio (2).isReversed.load());

    // Only the active track is armed. The members take over its state and not their own arming, or
    // track 1 would stay audible.
    audio (0).setMuteArmed (true);
    processor.handleMuteEvent (0);
    drainAll();
    EXPECT_TRUE (audio (1).isMuted.load());
    EXPECT_TRUE (midiTrack.isMuted.load());
    EXPECT_FALSE (audio (2).isMuted.load());

    // A take concerns a single track, so the group is passed over here although the same event
    // offsets reach every member for playback.
    processor.handleRecordingEvent (0, -1);
    EXPECT_TRUE (audio (0).isRecording.load());
    EXPECT_FALSE (audio (1).isRecording.load());
    EXPECT_FALSE (midiTrack.isRecording.load());
}

TEST_F (TransportEventsTest, SelectedMidiTrackIsTheCurrentTrack)
{
    auto& midiTrack = addMidiTrack();
    // Written directly, without selectMidiTrack, so that only the handlers' choice of current
    // track is tested and no parameters are bound again.
    processor.selectedMidiTrack = 0;

    processor.handlePlaybackEvent (0, -1);
    EXPECT_TRUE (midiTrack.isPlaying.load());
    EXPECT_FALSE (audio (0).isPlaying.load());

    // A selection past the end of the MIDI tracks counts as none.
    processor.selectedMidiTrack = 4;
    processor.handlePlaybackEvent (0, -1);
    EXPECT_TRUE (audio (0).isPlaying.load());
}

//==============================================================================
struct LoopStepCase
{
    // The active track's current loop and its target; their difference is the step that the
    // members follow.
    int activeFrom;
    int activeTo;
    int memberFrom;
    // Where the member's target should end up after the same step from memberFrom, wrapped around
    // its own number of loops.
    int memberExpected;
};

class GroupLoopChangeTest : public TransportEventsTest, public ::testing::WithParamInterface<LoopStepCase> {};

TEST_P (GroupLoopChangeTest, MembersMoveByTheActiveTracksStepAroundTheirOwnLoops)
{
    const auto& step = GetParam();
    auto& midiTrack = addMidiTrack();
    groupFirstTwoTracksWith (midiTrack);

    // Each track starts with one loop, so two more give indices 0 to 2 to wrap around.
    for (auto* track : { &audio (0), &audio (1) })
    {
        track->AddLoop();
        track->AddLoop();
    }

    audio (0).RegisterLoop (step.activeFrom);
    audio (1).RegisterLoop (step.memberFrom);
    audio (0).loopChangeTarget = step.activeTo;

    processor.handleLoopChangeEvent (0);

    EXPECT_EQ (audio (0).loopChangeTarget.load(), step.activeTo);
    EXPECT_EQ (audio (1).loopChangeTarget.load(), step.memberExpected);
    // Track 2 is outside the group, so nothing may be queued for it.
    EXPECT_EQ (count (audio (2), &Track::ChangeLoopAfter), 0u);
}

// From 0 to 1 is a step of +1: a member on loop 2 goes to 3, which wraps to 0. From 1 to 0 is a
// step of -1: a member on loop 0 goes to -1, which wraps to 2, so a negative remainder must not
// get through.
INSTANTIATE_TEST_SUITE_P (GroupLoopChanges, GroupLoopChangeTest,
                          ::testing::Values (LoopStepCase { 0, 1, 2, 0 }, LoopStepCase { 1, 0, 0, 2 }));

TEST_F (TransportEventsTest, UngroupedLoopChangeGoesToTheActiveTracksTarget)
{
    auto& track = audio (0);
    track.AddLoop();
    // The track has two loops, so 3 lies past the end and the change has to land on the second,
    // index 1.
    track.loopChangeTarget = 3;

    processor.handleLoopChangeEvent (0);
    drainAll();

    EXPECT_EQ (track.currentLoop, track.loops[1]);
}

//==============================================================================
TEST_F (TransportEventsTest, SoloOnEndsAnotherSoloAndFadesTheOthersOut)
{
    auto& midiTrack = addMidiTrack();
    audio (1).isSoloed = true;
    // The arming of the current track decides the direction: armed turns the solo on, not armed
    // turns it off.
    audio (0).setSoloArmed (true);

    EXPECT_TRUE (processor.handleSoloEvent (0));
    EXPECT_TRUE (processor.anySolo.load());
    EXPECT_EQ (count (audio (0), &Track::StartSoloAfter), 1u);
    // Track 1 loses its solo flag at once, and the rest of the change is queued. It is then
    // treated like every other track outside the new solo and faded out.
    EXPECT_FALSE (audio (1).isSoloed.load());
    EXPECT_EQ (count (audio (1), &Track::StopSoloAfter), 1u);
    EXPECT_TRUE (audio (1).muteFadeOutPending.load());
    EXPECT_TRUE (audio (2).muteFadeOutPending.load());
    EXPECT_TRUE (midiTrack.muteFadeOutPending.load());
    EXPECT_FALSE (audio (0).muteFadeOutPending.load());
}

TEST_F (TransportEventsTest, SoloOffFadesEveryTrackBackIn)
{
    auto& midiTrack = addMidiTrack();
    audio (0).isSoloed = true;
    processor.anySolo = true;

    // Track 0 is soloed but not armed, so this ends the solo, and no track is left to keep anySolo
    // set.
    EXPECT_TRUE (processor.handleSoloEvent (0));
    EXPECT_FALSE (processor.anySolo.load());
    EXPECT_FALSE (audio (0).isSoloed.load());

    // The list type is spelt out because audio and MIDI tracks are different types that share only
    // their base.
    for (auto* track : std::initializer_list<TrackBase*> { &audio (0), &audio (1), &audio (2), &midiTrack })
        EXPECT_TRUE (track->unmuteFadeInPending.load());
}

TEST_F (TransportEventsTest, GroupSoloSoloesTheMembersAndSilencesTheRest)
{
    auto& midiTrack = addMidiTrack();
    auto& outsider = addMidiTrack();
    groupFirstTwoTracksWith (midiTrack);
    // One armed track is enough: the solo spreads to the other group members, which are not armed
    // themselves.
    audio (0).setSoloArmed (true);

    EXPECT_TRUE (processor.handleSoloEvent (0));
    drainAll();

    EXPECT_TRUE (audio (0).isSoloed.load());
    EXPECT_TRUE (audio (1).isSoloed.load());
    EXPECT_TRUE (midiTrack.isSoloed.load());
    EXPECT_TRUE (audio (2).muteFadeOutPending.load());
    EXPECT_TRUE (outsider.muteFadeOutPending.load());
    EXPECT_FALSE (audio (1).muteFadeOutPending.load());

    audio (0).setSoloArmed (false);
    EXPECT_TRUE (processor.handleSoloEvent (0));
    EXPECT_FALSE (audio (1).isSoloed.load());
    EXPECT_FALSE (midiTrack.isSoloed.load());
    EXPECT_TRUE (audio (2).unmuteFadeInPending.load());
    EXPECT_TRUE (outsider.unmuteFadeInPending.load());
    // The members were not faded out by the solo, so they must not be faded in again; a needless
    // fade would be heard as a dip.
    EXPECT_FALSE (audio (1).unmuteFadeInPending.load());
}

//==============================================================================
// Pending global commands carried out at the current track's synchronisation point.
TEST_F (TransportEventsTest, StartAllStartsTheStoppedTracksOnly)
{
    auto& midiTrack = addMidiTrack();
    play (audio (1));
    processor.postGlobalCommand (GlobalCommand::startAll);

    // The event's start offset serves every stopped track, not only the current one. A start
    // command thus needs a start event, as a stop command needs a stop event.
    processor.handlePlaybackEvent (0, -1);

    EXPECT_TRUE (audio (0).isPlaying.load());
    EXPECT_TRUE (audio (2).isPlaying.load());
    EXPECT_TRUE (midiTrack.isPlaying.load());
    // A track that already plays gets no second start, which would disturb its position.
    EXPECT_EQ (count (audio (1), &Track::StartPlaybackAfter), 0u);
    EXPECT_FALSE (processor.isGlobalCommandPending (GlobalCommand::startAll));
}

TEST_F (TransportEventsTest, ResumeAllRestartsOnlyWhatThePauseStopped)
{
    auto& midiTrack = addMidiTrack();
    play (audio (1));
    play (audio (2));
    play (midiTrack);
    processor.postGlobalCommand (GlobalCommand::pauseAll);
    // The pause needs a stop event. It marks just the tracks that were playing, so track 0, which
    // stood still, is not marked and will not be resumed.
    processor.handlePlaybackEvent (-1, 0);
    drainAll();
    ASSERT_TRUE (audio (1).pausedByPauseAll.load());
    ASSERT_TRUE (midiTrack.pausedByPauseAll.load());
    EXPECT_FALSE (audio (0).pausedByPauseAll.load());

    // Track 2 started again by hand before the resume.
    audio (2).StartPlaybackBefore();
    drainAll();

    processor.postGlobalCommand (GlobalCommand::resumeAll);
    processor.handlePlaybackEvent (0, -1);

    EXPECT_TRUE (audio (1).isPlaying.load());
    EXPECT_TRUE (midiTrack.isPlaying.load());
    EXPECT_FALSE (audio (0).isPlaying.load());
    // The start by hand has been drained already, so anything counted here would come from the
    // resume.
    EXPECT_EQ (count (audio (2), &Track::StartPlaybackAfter), 0u);
    EXPECT_FALSE (processor.isGlobalCommandPending (GlobalCommand::resumeAll));
}

TEST_F (TransportEventsTest, StopAllStopsThePlayingTracksAndEndsTheActiveTake)
{
    play (audio (0));
    play (audio (2));
    audio (0).isRecording = true;
    processor.postGlobalCommand (GlobalCommand::stopAll);

    // A playback event, yet it also ends the take of the active track: the recording flag falls at
    // once and the rest waits as a pending stop.
    processor.handlePlaybackEvent (-1, 5);

    EXPECT_EQ (count (audio (0), &Track::StopPlaybackAfter), 1u);
    EXPECT_EQ (count (audio (2), &Track::StopPlaybackAfter), 1u);
    // Track 1 was not playing, so nothing is queued that would act on it later.
    EXPECT_EQ (count (audio (1), &Track::StopPlaybackAfter), 0u);
    EXPECT_FALSE (audio (0).isRecording.load());
    EXPECT_TRUE (audio (0).recordStopPending.load());
    EXPECT_FALSE (processor.isGlobalCommandPending (GlobalCommand::stopAll));
}

TEST_F (TransportEventsTest, MuteAllFollowsEachAudioTracksArmingAndSurvivesAPlaybackEvent)
{
    auto& midiTrack = addMidiTrack();
    // Three starting points: track 1 is armed but audible and gets muted, track 2 is muted but not
    // armed and gets unmuted, and track 0 is neither and stays as it is.
    audio (1).setMuteArmed (true);
    audio (2).isMuted = true;
    processor.postGlobalCommand (GlobalCommand::muteAll);

    // A playback change in the same block, handled first, leaves the mute command pending.
    processor.handlePlaybackEvent (0, -1);
    EXPECT_TRUE (processor.isGlobalCommandPending (GlobalCommand::muteAll));

    processor.handleMuteEvent (0);
    drainAll();

    EXPECT_TRUE (audio (1).isMuted.load());
    EXPECT_FALSE (audio (2).isMuted.load());
    EXPECT_FALSE (audio (0).isMuted.load());
    // The command at the synchronisation point goes by the audio tracks' arming and leaves MIDI
    // tracks alone, so neither fade may be pending.
    EXPECT_FALSE (midiTrack.muteFadeOutPending.load());
    EXPECT_FALSE (midiTrack.unmuteFadeInPending.load());
    EXPECT_FALSE (processor.isGlobalCommandPending (GlobalCommand::muteAll));
}

TEST_F (TransportEventsTest, PlaybackCommandAndMuteAllWaitSideBySide)
{
    processor.postGlobalCommand (GlobalCommand::stopAll);
    processor.postGlobalCommand (GlobalCommand::muteAll);
    // Playback commands share one place and mute has another, so one of each can wait at the same
    // time and clearing one leaves the other.
    EXPECT_TRUE (processor.isGlobalCommandPending (GlobalCommand::stopAll));
    EXPECT_TRUE (processor.isGlobalCommandPending (GlobalCommand::muteAll));

    // The later playback command replaces the earlier one.
    processor.postGlobalCommand (GlobalCommand::startAll);
    EXPECT_FALSE (processor.isGlobalCommandPending (GlobalCommand::stopAll));
    EXPECT_TRUE (processor.isGlobalCommandPending (GlobalCommand::startAll));
    EXPECT_TRUE (processor.isGlobalCommandPending (GlobalCommand::muteAll));

    processor.clearGlobalCommand (GlobalCommand::muteAll);
    EXPECT_TRUE (processor.isGlobalCommandPending (GlobalCommand::startAll));
}

//==============================================================================
// The transport commands, as parameter changes on the message thread.
TEST_F (TransportEventsTest, EveryChangeOfStopAllIsOneCommand)
{
    auto& track = audio (0);
    // With snap at 0 the active track acts at once instead of waiting for a synchronisation point.
    // The parameter is bound to the active track only, so tracks 1 and 2 keep their own setting.
    setParameter ("snap", 0.0f);

    setParameter ("stopAll", 1.0f);
    setParameter ("stopAll", 0.0f);

    // Going to 1 and back to 0 are two commands, hence two queued stops. If only the rise counted,
    // every second press would be lost.
    EXPECT_EQ (count (track, &Track::StopPlaybackAfter), 2u);
    EXPECT_TRUE (processor.isGlobalCommandPending (GlobalCommand::stopAll));
}

TEST_F (TransportEventsTest, StartAllArmsEveryTrackAndStartsNoSyncOnesAtOnce)
{
    auto& midiTrack = addMidiTrack();
    setParameter ("snap", 0.0f);

    toggleParameter ("startAll");

    // Track 0 has no sync and starts at once, as does the MIDI track. Track 1 is merely armed,
    // because its start waits for the pending command.
    EXPECT_TRUE (audio (0).isPlaying.load());
    EXPECT_TRUE (audio (1).isPlayArmed());
    EXPECT_FALSE (audio (1).isPlaying.load());
    EXPECT_TRUE (midiTrack.isPlaying.load());
    EXPECT_TRUE (processor.isGlobalCommandPending (GlobalCommand::startAll));
}

TEST_F (TransportEventsTest, PauseAllPausesThePlayingTracksAndResumeAllOnlyThose)
{
    auto& midiTrack = addMidiTrack();
    setParameter ("snap", 0.0f);
    // Without sync track 1 would start at once if the resume took it in, so its staying still
    // below means it was really left out.
    audio (1).setSnapMode (0);
    play (audio (0));
    play (midiTrack);
    audio (2).setPlayArmed (false);

    // Here the value does matter: 1 pauses and 0 resumes.
    setParameter ("pauseAll", 1.0f);
    drainAll();
    EXPECT_FALSE (audio (0).isPlaying.load());
    EXPECT_TRUE (audio (0).pausedByPauseAll.load());
    EXPECT_TRUE (midiTrack.pausedByPauseAll.load());
    EXPECT_FALSE (audio (1).pausedByPauseAll.load());

    setParameter ("pauseAll", 0.0f);
    EXPECT_TRUE (audio (0).isPlaying.load());
    EXPECT_TRUE (midiTrack.isPlaying.load());
    EXPECT_FALSE (audio (1).isPlaying.load());
    // A resume must not arm a track that was not paused either, or it would start at the next
    // event.
    EXPECT_FALSE (audio (1).isPlayArmed());
    EXPECT_TRUE (processor.isGlobalCommandPending (GlobalCommand::resumeAll));
}

TEST_F (TransportEventsTest, StopAllAfterAPauseLeavesNothingToResume)
{
    setParameter ("snap", 0.0f);
    play (audio (0));
    setParameter ("pauseAll", 1.0f);
    drainAll();

    // Stopping has to drop the mark left by the pause; otherwise the change of pauseAll to 0 would
    // bring the track back.
    toggleParameter ("stopAll");
    drainAll();
    setParameter ("pauseAll", 0.0f);

    EXPECT_FALSE (audio (0).isPlaying.load());
    EXPECT_FALSE (audio (0).isPlayArmed());
}

TEST_F (TransportEventsTest, MuteAllArmsEveryTrackAndEndsANoSyncTakeOfTheActiveTrack)
{
    auto& midiTrack = addMidiTrack();
    setParameter ("snap", 0.0f);
    setParameter ("record", 1.0f);
    // The start of the take has a queued half as well, so it is completed first and the mute then
    // meets a take that is really running.
    audio (0).drainAfterQueue();
    ASSERT_TRUE (audio (0).isRecording.load());

    setParameter ("muteAll", 1.0f);
    // Track 0 has no sync, so it is muted and its take ended at once. Track 1 is armed only and
    // stays audible until the pending command is carried out.
    EXPECT_TRUE (audio (0).isMuted.load());
    EXPECT_FALSE (audio (0).isRecording.load());
    EXPECT_FALSE (audio (0).isRecordingArmed());
    EXPECT_TRUE (audio (1).isMuteArmed());
    EXPECT_FALSE (audio (1).isMuted.load());
    EXPECT_TRUE (midiTrack.isMuted.load());

    // The way back disarms every track, but only those that act at once are unmuted now, so the
    // command stays pending for the others.
    setParameter ("muteAll", 0.0f);
    for (auto* track : std::initializer_list<TrackBase*> { &audio (0), &audio (1), &audio (2), &midiTrack })
        EXPECT_FALSE (track->isMuteArmed());
    EXPECT_FALSE (midiTrack.isMuted.load());
    EXPECT_TRUE (processor.isGlobalCommandPending (GlobalCommand::muteAll));
}

TEST_F (TransportEventsTest, ResetAllClearsTheTracksWithALoopAndEndsTheActiveTake)
{
    auto& midiTrack = addMidiTrack();
    *audio (1).loopLength = 500;
    audio (0).isRecording = true;

    toggleParameter ("resetAll");

    // Track 1 has a length of 500 and gets a reset queued, while track 2 has no loop and gets
    // none.
    EXPECT_EQ (count (audio (1), &Track::StartResetAfter), 1u);
    EXPECT_EQ (count (audio (2), &Track::StartResetAfter), 0u);
    // The MIDI track is cleared within the call, from 1000 to 0, whereas audio tracks wait for
    // their queue.
    EXPECT_EQ (midiTrack.currentLoop->length, 0);
    EXPECT_FALSE (audio (0).isRecording.load());
    // The take ends although track 0 has no finished loop to reset: the running take is looked at
    // separately from the length.
    EXPECT_EQ (count (audio (0), &Track::StopRecordingAfter), 1u);
}
