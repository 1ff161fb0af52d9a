/*
 * Checks how audio and MIDI tracks are added, selected, changed and removed, by calling the
 * processor directly or by leaving an index in a pending request and running one block, whose end
 * carries it out. In such a request -1 stands for none. One audio track stays the active one even
 * while a selected MIDI track has taken over the parameters, so "active" and "bound" are checked
 * separately. What leaves a list is freed only when no block can still be using it, which the
 * tests follow through release tags. The recording observer of the fixture counts what the editor
 * is told.
 */
#include "engine/ManagedProcessorBench.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace TrackManagementTest
{
    using TrackManagement = ManagedProcessorBench;

    // Notes how many MIDI tracks the processor holds when the editor hears of a new one.
    class MidiCreationObserver : public RecordingObserver
    {
    public:
        explicit MidiCreationObserver (KavrelAudioProcessor& processorToWatch) : watched (processorToWatch) {}

        // Runs inside the processor's own call, so the size read here is what an editor would find
        // if it looked up the new track at once.
        void askToCreateMidiTrack() override
        {
            RecordingObserver::askToCreateMidiTrack();
            tracksAtNotification = watched.midiTracks.size();
        }

        KavrelAudioProcessor& watched;
        // Starts at -1 so that a notification that never came differs from one sent while the list
        // was still empty, which would leave 0.
        int tracksAtNotification = -1;
    };

    // Keeps the audio thread inside a block: the block asks the play head first, and this one
    // answers only when the test lets it.
    class HeldPlayHead : public juce::AudioPlayHead
    {
    public:
        // Blocks the calling thread until release(). The method is const in JUCE's interface, so
        // the state it changes has to be mutable. The empty result stands for "no position known".
        juce::Optional<PositionInfo> getPosition() const override
        {
            std::unique_lock<std::mutex> lock (mutex);
            inside = true;
            // Both directions share one condition variable, the test waiting for `inside` and the
            // audio thread for `released`, so everyone is woken and each checks its own flag.
            changed.notify_all();
            // The predicate also covers a release that came before the wait. As `released` is not
            // reset, later blocks with this play head pass straight through.
            changed.wait (lock, [this] { return released; });
            return {};
        }

        // Returns once a block is known to be under way. `inside` stays true afterwards, so this
        // tells only of the first arrival.
        void waitUntilInside()
        {
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait (lock, [this] { return inside; });
        }

        // Must come before the audio thread is joined, otherwise the join waits for a block that
        // cannot end.
        void release()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            released = true;
            changed.notify_all();
        }

    private:
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        mutable bool inside = false;
        bool released = false;
    };
}

using TrackManagementTest::TrackManagement;

TEST_F (TrackManagement, RemovingATrackRenumbersTheTracksAfterIt)
{
    // Track 0 exists already, so this gives indices 0 to 3.
    addAudioTracks (3);
    auto* formerTwo = &audioTrack (2);
    auto* formerThree = &audioTrack (3);
    // Set by hand because the direct call bypasses the request; the test wants to see that
    // removeTrack clears it all the same.
    processor.pendingTrackRemoval = 1;

    processor.removeTrack (1);

    ASSERT_EQ (processor.tracks.size(), 3);
    EXPECT_EQ (processor.tracks[1], formerTwo);
    EXPECT_EQ (processor.tracks[2], formerThree);

    // The stored index has to equal the position: the former track 2 now answers to 1 and the
    // former track 3 to 2.
    for (int i = 0; i < processor.tracks.size(); ++i)
        EXPECT_EQ (audioTrack (i).index, static_cast<std::uint32_t> (i));

    EXPECT_EQ (processor.pendingTrackRemoval.load(), -1);
    // Only a removal carried out at the end of a block is announced; the direct call is silent.
    EXPECT_EQ (observer.trackRemovals.load(), 0);
}

