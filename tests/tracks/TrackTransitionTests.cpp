/*
 * Drives a Track through transitions that are split in two: a Before method sets flags and fade
 * requests at once and queues a pointer to its After method, and drainAfterQueue later runs what
 * was queued. The tests look at the track between the two calls and again after the drain, so the
 * order of first half, check, drain, check matters. The notification order comes from the bench's
 * sequence observer, which is shared by the tracks of one test. Spare layers and loops are put
 * into the context's rings beforehand, and a start or an added loop takes them from there. What a
 * track drops stays alive until releaseRetired is called on those rings.
 */
#include "core/AllocatorRings.h"
#include "helpers/AllocationCounter.h"
#include "tracks/Loop.h"
#include "tracks/TrackTransportSupport.h"

#include <algorithm>
#include <functional>
#include <thread>

class TrackTransitionTest : public TransportBench {};

//==============================================================================
// The After queue.
TEST_F (TrackTransitionTest, DrainRunsTheLastQueuedHalfFirst)
{
    // A new track has one loop, so this second one makes index 1 a real target for the loop change
    // below.
    const auto track = makeTrack();
    track->AddLoop();
    track->isPlaying = true;

    track->StopPlaybackBefore();
    track->ChangeLoopBefore (1);
    EXPECT_EQ (queued (*track), (std::vector<Track::AfterHalf> { &Track::StopPlaybackAfter, &Track::ChangeLoopAfter }));

    // The queue is worked off from its back. ChangeLoopAfter was queued second and runs first, so
    // the loop change is announced before the stop has finished.
    track->drainAfterQueue();

    const std::vector<std::string> expected { "playHead", "changeLoop 1", "playHead", "playState" };
    EXPECT_EQ (sequence.calls, expected);
    EXPECT_TRUE (queued (*track).empty());
}

// A loop change during a take: the old take ends in the old loop, the loop changes, and the
// new take's first half runs before the removal queued earlier.
TEST_F (TrackTransitionTest, HalfQueuedByARunningHalfRunsRightAfterIt)
{
    const auto track = makeTrack();
    track->AddLoop();
    track->AddLoop();
    track->isPlaying = true;
    track->setPlayArmed (true);
    // Queued first and therefore at the bottom of the queue, so it should run last of all, even
    // after halves that are queued during the drain.
    track->processRemoveLoop();
    track->isRecording = true;
    // Drops whatever the set-up announced, so that the expected list covers only the loop change
    // and the drain.
    sequence.calls.clear();

    // During a take this one call queues two halves: the loop change, and above it the end of the
    // take. The end of the take therefore runs first, while the old loop is still the current one.
    track->ChangeLoopBefore (1);
    EXPECT_TRUE (track->resumeRecordingAfterLoopChange.load());
    EXPECT_TRUE (track->playbackFadeOutPending.load());
    EXPECT_EQ (queued (*track), (std::vector<Track::AfterHalf> { &Track::RemoveLoopAfter, &Track::ChangeLoopAfter,
                                                                 &Track::StopRecordingAfter }));

    // From here on each notification tries to take the queue's lock. SpinLock is not re-entrant,
    // so a drain that held it while running a half would fail this check, and a half that queued
    // another one would spin forever.
    sequence.watchedTrack = track.get();
    track->drainAfterQueue();

    // The second "playState" comes from the record handling that the resumed arming re-enters.
    const std::vector<std::string> expected { "playState", "playState", "playHead", "changeLoop 1", "playState",
                                              "removeLoop" };
    EXPECT_EQ (sequence.calls, expected);
    EXPECT_TRUE (sequence.lockWasFree);
    // Three loops less one. The loop removed is the last, index 2, so the loop changed to, index
    // 1, survives as the current one.
    EXPECT_EQ (track->loops.size(), 2);
    EXPECT_EQ (track->currentLoop, track->loops[1]);
    EXPECT_TRUE (track->isRecording.load());
    EXPECT_TRUE (track->isRecordingArmed());
    EXPECT_FALSE (track->resumeRecordingAfterLoopChange.load());
    EXPECT_TRUE (queued (*track).empty());
}

TEST_F (TrackTransitionTest, RecordingAndPlaybackStartedInOneBlockFinishRecordingFirst)
{
    const auto track = makeTrack();

    track->StartPlaybackBefore();
    track->StartRecordingBefore();

    // StartRecordingAfter stands at the back, where the drain begins, so the take is settled
    // before playback although playback was started first.
    EXPECT_EQ (queued (*track), (std::vector<Track::AfterHalf> { &Track::StartPlaybackAfter, &Track::StartRecordingAfter }));
}

//==============================================================================
// Each row of the transitions: flags after the first half, then after the drain.
struct TransitionCase
{
    // Becomes the last part of the test's name, so it has to be unique among the rows and made of
    // letters, digits or underscores only.
    const char* name;
    // May be null, and then the row starts from a fresh, stopped track.
    std::function<void (Track&)> setUp;
    std::function<void (Track&)> before;
    // Checked before the drain. Flags that only the second half may change are expected here with
    // their old value.
    std::function<void (Track&)> expectBefore;
    std::function<void (Track&)> expectAfter;
};

// TEST_P needs a fixture that also derives from WithParamInterface, which supplies the row through
// GetParam.
class TrackTransitionRowTest : public TransportBench, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P (TrackTransitionRowTest, FirstAndSecondHalfSetTheirFlags)
{
    const auto& row = GetParam();
    // The rows start at position 400 of a 1000-sample loop, so a transition that rewinds ends at 0
    // and one that keeps its place still shows 400.
    const auto track = makeTrack();
    *track->loopLength = 1000;
    *track->playhead = 400;

    if (row.setUp)
        row.setUp (*track);

    row.before (*track);
    row.expectBefore (*track);
    track->drainAfterQueue();
    row.expectAfter (*track);
}

namespace TransitionRows
{
    // Set-up shared by the rows that need a running track. It sets the running flag and the arming
    // together, so a row can see whether a transition clears both.
    void playing (Track& track)
    {
        track.isPlaying = true;
        track.setPlayArmed (true);
    }