TEST_F (TrackManagement, RemovalIsRefusedForTheActiveTrackAndForIndicesWithoutATrack)
{
    addAudioTracks (2);
    addMidiTracks (1);

    // With audio tracks 0 to 2, index 0 is the active track, 3 is one past the last and -1 is the
    // value for "no request". A refusal still clears the request, so it is not tried again.
    for (const auto index : { 0, 3, -1 })
    {
        processor.pendingTrackRemoval = index;
        processor.removeTrack (index);
        EXPECT_EQ (processor.tracks.size(), 3) << index;
        EXPECT_EQ (processor.pendingTrackRemoval.load(), -1) << index;
    }

    // With a MIDI track selected the active audio track is released but still active.
    processor.selectMidiTrack (0);
    // The refusal has to go by the activeTrack pointer, not by isActive(), which is false while a
    // MIDI track is bound.
    processor.removeTrack (0);
    EXPECT_EQ (processor.tracks.size(), 3);
    EXPECT_EQ (processor.activeTrack, &audioTrack (0));
}

TEST_F (TrackManagement, ARemovedTrackLeavesEveryGroupAndIsFreedWhenNoBlockRuns)
{
    addAudioTracks (2);
    auto* removed = &audioTrack (2);
    // Taken before the removal, because the track itself can't be asked afterwards whether it
    // still exists.
    const auto tag = tagForRelease (removed->effectChain);

    // The project loader can leave a track in several groups.
    group ('B').members.push_back (removed);
    group ('C').members.push_back (removed);

    processor.removeTrack (2);

    for (auto& g : processor.groups)
        EXPECT_FALSE (g->Contains (removed)) << g->name;

    // No block is running, so the track is freed within removeTrack itself, without a later call.
    EXPECT_TRUE (isReleased (tag));
}

TEST_F (TrackManagement, ChangeTrackBindsTheNewTrackAndFollowsItsGroup)
{
    addAudioTracks (2);
    auto& previous = audioTrack (0);
    auto& target = audioTrack (2);
    // processAddToGroup works on the selected group, not the active one. Track 2 thus joins B
    // while A is made active, so the move to B below can only come from the track change.
    processor.selectedGroup = &group ('B');
    processor.processAddToGroup (2);
    processor.activeGroup = &group ('A');
    processor.pendingTrackChange = 2;

    processor.changeTrack (2);

    EXPECT_EQ (processor.activeTrack, &target);
    EXPECT_TRUE (target.isActive());
    EXPECT_FALSE (previous.isActive());
    EXPECT_EQ (observer.trackChanges.load(), 1);
    EXPECT_EQ (observer.lastTrackIndex.load(), 2);
    // The new track is marked for a refresh as well as being announced, so a display can pick the
    // change up either way.
    EXPECT_TRUE (target.needsRefresh.load());
    EXPECT_EQ (processor.pendingTrackChange.load(), -1);
    EXPECT_EQ (processor.activeGroup, &group ('B'));
    // The flag is raised only for the duration of the change and must be down again on return.
    EXPECT_FALSE (processor.trackChangeInProgress.load());

    // Track 1 is in no group: the active group stays.
    processor.changeTrack (1);
    EXPECT_EQ (processor.activeTrack, &audioTrack (1));
    EXPECT_EQ (processor.activeGroup, &group ('B'));
    // After two changes in a row exactly one track may be bound; a second one would react to the
    // same parameters.
    EXPECT_EQ (boundTracks(), 1);
}

TEST_F (TrackManagement, ChangeTrackToTheActiveTrackBindsItAgain)
{
    addAudioTracks (1);
    auto& active = audioTrack (0);
    processor.selectedGroup = &group ('C');
    processor.processAddToGroup (0);
    processor.activeGroup = &group ('A');

    // Moved behind the track's back: only a new binding shows the track's own value again.
    auto* mode = processor.parameters.getParameter ("mode");
    mode->setValue (mode->convertTo0to1 (3.0f));

    processor.changeTrack (0);

    EXPECT_EQ (processor.activeTrack, &active);
    EXPECT_TRUE (active.isActive());
    // Track and parameter are compared in the normalised range, so the 3 set above must have given
    // way to the track's own mode.
    EXPECT_EQ (mode->getValue(), mode->convertTo0to1 (static_cast<float> (active.getRecordMode())));
    // A change to the same track is still announced and still follows the track's group, from A to
    // C.
    EXPECT_EQ (observer.trackChanges.load(), 1);
    EXPECT_EQ (processor.activeGroup, &group ('C'));
}

TEST_F (TrackManagement, ChangeTrackToAMissingIndexOnlyClearsTheRequest)
{
    addAudioTracks (1);
    auto* active = processor.activeTrack;
    // Only indices 0 and 1 exist, so 9 names no track. The current track must stay bound, which
    // means the index is checked before anything is released.
    processor.pendingTrackChange = 9;

    processor.changeTrack (9);

    EXPECT_EQ (processor.activeTrack, active);
    EXPECT_TRUE (active->isActive());
    EXPECT_EQ (processor.pendingTrackChange.load(), -1);
    EXPECT_EQ (observer.trackChanges.load(), 0);
    EXPECT_FALSE (processor.trackChangeInProgress.load());
}

TEST_F (TrackManagement, ChangeTrackReleasesTheSelectedMidiTrackFirst)
{
    addAudioTracks (1);
    addMidiTracks (2);
    // From here the audio track 0 is active but unbound, so the change below has to release a MIDI
    // track rather than an audio one.
    processor.selectMidiTrack (1);
    ASSERT_TRUE (midiTrack (1).isActive());

    processor.changeTrack (1);

    EXPECT_FALSE (midiTrack (1).isActive());
    // The selection is reset along with the binding; otherwise the MIDI track would still count as
    // the current track.
    EXPECT_EQ (processor.selectedMidiTrack.load(), -1);
    EXPECT_TRUE (audioTrack (1).isActive());
    EXPECT_EQ (boundTracks(), 1);
}

TEST_F (TrackManagement, AskTrackChangeGoesThroughTrackSelectAndIsClampedToItsRange)
{
    addAudioTracks (2);

    // 150 is cut to 100, the top of the parameter's range. There is no track 100 either, so no
    // request is left.
    processor.askTrackChange (150);
    EXPECT_EQ (parameterValue ("trackSelect"), 100.0f);
    EXPECT_EQ (processor.pendingTrackChange.load(), -1);

    processor.askTrackChange (2);
    EXPECT_EQ (parameterValue ("trackSelect"), 2.0f);
    EXPECT_EQ (processor.pendingTrackChange.load(), 2);
    // Setting the parameter only leaves the request; the active track stays until the end of a
    // block.
    EXPECT_EQ (processor.activeTrack, &audioTrack (0));

    runBlock();
    EXPECT_EQ (processor.activeTrack, &audioTrack (2));

    // The parameter still reads 2 after track 0 became active again: asking for 2 still works.
    processor.changeTrack (0);
    processor.askTrackChange (2);
    EXPECT_EQ (processor.pendingTrackChange.load(), 2);
}

TEST_F (TrackManagement, SelectMidiTrackOutOfRangeDoesNothing)
{
    addAudioTracks (1);
    addMidiTracks (2);

    // With two MIDI tracks, 2 is one past the end and -1 is the value for "none selected". Neither
    // may release the audio track or be announced.
    for (const auto index : { 2, -1 })
    {
        processor.selectMidiTrack (index);
        EXPECT_TRUE (processor.activeTrack->isActive()) << index;
        EXPECT_EQ (processor.selectedMidiTrack.load(), -1) << index;
        EXPECT_EQ (boundTracks(), 1) << index;
    }

    EXPECT_EQ (observer.midiTrackSelections.load(), 0);
}