    // Each row gives its name, set-up, first half, and the checks before and after the drain, in
    // the order of the struct's members.
    const TransitionCase rows[] = {
        { "StartPlayback",
          [] (Track& t) {
              // Both flags are raised to show when a start clears them: the mark of the global
              // pause goes in the first half, while the armed stop stays until the second.
              t.setStopArmed (true);
              t.pausedByPauseAll = true;
          },
          [] (Track& t) { t.StartPlaybackBefore(); },
          [] (Track& t) {
              EXPECT_TRUE (t.isPlaying.load());
              EXPECT_TRUE (t.isPlayArmed());
              EXPECT_FALSE (t.pausedByPauseAll.load());
              EXPECT_TRUE (t.playbackFadeInPending.load());
              // This flag sits in the context, not in the track, so it is shared by the tracks
              // that were made with the same context.
              EXPECT_TRUE (t.context->skipRealignOnce.load());
              EXPECT_TRUE (t.isStopArmed());
          },
          [] (Track& t) {
              EXPECT_FALSE (t.isStopArmed());
              EXPECT_FALSE (t.playbackFadeInPending.load());
              EXPECT_FALSE (t.realignment->active.load());
          } },
        { "StopPlayback", playing, [] (Track& t) { t.StopPlaybackBefore(); },
          [] (Track& t) {
              EXPECT_FALSE (t.isPlaying.load());
              EXPECT_FALSE (t.isPlayArmed());
              EXPECT_TRUE (t.playbackFadeOutPending.load());
              // The rewind is left to the second half. Until then the playhead stands where the
              // pending fade-out begins.
              EXPECT_EQ (*t.playhead, 400);
          },
          [] (Track& t) {
              EXPECT_EQ (*t.playhead, 0);
              EXPECT_FALSE (t.playbackFadeOutPending.load());
              EXPECT_EQ (t.loopProgress->load(), 0.0f);
          } },
        { "PausePlayback", playing, [] (Track& t) { t.PausePlaybackBefore(); },
          [] (Track& t) {
              EXPECT_FALSE (t.isPlaying.load());
              EXPECT_FALSE (t.isPlayArmed());
              EXPECT_TRUE (t.playbackFadeOutPending.load());
          },
          [] (Track& t) {
              // The playhead keeps its position; only the global pause marks the track.
              EXPECT_EQ (*t.playhead, 400);
              EXPECT_FALSE (t.playbackFadeOutPending.load());
              EXPECT_FALSE (t.pausedByPauseAll.load());
          } },
        { "PauseOfAStoppedTrack", nullptr, [] (Track& t) { t.PausePlaybackBefore(); },
          [] (Track& t) {
              // There is nothing to pause, so no half is queued and no fade is asked for. The
              // drain that follows then has nothing to run.
              EXPECT_TRUE (t.afterQueue.empty());
              EXPECT_FALSE (t.playbackFadeOutPending.load());
          },
          [] (Track& t) { EXPECT_EQ (*t.playhead, 400); } },
        { "StartMute", nullptr, [] (Track& t) { t.StartMuteBefore(); },
          [] (Track& t) {
              // Muting asks for the fade-out first and sets isMuted only in the second half. If
              // the flag were set at once, the track would count as muted before its fade had been
              // played.
              EXPECT_TRUE (t.muteFadeOutPending.load());
              EXPECT_TRUE (t.isMuteArmed());
              EXPECT_FALSE (t.isMuted.load());
          },
          [] (Track& t) {
              EXPECT_FALSE (t.muteFadeOutPending.load());
              EXPECT_TRUE (t.isMuted.load());
          } },
        { "StopMute", [] (Track& t) { t.isMuted = true; }, [] (Track& t) { t.StopMuteBefore(); },
          [] (Track& t) {
              // The reverse of muting: isMuted is cleared in the first half, so the track already
              // counts as audible while the fade-in is pending.
              EXPECT_TRUE (t.unmuteFadeInPending.load());
              EXPECT_FALSE (t.isMuted.load());
              EXPECT_FALSE (t.isMuteArmed());
              EXPECT_TRUE (t.context->skipRealignOnce.load());
          },
          [] (Track& t) { EXPECT_FALSE (t.unmuteFadeInPending.load()); } },
        { "StartSoloWhilePlaying", playing, [] (Track& t) { t.StartSoloBefore(); },
          [] (Track& t) {
              // Like muting, a solo is armed and its fade requested at once, but isSoloed changes
              // only in the second half.
              EXPECT_TRUE (t.soloFadeInPending.load());
              EXPECT_TRUE (t.isSoloArmed());
              EXPECT_FALSE (t.isSoloed.load());
          },
          [] (Track& t) {
              EXPECT_FALSE (t.soloFadeInPending.load());
              EXPECT_TRUE (t.isSoloed.load());
          } },
        { "StartSoloWhileMuted",
          [] (Track& t) {
              playing (t);
              t.isMuted = true;
          },
          [] (Track& t) { t.StartSoloBefore(); }, [] (Track& t) { EXPECT_FALSE (t.soloFadeInPending.load()); },
          [] (Track& t) { EXPECT_TRUE (t.isSoloed.load()); } },
        { "StopSolo",
          [] (Track& t) {
              playing (t);
              t.isSoloed = true;
          },
          [] (Track& t) { t.StopSoloBefore(); },
          [] (Track& t) {
              EXPECT_TRUE (t.soloFadeOutPending.load());
              // Ending a solo clears the flag in the first half, whereas starting one sets it in
              // the second. Only the fade-out request is left for the drain to clear.
              EXPECT_FALSE (t.isSoloed.load());
              EXPECT_FALSE (t.isSoloArmed());
          },
          [] (Track& t) { EXPECT_FALSE (t.soloFadeOutPending.load()); } },
        { "StopRecording", [] (Track& t) { t.isRecording = true; }, [] (Track& t) { t.StopRecordingBefore(); },
          [] (Track& t) {
              EXPECT_FALSE (t.isRecording.load());
              // isRecording drops at once, and this flag marks the take as not yet wound up until
              // the second half has run.
              EXPECT_TRUE (t.recordStopPending.load());
              EXPECT_FALSE (t.isRecordingArmed());
          },
          [] (Track& t) { EXPECT_FALSE (t.recordStopPending.load()); } },
        { "StopRecordingInPunch",
          [] (Track& t) {
              t.isRecording = true;
              t.setRecMode ((int) RecordMode::punch);
              // In punch mode the arming outlives the take: it must still be set after the first
              // half and after the drain.
              t.recordingArmed = true;
          },
          [] (Track& t) { t.StopRecordingBefore(); }, [] (Track& t) { EXPECT_TRUE (t.isRecordingArmed()); },
          [] (Track& t) { EXPECT_TRUE (t.isRecordingArmed()); } },
    };
}