TEST_F (TrackManagement, SelectingAMidiTrackReleasesTheAudioTrackAndShowsItsTransport)
{
    addMidiTracks (2);
    // Set before the selection, so that the play parameter has a state to take over.
    midiTrack (1).isPlaying = true;
    // Set behind the bound track's back, so that it starts no take.
    auto* play = processor.parameters.getParameter ("play");
    auto* record = processor.parameters.getParameter ("record");
    record->setValue (1.0f);

    processor.selectMidiTrack (1);

    EXPECT_FALSE (processor.activeTrack->isActive());
    EXPECT_TRUE (midiTrack (1).isActive());
    EXPECT_EQ (processor.selectedMidiTrack.load(), 1);
    // Binding pushes the MIDI track's own transport into the shared parameters: playing gives 1,
    // and not recording overwrites the 1 set above with 0.
    EXPECT_EQ (play->getValue(), 1.0f);
    EXPECT_EQ (record->getValue(), 0.0f);
    EXPECT_EQ (observer.midiTrackSelections.load(), 1);
    EXPECT_EQ (observer.lastTrackIndex.load(), 1);

    processor.deselectMidiTrack();
    EXPECT_FALSE (midiTrack (1).isActive());
    // activeTrack kept pointing at the audio track during the selection, which is how deselecting
    // knows what to bind again.
    EXPECT_TRUE (processor.activeTrack->isActive());
    EXPECT_EQ (processor.selectedMidiTrack.load(), -1);
}

TEST_F (TrackManagement, DeselectWithoutSelectionLeavesTheBoundTrackAsItIs)
{
    auto* mode = processor.parameters.getParameter ("mode");
    // A value put there for the call to leave alone: a new binding, as changeTrack makes even for
    // the active track, would write the track's own mode over it.
    mode->setValue (mode->convertTo0to1 (4.0f));

    processor.deselectMidiTrack();

    EXPECT_TRUE (processor.activeTrack->isActive());
    EXPECT_EQ (processor.selectedMidiTrack.load(), -1);
    // Binding an already bound track pushes nothing.
    EXPECT_EQ (mode->getValue(), mode->convertTo0to1 (4.0f));
}

// Uses a processor of its own instead of the fixture, whose processor is already prepared.
TEST (TrackManagementUnprepared, AddTrackBeforePrepareMakesNoStretcher)
{
    KavrelAudioProcessor processor;

    processor.addTrack (false);

    ASSERT_EQ (processor.tracks.size(), 1);
    EXPECT_EQ (processor.tracks[0]->timeStretcher, nullptr);
    EXPECT_EQ (processor.tracks[0]->stretchBuffer, nullptr);
    // addTrack only appends to the list. Even the first track is not made active by it.
    EXPECT_EQ (processor.activeTrack, nullptr);
}

TEST_F (TrackManagement, AddTrackAfterPrepareMakesAPreparedStretcher)
{
    processor.addTrack (false);

    auto& track = audioTrack (1);
    // The pointers are asserted before they are followed; a missing stretcher ends the test here
    // instead of crashing it.
    ASSERT_NE (track.timeStretcher, nullptr);
    ASSERT_NE (track.timeStretcher->stretcher, nullptr);
    EXPECT_EQ (track.stretchStartDelay, track.timeStretcher->startDelay);
    // The delay kept for the track may be longer than the one the stretcher library reports, but
    // never shorter, or the start of the stretched sound would be cut wrongly.
    EXPECT_GE (track.stretchStartDelay, track.timeStretcher->stretcher->getStartDelay());
    EXPECT_EQ (track.stretchDiscarded, 0u);
    ASSERT_NE (track.stretchBuffer, nullptr);
    EXPECT_EQ (track.stretchBuffer->getNumChannels(), 2);
    // The stretcher can hand over several blocks at once, so the buffer holds the largest number
    // of blocks per call, each of the prepared block size.
    EXPECT_EQ (track.stretchBuffer->getNumSamples(), TimeStretchRubberBand::maxBlocksPerProcess * blockSize);
    EXPECT_FALSE (track.isActive());
    EXPECT_EQ (processor.activeTrack, &audioTrack (0));
}