// ValuesIn copies the rows, and the lambda turns the row's name into the test's suffix, as in
// Transitions/TrackTransitionRowTest.FirstAndSecondHalfSetTheirFlags/StopSolo.
INSTANTIATE_TEST_SUITE_P (Transitions, TrackTransitionRowTest, ::testing::ValuesIn (TransitionRows::rows),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (TrackTransitionTest, ReverseSwitchesInOneStepWithoutASecondHalf)
{
    const auto track = makeTrack();

    track->StartReverse();
    EXPECT_TRUE (track->isReversed.load());
    EXPECT_TRUE (track->isReverseArmed());
    // The shared value follows the track's flag without a drain: 1 while reversed, 0 once switched
    // back.
    EXPECT_EQ (shared ("reverse"), 1.0f);

    track->StopReverse();
    EXPECT_FALSE (track->isReversed.load());
    EXPECT_EQ (shared ("reverse"), 0.0f);
    EXPECT_TRUE (queued (*track).empty());
}

//==============================================================================
// The start of a take.
struct FixedLengthCase
{
    // A tempo of 0 is a valid row: it must give a length of 0, not a division by zero.
    double tempo;
    int denominator;
    // Counted in notes of the denominator. The length is samplesPerMinute / tempo * 4 /
    // denominator * fixedSize: at 120 and 4/4 a beat is 22050 samples, so 4 of them make 88200,
    // and with denominator 8 half of that, 44100.
    int fixedSize;
    int expectedLength;
};

class TrackFixedLengthTest : public TransportBench, public ::testing::WithParamInterface<FixedLengthCase> {};

TEST_P (TrackFixedLengthTest, FirstFixedTakeSetsTheLoopLengthBeforeASampleIsRecorded)
{
    const auto& fixed = GetParam();
    // Replaces the bench's 8000 samples per second for this calculation. context->sampleRate is
    // left as it was, so the expected lengths hold only if they are worked out from
    // samplesPerMinute.
    context->samplesPerMinute = 44100 * 60.0f;
    // The cap of 120 s is 5292000 samples. The row with tempo 30, denominator 2 and size 32 would
    // need 32 * 176400 = 5644800 and is cut to it.
    context->maxRecordSamples = 44100 * 120;
    context->bpm = fixed.tempo;
    context->denominator = fixed.denominator;
    const auto track = makeTrack();
    track->setRecMode ((int) RecordMode::fixed);
    track->fixedSize = fixed.fixedSize;

    track->StartRecordingBefore();

    // Only the first half has run and no block was processed, so the length comes from the
    // settings and not from recorded audio.
    EXPECT_EQ (*track->loopLength, fixed.expectedLength);
    // The take also keeps the tempo it was started at, so a later change of context->bpm can be
    // told from it.
    EXPECT_DOUBLE_EQ (track->recordTempo.load(), fixed.tempo);
    EXPECT_TRUE (track->isRecording.load());
}

// The last case would be 128 s: the loop is cut to the longest take.
INSTANTIATE_TEST_SUITE_P (FixedLengths, TrackFixedLengthTest,
                          ::testing::Values (FixedLengthCase { 120.0, 4, 4, 88200 }, FixedLengthCase { 120.0, 8, 4, 44100 },
                                             FixedLengthCase { 0.0, 4, 4, 0 },
                                             FixedLengthCase { 30.0, 2, 32, 44100 * 120 }));

TEST_F (TrackTransitionTest, OverwriteCutsTheLoopJustBehindTheTakeStart)
{
    context->fadeLength = 441;
    const auto track = makeTrack();
    track->setRecMode ((int) RecordMode::overwrite);
    // With a layer and a length in place the loop already holds a take, which is the case where
    // overwrite has something to cut.
    giveLayers (*track, 1, 0);
    *track->loopLength = 100000;

    *track->playhead = 40000;
    track->StartRecordingBefore();
    // The take starts at 40000, and the loop keeps one fade length and one sample behind it: 40000
    // + 441 + 1 = 40442.
    EXPECT_EQ (*track->loopLength, 40442);
    EXPECT_EQ (track->recordPosition, 40000);

    // The take is ended by hand, because a start is ignored while a take is under way and the
    // second half of this test would then check nothing.
    track->isRecording = false;
    *track->loopLength = 100000;
    *track->playhead = 99800;
    track->StartRecordingBefore();
    // Here the cut would fall at 99800 + 441 + 1 = 100242, past the end of the loop. A cut may
    // only shorten, so the length stays at 100000.
    EXPECT_EQ (*track->loopLength, 100000);
}

TEST_F (TrackTransitionTest, FirstTakeTakesASpareLayerOrWaitsForOne)
{
    const auto track = makeTrack();
    // Just one spare: the take on the first track uses it up, so the second track below finds the
    // ring empty.
    stockSpareLayers (1);
    track->StartRecordingBefore();

    // An ASSERT, because the next line reads position 0 and would go out of range in an empty
    // list.
    ASSERT_EQ (track->layers->size(), 1u);
    EXPECT_EQ (track->currentLoop->recordingLayer, layer (*track, 0));
    // The layer is in the list and being recorded, but it does not become the current one at the
    // start of a first take.
    EXPECT_EQ (*track->currentLayerIndex, -1);
    EXPECT_TRUE (track->recordingJustStarted.load());

    // A second track on the same context, and so on the same, now empty, ring of spare layers.
    const auto waiting = makeTrack (false, 1);
    waiting->StartRecordingBefore();
    EXPECT_TRUE (waiting->isRecording.load());
    EXPECT_TRUE (waiting->layers->empty());
    // The take counts as started even without a layer, and its second half is queued as usual.
    EXPECT_EQ (queued (*waiting), std::vector<Track::AfterHalf> { &Track::StartRecordingAfter });

    // Stopped before its layer came, the take leaves no pass waiting to begin.
    waiting->drainAfterQueue();
    // The drain above has already run the second half of the start, so the stop comes upon a take
    // that is under way but still has no layer to record into.
    waiting->StopRecordingBefore();
    waiting->drainAfterQueue();
    EXPECT_FALSE (waiting->isRecording.load());
    EXPECT_FALSE (waiting->recordingJustStarted.load());
}

TEST_F (TrackTransitionTest, RepeatTakeRecordsIntoANewLayerAboveTheCurrentOne)
{
    const auto track = makeTrack();
    track->setRecMode ((int) RecordMode::repeat);
    giveLayers (*track, 3, 2);
    *track->loopLength = 1000;
    // The new layer has to come from the ring, so without this spare the layer count could not
    // rise to 4.
    stockSpareLayers (1);

    track->StartRecordingBefore();

    ASSERT_EQ (track->layers->size(), 4u);
    // Unlike a first take, a repeat take makes its new layer the current one at the start.
    // Playback stays on layer 2, so what is heard and what is recorded are two different layers.
    EXPECT_EQ (*track->currentLayerIndex, 3);
    EXPECT_EQ (track->currentLoop->playbackLayer, layer (*track, 2));
    EXPECT_EQ (track->currentLoop->recordingLayer, layer (*track, 3));
}

TEST_F (TrackTransitionTest, OverdubTakeWithoutACurrentLayerUsesTheTopOne)
{
    const auto track = makeTrack();
    // Two layers but a current index of -1: the start has to choose a layer itself and write the
    // index back.
    giveLayers (*track, 2, -1);

    track->StartRecordingBefore();

    EXPECT_EQ (track->layers->size(), 2u);
    EXPECT_EQ (*track->currentLayerIndex, 1);
    EXPECT_EQ (track->currentLoop->playbackLayer, layer (*track, 1));
    // Overdub plays and records the same layer. No spare was stocked, and the layer count stays at
    // 2.
    EXPECT_EQ (track->currentLoop->recordingLayer, layer (*track, 1));
}

TEST_F (TrackTransitionTest, TakeUnderWayIsNotStartedTwice)
{
    const auto track = makeTrack();
    track->StartRecordingBefore();
    track->StartRecordingBefore();

    // The second start must not queue its half again, or the drain would run StartRecordingAfter
    // twice for one take.
    EXPECT_EQ (queued (*track).size(), 1u);
}

// After an undo the new take neither writes into the layer heard nor brings undone ones back:
// the undone layers go (to the allocator thread) and the take records above the current layer.
struct UndoneTakeCase
{
    RecordMode mode;
    // Of four layers the two undone ones go, which leaves 2 for overdub. Repeat and append then
    // add the spare as a third.
    size_t layersAfterStart;
    // Overdub stays on layer 1, while the modes that add a layer move on to the new one at index
    // 2.
    int currentAfterStart;
};

class TrackUndoneTakeTest : public TransportBench, public ::testing::WithParamInterface<UndoneTakeCase> {};

TEST_P (TrackUndoneTakeTest, TakeAfterAnUndoDropsTheUndoneLayers)
{
    const auto& take = GetParam();
    const auto track = makeTrack();
    track->setRecMode ((int) take.mode);
    // The current layer is 1, so layers 2 and 3 are the undone ones.
    giveLayers (*track, 4, 1);
    *track->loopLength = 1000;
    // A weak pointer watches the undone layer without keeping it alive, so the checks at the end
    // can tell when it is really destroyed.
    std::weak_ptr<Layer> undone = layer (*track, 3);
    // Leaves the recording layer on an undone one, as a take made before the undo would. If the
    // start kept this pointer, the new take would be written into a layer that is no longer in the
    // list.
    track->currentLoop->recordingLayer = layer (*track, 3);
    stockSpareLayers (1);

    track->StartRecordingBefore();

    EXPECT_EQ (track->layers->size(), take.layersAfterStart);
    EXPECT_EQ (*track->currentLayerIndex, take.currentAfterStart);
    EXPECT_EQ (track->currentLoop->playbackLayer, layer (*track, 1));
    // The pointer from lock lasts only for this statement, so it does not keep the layer alive for
    // the release below.
    EXPECT_NE (track->currentLoop->recordingLayer, undone.lock());

    // Still alive until the allocator thread lets it go.
    EXPECT_FALSE (undone.expired());
    // Called by hand in place of the allocator thread, which keeps the destruction at a known
    // point of the test.
    context->rings->releaseRetired();
    EXPECT_TRUE (undone.expired());
}

INSTANTIATE_TEST_SUITE_P (UndoneTakes, TrackUndoneTakeTest,
                          ::testing::Values (UndoneTakeCase { RecordMode::overdub, 2, 1 },
                                             UndoneTakeCase { RecordMode::repeat, 3, 2 },
                                             UndoneTakeCase { RecordMode::append, 3, 2 }));

//==============================================================================
// Reset.
TEST_F (TrackTransitionTest, ResetClearsTheCurrentLoopAtTheEndOfTheBlock)
{
    const auto track = makeTrack();
    giveLayers (*track, 2, 1);
    track->currentLoop->playbackLayer = layer (*track, 1);
    track->isPlaying = true;
    // The arming is the one setting here that has to survive the reset. The others are set so that
    // their clearing can be seen.
    track->setRecordingArmed (true);
    track->isMuted = true;
    *track->loopProgress = 0.5f;

    track->StartResetBefore();
    EXPECT_FALSE (track->isPlaying.load());
    // The first half stops playback but leaves the layers in place. They go only when the queue is
    // drained.
    EXPECT_EQ (track->layers->size(), 2u);

    track->drainAfterQueue();
    EXPECT_TRUE (track->layers->empty());
    EXPECT_EQ (*track->currentLayerIndex, -1);
    EXPECT_EQ (track->currentLoop->playbackLayer, nullptr);
    EXPECT_EQ (*track->loopLength, 0);
    EXPECT_EQ (*track->playhead, 0);
    EXPECT_FALSE (track->isMuted.load());
    EXPECT_EQ (track->loopProgress->load(), 0.0f);
    EXPECT_DOUBLE_EQ (track->recordTempo.load(), 0.0);
    // Still armed: the next synchronisation point starts a fresh take.
    EXPECT_TRUE (track->isRecordingArmed());
}

TEST_F (TrackTransitionTest, ResetOfATakePastTheLoopEndKeepsPlaying)
{
    const auto track = makeTrack();
    track->setRecMode ((int) RecordMode::overwrite);
    giveLayers (*track, 1, 0);
    track->isPlaying = true;
    track->isRecording = true;
    // The test sets no loop length, so this position lies beyond the loop's end. That is the
    // difference from the reset above, where the first half stops playback.
    track->recordPosition = 1500;

    track->StartResetBefore();
    EXPECT_TRUE (track->isPlaying.load());

    track->drainAfterQueue();
    EXPECT_TRUE (track->layers->empty());
    EXPECT_EQ (*track->loopLength, 0);
    // The reset also ends the take, although no StopRecordingBefore was called.
    EXPECT_FALSE (track->isRecording.load());
    EXPECT_DOUBLE_EQ (track->recordTempo.load(), 0.0);
}

TEST_F (TrackTransitionTest, ResetPrimesTheTrackStretcherAgain)
{
    const auto track = makeTrack();
    track->timeStretcher = std::make_unique<TimeStretchRubberBand>();
    track->timeStretcher->prepare (rate, 1, 512);
    track->stretchBuffer = std::make_unique<juce::AudioBuffer<float>> (2, 4 * 512);
    // The ratio of 1.5 and the 99 discarded samples stand for earlier use. The reset has to bring
    // them back to 1.0 and 0.
    track->timeStretcher->stretcher->setTimeRatio (1.5);
    track->stretchDiscarded = 99;

    track->StartResetBefore();
    track->drainAfterQueue();

    EXPECT_DOUBLE_EQ (track->timeStretcher->stretcher->getTimeRatio(), 1.0);
    // The start delay is taken from the stretcher as it is after the reset, so it has to be read
    // once the ratio is back at 1.0.
    EXPECT_EQ (track->stretchStartDelay, track->timeStretcher->stretcher->getStartDelay());
    EXPECT_EQ (track->stretchDiscarded, 0u);
}

TEST_F (TrackTransitionTest, ResetSwapsInAPrimedSpareStretcherWithItsOwnStartDelay)
{
    const auto track = makeTrack();
    track->timeStretcher = std::make_unique<TimeStretchRubberBand>();
    track->timeStretcher->prepare (rate, 1, 512);
    track->timeStretcher->stretcher->setTimeRatio (1.5);
    track->stretchBuffer = std::make_unique<juce::AudioBuffer<float>> (2, 4 * 512);
    // A sample other than zero, so that the magnitude check at the end can tell a cleared buffer
    // from one that was never filled.
    track->stretchBuffer->setSample (0, 0, 0.5f);
    track->stretchDiscarded = 99;

    track->spareStretcher = std::make_unique<TimeStretchRubberBand>();
    track->spareStretcher->prepare (rate, 1, 512);
    track->spareStretcher->primeWithSilence();
    // The flag is what offers the spare to the reset, so it is raised only after the spare has
    // been prepared and primed.
    track->spareStretcherReady = true;
    // Plain pointers taken before the reset. The swap moves ownership between the two unique_ptrs
    // and leaves the objects where they are, so comparing addresses shows which one ended up
    // where.
    auto* const spare = track->spareStretcher.get();
    auto* const used = track->timeStretcher.get();
    const auto spareDelay = spare->startDelay;

    track->StartResetBefore();
    track->drainAfterQueue();

    EXPECT_EQ (track->timeStretcher.get(), spare);
    // The used stretcher goes into the spare's place and is not destroyed. It still carries its
    // old state, so the ready flag has to fall until it is primed again.
    EXPECT_EQ (track->spareStretcher.get(), used);
    EXPECT_FALSE (track->spareStretcherReady.load());
    EXPECT_DOUBLE_EQ (track->timeStretcher->stretcher->getTimeRatio(), 1.0);
    EXPECT_EQ (track->stretchStartDelay, spareDelay);
    EXPECT_EQ (track->stretchDiscarded, 0u);
    EXPECT_EQ (track->stretchBuffer->getMagnitude (0, 4 * 512), 0.0f);

    // The next reset, with no spare primed again, resets the stretcher in place.
    track->StartResetBefore();
    track->drainAfterQueue();
    // With the ready flag down no swap takes place, and the same object stays in use. Its delay is
    // now read from the stretcher itself and not from the value kept at priming.
    EXPECT_EQ (track->timeStretcher.get(), spare);
    EXPECT_EQ (track->stretchStartDelay, spare->stretcher->getStartDelay());
}

TEST_F (TrackTransitionTest, AFullAfterQueueRefusesAnotherHalfRatherThanGrowing)
{
    const auto track = makeTrack();
    // The lambda ends the lock's scope before StartMuteBefore is called, which needs the queue for
    // its own half. The lock is not re-entrant, so holding it on would hang the test.
    const auto* storage = [&]
    {
        const juce::SpinLock::ScopedLockType lock (track->afterQueueLock);
        // Fills the queue to its reserved size with a different half, so that a single
        // StartMuteAfter would stand out in the count below.
        track->afterQueue.assign ((size_t) Track::reservedAfterHalves, &Track::StopMuteAfter);
        return track->afterQueue.data();
    }();

    track->StartMuteBefore();

    const juce::SpinLock::ScopedLockType lock (track->afterQueueLock);
    EXPECT_EQ (track->afterQueue.size(), (size_t) Track::reservedAfterHalves);
    // An unchanged address shows that the vector did not reallocate, which growing past its
    // reserve would have caused.
    EXPECT_EQ (track->afterQueue.data(), storage);
    // The new half is dropped, and it does not replace one that was already waiting.
    EXPECT_EQ (std::count (track->afterQueue.begin(), track->afterQueue.end(), &Track::StartMuteAfter), 0);
}

// Off the message thread (a host's audio callback) a new loop is one the allocator thread made;
// with none made, or no room left in the list, none is added.
TEST_F (TrackTransitionTest, ANewLoopOffTheMessageThreadIsAReadyOneOrNone)
{
    const auto track = makeTrack();
    ASSERT_EQ (track->loops.size(), 1);
    // The spare is made with index 0. It has to be given its place in the list when it is added,
    // which the check for index 1 below confirms.
    ASSERT_TRUE (context->rings->spareLoops.tryPush (std::make_unique<Loop> (0)));

    struct Attempt
    {
        bool added = false;
        // Starts at -1, so a count that was never taken cannot pass for a count of 0.
        long allocations = -1, frees = -1;
    };

    const auto attemptOffTheMessageThread = [&]
    {
        Attempt attempt;
        std::thread audio ([&]
        {
            // Created inside the thread and read before it goes out of scope, so the counter is
            // alive only around the call to addLoopHere.
            const ScopedAllocationCounter counter;
            attempt.added = track->addLoopHere();
            attempt.allocations = counter.allocations();
            attempt.frees = counter.frees();
        });
        // The thread writes into a local variable by reference, so it must have ended before that
        // variable is read and returned.
        audio.join();
        return attempt;
    };

    const auto withSpare = attemptOffTheMessageThread();
    EXPECT_TRUE (withSpare.added);
    EXPECT_EQ (withSpare.allocations, 0);
    EXPECT_EQ (withSpare.frees, 0);
    ASSERT_EQ (track->loops.size(), 2);
    EXPECT_EQ (track->loops[1]->index, 1);
    EXPECT_TRUE (context->rings->spareLoops.isEmpty());

    const auto withoutSpare = attemptOffTheMessageThread();
    // The ring is empty, and the call gives up without making a loop itself, which would show as
    // an allocation.
    EXPECT_FALSE (withoutSpare.added);
    EXPECT_EQ (withoutSpare.allocations, 0);
    EXPECT_EQ (track->loops.size(), 2);

    while (track->loops.hasRoom())
        track->AddLoop();

    const auto loopsWhenFull = track->loops.size();
    // With a spare at hand, the refusal that follows can only come from the full list.
    ASSERT_TRUE (context->rings->spareLoops.tryPush (std::make_unique<Loop> (0)));
    const auto whenFull = attemptOffTheMessageThread();
    EXPECT_FALSE (whenFull.added);
    EXPECT_EQ (whenFull.allocations, 0);
    EXPECT_EQ (track->loops.size(), loopsWhenFull);
    // The refused call must leave the spare in the ring, where a track with room can still use it.
    EXPECT_FALSE (context->rings->spareLoops.isEmpty());
}

//==============================================================================
struct LoopWrapCase
{
    int requested;
    // The request modulo the three loops, never negative: 7 gives 1 and 3 gives 0. The % operator
    // alone would turn -1 into -1, so a negative request has to be lifted by the loop count to
    // reach 2.
    int target;
};

class TrackLoopWrapTest : public TransportBench, public ::testing::WithParamInterface<LoopWrapCase> {};

TEST_P (TrackLoopWrapTest, LoopChangeWrapsTheTargetIntoTheLoops)
{
    const auto track = makeTrack();
    track->AddLoop();
    track->AddLoop();
    // Raised beforehand to show that carrying out a change also clears the request that was
    // waiting.
    track->loopChangePending = true;

    track->ChangeLoopBefore (GetParam().requested);

    EXPECT_EQ (track->loopChangeTarget.load(), GetParam().target);
    EXPECT_FALSE (track->loopChangePending.load());
    EXPECT_TRUE (track->playbackFadeOutPending.load());
}

INSTANTIATE_TEST_SUITE_P (LoopWraps, TrackLoopWrapTest,
                          ::testing::Values (LoopWrapCase { -1, 2 }, LoopWrapCase { 3, 0 }, LoopWrapCase { -3, 0 },
                                             LoopWrapCase { 7, 1 }));

TEST_F (TrackTransitionTest, LoopChangeMovesToTheTargetWithItsPlayheadAtTheStart)
{
    const auto track = makeTrack (false);
    track->AddLoop();
    // A position left over in the target loop, which the change has to set back to the start.
    track->loops[1]->playhead = 500;

    track->ChangeLoopBefore (1);
    track->drainAfterQueue();

    EXPECT_EQ (track->currentLoop, track->loops[1]);
    EXPECT_EQ (*track->playhead, 0);
    // The fade-out requested in the first half is over after the drain, and a fade-in for the new
    // loop takes its place.
    EXPECT_TRUE (track->playbackFadeInPending.load());
    EXPECT_FALSE (track->playbackFadeOutPending.load());
    EXPECT_TRUE (track->needsRefresh.load());
    // Told although the track is not the active one.
    EXPECT_EQ (sequence.loopChanges.load(), 1);
}