TEST_F (TrackManagement, NewMidiTrackIsRegisteredPreparedAndAnnouncedOnceItIsListed)
{
    TrackManagementTest::MidiCreationObserver creations (processor);
    // Replaces the fixture's observer for this test, because the moment of the notification
    // matters here and not only its count.
    processor.context->observer = &creations;

    processor.processNewMidiTrack();

    ASSERT_EQ (processor.midiTracks.size(), 1);
    auto& track = midiTrack (0);
    EXPECT_EQ (creations.midiTracksCreated.load(), 1);
    // 1 means the track was already listed when the notification came; 0 would mean it was
    // announced too early.
    EXPECT_EQ (creations.tracksAtNotification, 1);
    EXPECT_EQ (track.index, 0u);
    ASSERT_EQ (track.loops.size(), 1);
    EXPECT_EQ (track.currentLoop, track.loops[0]);
    // Length and playhead are pointers into the current loop, not copies, so they have to be aimed
    // at the first loop before anything reads them.
    EXPECT_EQ (track.loopLength, &track.loops[0]->length);
    EXPECT_EQ (track.playhead, &track.loops[0]->playhead);
    ASSERT_NE (track.instrumentBuffer, nullptr);
    EXPECT_EQ (track.instrumentBuffer->getNumChannels(), 2);
    EXPECT_EQ (track.instrumentBuffer->getNumSamples(), blockSize);
    EXPECT_FALSE (track.isActive());
    EXPECT_EQ (processor.selectedMidiTrack.load(), -1);

    // `creations` lives only as long as this test body, while the processor belongs to the
    // fixture, so the fixture's observer goes back before the local one is destroyed.
    processor.context->observer = &observer;
}

TEST_F (TrackManagement, ActiveTrackGroupFollowsTheCurrentTrack)
{
    addMidiTracks (1);
    processor.selectedGroup = &group ('B');
    processor.processAddToGroup (0);
    // MIDI tracks have a member list of their own in a group and are put in directly;
    // processAddToGroup above took the index of an audio track.
    group ('E').midiMembers.push_back (&midiTrack (0));

    EXPECT_EQ (processor.getActiveTrackGroup(), &group ('B'));

    processor.selectMidiTrack (0);
    EXPECT_EQ (processor.getActiveTrackGroup(), &group ('E'));

    // The current track is still the MIDI track, now in no group. The answer is null and does not
    // fall back to the audio track's group B.
    group ('E').midiMembers.clear();
    EXPECT_EQ (processor.getActiveTrackGroup(), nullptr);
}

//==============================================================================
TEST_F (TrackManagement, TheEndOfABlockChangesTheTrackThenRemovesTheRequestedOne)
{
    addAudioTracks (2);
    // Both requests wait for the same block end. The change is carried out first, which makes
    // track 1 active, then track 2 is removed.
    processor.pendingTrackChange = 1;
    processor.pendingTrackRemoval = 2;

    runBlock();

    EXPECT_EQ (processor.activeTrack, &audioTrack (1));
    EXPECT_EQ (processor.tracks.size(), 2);
    EXPECT_EQ (processor.pendingTrackChange.load(), -1);
    EXPECT_EQ (processor.pendingTrackRemoval.load(), -1);
    EXPECT_EQ (observer.trackRemovals.load(), 1);
    // The change reports index 1 and the removal 2, so a last index of 2 shows the order. It is
    // also the index the track had before it left the list.
    EXPECT_EQ (observer.lastTrackIndex.load(), 2);
}

TEST_F (TrackManagement, TheEndOfABlockNeverRemovesTrackZeroButChangesToIt)
{
    addAudioTracks (1);
    processor.changeTrack (1);
    processor.pendingTrackChange = 0;
    processor.pendingTrackRemoval = 0;

    runBlock();

    EXPECT_EQ (processor.activeTrack, &audioTrack (0));
    EXPECT_EQ (processor.tracks.size(), 2);
    // The end of a block passes over a removal request for 0 without calling removeTrack, so the
    // request keeps its 0 instead of going back to -1. For a track change 0 is an ordinary index.
    EXPECT_EQ (processor.pendingTrackRemoval.load(), 0);
    EXPECT_EQ (observer.trackRemovals.load(), 0);
}

TEST_F (TrackManagement, ARemovalRefusedAtTheEndOfABlockIsNotAnnounced)
{
    addAudioTracks (1);
    // The order decides the outcome: after the change track 1 is the active track, so its removal
    // in the same block end is refused.
    processor.pendingTrackChange = 1;
    processor.pendingTrackRemoval = 1;

    runBlock();

    EXPECT_EQ (processor.tracks.size(), 2);
    // The refused request is cleared but nothing is announced, so an editor does not drop a track
    // that is still there.
    EXPECT_EQ (processor.pendingTrackRemoval.load(), -1);
    EXPECT_EQ (observer.trackRemovals.load(), 0);
}

TEST_F (TrackManagement, ATrackRemovedByTheAudioThreadIsFreedByTheMessageThread)
{
    addAudioTracks (2);
    const auto tag = tagForRelease (audioTrack (2).effectChain);
    processor.pendingTrackRemoval = 2;

    runBlock();

    EXPECT_EQ (processor.tracks.size(), 2);
    // The audio thread takes the track off the list but leaves the freeing to another thread,
    // since releasing memory could hold up the block.
    EXPECT_FALSE (isReleased (tag));

    // No MIDI track is selected. The call serves here as an ordinary entry from the message
    // thread, which frees what earlier blocks retired.
    processor.deselectMidiTrack();
    EXPECT_TRUE (isReleased (tag));
}

// Without any further call into the processor: the message loop alone frees the track, and the
// allocator thread its layers.
TEST_F (TrackManagement, ATrackRemovedByTheAudioThreadIsFreedWithItsLayersWhileTheMessageLoopRuns)
{
    addAudioTracks (2);
    const auto tag = tagForRelease (audioTrack (2).effectChain);
    auto layer = std::make_shared<Layer> (2, 64);
    layer->index = 0;
    audioTrack (2).layers->push_back (layer);
    const std::weak_ptr<Layer> watched (layer);
    // The test's own reference has to go, or the weak pointer could never expire.
    layer.reset();
    processor.pendingTrackRemoval = 2;

    runBlock();
    ASSERT_EQ (processor.tracks.size(), 2);

    // Waits at most 100 times 20 ms, about two seconds, and stops as soon as both are gone. The
    // freeing takes place on other threads' schedules, so one fixed wait would be either slow or
    // unreliable.
    for (int tick = 0; tick < 100 && ! (isReleased (tag) && watched.expired()); ++tick)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_TRUE (isReleased (tag));
    EXPECT_TRUE (watched.expired());
}

TEST_F (TrackManagement, WhatTheMessageThreadRetiresWaitsForTheBlockUnderWay)
{
    addAudioTracks (2);
    addMidiTracks (1);
    const auto trackTag = tagForRelease (audioTrack (2).effectChain);
    const auto midiTag = tagForRelease (midiTrack (0).effectChain);
    const auto groupTag = tagForRelease (group ('A').pluginChain);

    TrackManagementTest::HeldPlayHead playHead;
    processor.setPlayHead (&playHead);
    std::thread audio ([this] { runBlock(); });
    // Without this wait the removals below could come before the block has begun, and the objects
    // could then be freed at once.
    playHead.waitUntilInside();

    // Three kinds of object are retired during the held block: an audio track, a MIDI track and,
    // as initGroups replaces the groups, the old group A.
    processor.removeTrack (2);
    toggle ("removeMidiTrack");
    processor.initGroups();

    // The lists change at once. Only the freeing waits, as the block may still hold pointers taken
    // before the change.
    EXPECT_EQ (processor.tracks.size(), 2);
    EXPECT_TRUE (processor.midiTracks.isEmpty());
    EXPECT_FALSE (isReleased (trackTag));
    EXPECT_FALSE (isReleased (midiTag));
    EXPECT_FALSE (isReleased (groupTag));

    // The order matters: release lets the block end, join waits for it, and only then may the
    // processor let go of the play head, a local object of this test.
    playHead.release();
    audio.join();
    processor.setPlayHead (nullptr);

    processor.deselectMidiTrack();
    EXPECT_TRUE (isReleased (trackTag));
    EXPECT_TRUE (isReleased (midiTag));
    EXPECT_TRUE (isReleased (groupTag));
}

//==============================================================================
TEST_F (TrackManagement, ValuesFromATrackTreeAreClampedToTheirParameters)
{
    addAudioTracks (1);
    auto& track = audioTrack (1);

    // Values beyond each range: snap 9 becomes 4, mode 12 becomes 5, inputLevel 1.7 becomes 1.0
    // and fixed 99 becomes 32. NaN compares false with every limit, so plain clamping can't be
    // relied on for loopSelect; it has to end up as 0.
    for (const auto& [parameterID, stored] : { std::pair<const char*, juce::var> { "snap", 9 },
                                               std::pair<const char*, juce::var> { "mode", 12 },
                                               std::pair<const char*, juce::var> { "inputLevel", 1.7 },
                                               std::pair<const char*, juce::var> { "fixed", 99 },
                                               std::pair<const char*, juce::var> { "loopSelect", std::nan ("") } })
        track.trackParams.setProperty (parameterID, stored, nullptr);

    // Unlike the values above, the bounce mode is kept in a child tree with "id" and "value"
    // properties.
    track.trackParams.getChildWithProperty ("id", "bounceMode").setProperty ("value", 7, nullptr);
    auto* loopSelect = processor.parameters.getParameter ("loopSelect");
    // Moved away from 0 first, so that the 0 expected below has to come from the NaN and is not
    // just left over.
    loopSelect->setValue (loopSelect->convertTo0to1 (5.0f));

    processor.changeTrack (1);

    EXPECT_EQ (parameterValue ("snap"), 4.0f);
    EXPECT_EQ (parameterValue ("mode"), 5.0f);
    EXPECT_EQ (processor.parameters.getParameter ("inputLevel")->getValue(), 1.0f);
    EXPECT_EQ (parameterValue ("fixed"), 32.0f);
    EXPECT_EQ (loopSelect->getValue(), 0.0f);

    // The bounce mode is read when a bounce is asked for: 7 is taken as "Both".
    toggle ("bounce");
    EXPECT_TRUE (track.bounceInternalRequested.load());
    EXPECT_TRUE (track.bounceExportRequested.load());
}

TEST_F (TrackManagement, LeavingOrRemovingATrackEndsItsTakeAndPlayback)
{
    addAudioTracks (2);

    auto& active = *processor.activeTrack;
    active.isRecording = true;
    // Goes through the parameter, not changeTrack: the take of the track being left is asked to
    // end at once, while the change itself waits for a block.
    setParameter ("trackSelect", 1.0f);
    EXPECT_TRUE (active.recordStopPending.load());
    EXPECT_EQ (processor.pendingTrackChange.load(), 1);
    // No block runs in this test, so the request is withdrawn by hand before the removal is tried.
    processor.pendingTrackChange = -1;

    auto& last = audioTrack (2);
    last.isPlaying = true;
    last.isRecording = true;
    // The parameter picks the last track, not the active one. Take and playback are told to end
    // now, so that they can fade before a block end removes the track.
    toggle ("removeTrack");
    EXPECT_TRUE (last.recordStopPending.load());
    EXPECT_TRUE (last.playbackFadeOutPending.load());
    EXPECT_EQ (processor.pendingTrackRemoval.load(), 2);
}
