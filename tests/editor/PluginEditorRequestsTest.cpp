/*
 * Checks the path by which the engine notifies the editor. An askTo call stores its argument in an
 * atomic or a queue and sets a bit in pendingRequests, and the next timerCallback does the work on
 * the strips. The beat flash is the exception: its values are published at once without a bit. The
 * ticks are stopped, so a test can place several requests before one tick or read them while they
 * still wait. Failing steps, invalid arguments and calls from another thread are covered too.
 */
#include "editor/CommandIds.h"
#include "editor/EditorTestSupport.h"

#include "helpers/AllocationCounter.h"

#include <algorithm>
#include <thread>

using EditorTestSupport::EditorBench;
using Editor = KavrelAudioProcessorEditor;

class EditorRequestsTest : public EditorBench
{
protected:
    void SetUp() override
    {
        openEditor().ticks.stop();
    }

    // Brings the processor to the given number of tracks and loops and builds the strips directly,
    // without leaving requests behind. The first loop starts at 1 because track 0 exists from the
    // start.
    void addTracksWithLoops (int tracks, int loopsEach)
    {
        for (int t = 1; t < tracks; ++t)
            processor.addTrack (false);

        for (int t = 0; t < tracks; ++t)
        {
            auto* track = processor.tracks[t];

            // Tops up to the wanted number, as a track may already have loops of its own.
            while (track->loops.size() < loopsEach)
                track->AddLoop();

            // Called after the loops exist, so that each has its tile. For track 0 it updates the
            // strip already there and does not add another.
            editor->strips.doCreateTrack (t);
        }
    }

    void tick() { editor->timerCallback(); }

    // There is one slot per track, holding the loop index to change to. A negative value marks an
    // empty slot.
    static bool noLoopChangeWaiting (const Editor& e)
    {
        return std::all_of (e.loopChanges.begin(), e.loopChanges.end(), [] (const auto& slot) { return slot.load() < 0; });
    }
};

TEST_F (EditorRequestsTest, RequestsOfOneKindBeforeATickAreHandledOnceWithTheLatestArgument)
{
    addTracksWithLoops (3, 1);

    // Both calls write the same index, so the 2 replaces the 1 before the tick reads it, and strip
    // 1 never becomes active.
    editor->askToChangeTrack (1);
    editor->askToChangeTrack (2);
    tick();

    EXPECT_EQ (editor->strips.activeTrackIndex, 2);
    EXPECT_TRUE (editor->strips.trackComponents[2]->active);
    EXPECT_FALSE (editor->strips.trackComponents[1]->active);
    EXPECT_EQ (editor->pendingRequests.load() & Editor::ChangeTrack, 0);
}

TEST_F (EditorRequestsTest, LoopChangesOfTwoTracksAreAppliedInOnePassAndTheLaterOfOneTrackWins)
{
    addTracksWithLoops (2, 3);

    // The slots are separate per track: the second call replaces only track 0's entry, and track
    // 1's entry stays beside it.
    editor->askToChangeLoop (0, 1);
    editor->askToChangeLoop (0, 2);
    editor->askToChangeLoop (1, 1);
    tick();

    EXPECT_EQ (editor->strips.trackComponents[0]->activeLoop, 2);
    EXPECT_EQ (editor->strips.trackComponents[1]->activeLoop, 1);
    EXPECT_TRUE (noLoopChangeWaiting (*editor));
}

// An entry for a strip that does not exist, or a tile not made yet, is dropped: it neither
// blocks the entries behind it nor waits to hit a later track of that index.
TEST_F (EditorRequestsTest, AnInvalidLoopChangeIsDroppedAndTheOthersApplied)
{
    addTracksWithLoops (2, 2);

    // Track 0 has only tiles 0 and 1, and there is no strip 5. The valid entry stands between the
    // two bad ones, so stopping at the first or keeping the last would both show.
    editor->askToChangeLoop (0, 7);
    editor->askToChangeLoop (1, 1);
    editor->askToChangeLoop (5, 0);
    tick();

    EXPECT_EQ (editor->strips.trackComponents[0]->activeLoop, 0);
    EXPECT_EQ (editor->strips.trackComponents[1]->activeLoop, 1);
    EXPECT_TRUE (noLoopChangeWaiting (*editor));
}

TEST_F (EditorRequestsTest, RebuildingAllStripsLeavesTheStripOfTrackZero)
{
    addTracksWithLoops (3, 1);
    // The strips' views are registered with the render loop, so fewer views afterwards show that
    // the removed strips took theirs out.
    const auto viewsBefore = editor->renderLoop.size();

    processor.init();
    tick();

    ASSERT_EQ (editor->strips.trackComponents.size(), 1);
    EXPECT_EQ (editor->strips.trackComponents[0]->index, 0);
    EXPECT_EQ (editor->strips.activeTrackIndex, 0);
    EXPECT_LT (editor->renderLoop.size(), viewsBefore);
}

// Removals are queued: two in one tick remove two strips, and no strip keeps a freed track.
TEST_F (EditorRequestsTest, TwoTrackRemovalsBeforeATickRemoveTwoStrips)
{
    addTracksWithLoops (4, 1);

    // Unlike a track change, where the last index wins, each removal counts. With a single stored
    // index, only one of these two would be carried out and 3 strips would remain.
    editor->askToRemoveTrack (3);
    editor->askToRemoveTrack (2);
    tick();

    EXPECT_EQ (editor->strips.trackComponents.size(), 2);
}

TEST_F (EditorRequestsTest, LayerNumbersAreShownCountedFromOne)
{
    auto& stripThumbnail = *editor->strips.trackComponents[0]->stripThumbnail;

    // The rows build on each other: layer 3 is shown as 4, and the negative layer that follows
    // must leave that 4 in place.
    for (const auto& [layer, shown] : { std::pair { 0, 1 }, std::pair { 3, 4 }, std::pair { -1, 4 } })
    {
        editor->askToChangeLayer (0, layer);
        tick();
        EXPECT_EQ (stripThumbnail.playbackLayerCount.load(), shown) << layer;
    }
}

TEST_F (EditorRequestsTest, ACreateLoopRequestWithNoTileMissingAddsNothing)
{
    // Cleared first, so that a true value later can only come from the requests made here.
    editor->projectManager.hasUnsavedChanges = false;
    const auto tiles = editor->strips.trackComponents[0]->loops.size();

    editor->askToCreateLoop();
    tick();

    EXPECT_EQ (editor->strips.trackComponents[0]->loops.size(), tiles);
    EXPECT_FALSE (editor->projectManager.hasUnsavedChanges);

    // Now the track has one loop more than the strip has tiles, so the same request adds a tile
    // and marks the project as changed.
    processor.tracks[0]->AddLoop();
    editor->askToCreateLoop();
    tick();

    EXPECT_EQ (editor->strips.trackComponents[0]->loops.size(), tiles + 1);
    EXPECT_TRUE (editor->projectManager.hasUnsavedChanges);
}

TEST_F (EditorRequestsTest, TheMidiOutputPollReportsADroppedDeviceOnce)
{
    std::vector<int> counts { 2, 1, 1 };
    size_t poll = 0;
    // Replaces the device count with a script: 2 outputs at the first poll, then 1 each time. The
    // index stops at the last entry, so extra polls cannot run past the end.
    editor->countMidiOutputs = [&] { return counts[juce::jmin (poll++, counts.size() - 1)]; };

    std::vector<bool> dropped;

    for (int i = 0; i < 3 * Editor::midiOutputPollPeriod; ++i)
    {
        tick();

        // Sampled once per poll period, at its last tick.
        if ((i + 1) % Editor::midiOutputPollPeriod == 0)
            dropped.push_back (processor.midiOutputLost.load());
    }

    // The first poll has no loss to report, the second sees the fall from 2 to 1, and the third
    // finds the count unchanged, so the loss is reported for one period only.
    EXPECT_EQ (dropped, (std::vector<bool> { false, true, false }));
}

TEST_F (EditorRequestsTest, TheBeatFlashCountsBeatsOfTheDenominatorFromTheBarStart)
{
    struct Case
    {
        int numerator, denominator, samples;
        float samplesPerMinute;
        float beatPosition, downbeat;
    };

    // 2880000 samples a minute at 120 beats make 24000 samples per quarter note. So 96000 samples
    // are 4 beats, a full 4/4 bar, and the downbeat is lit; in 6/8, 24000 samples are 2 eighths.
    // With no samples per minute or a denominator of 0 no beat can be computed, and the result is
    // position 0, which counts as a downbeat.
    const Case cases[] {
        { 4, 4, 24000, 2880000.0f, 1.0f, 0.0f },
        { 4, 4, 96000, 2880000.0f, 4.0f, 1.0f },
        { 6, 8, 24000, 2880000.0f, 2.0f, 0.0f },
        { 4, 4, 24000, 0.0f, 0.0f, 1.0f },
        { 4, 0, 24000, 2880000.0f, 0.0f, 1.0f },
    };

    auto& context = *processor.context;
    context.bpm = 120.0;

    for (const auto& c : cases)
    {
        context.numerator = c.numerator;
        context.denominator = c.denominator;
        context.samplesPerMinute = c.samplesPerMinute;
        juce::AudioPlayHead::PositionInfo position;
        // The host's position is 0 in every row, so the differing results come from the sample
        // count passed below.
        position.setPpqPosition (0.0);
        context.setHostPosition (position);

        editor->askToUpdateHostPosition (c.samples);

        EXPECT_FLOAT_EQ (editor->hostBeatPosition.load(), c.beatPosition) << c.numerator << "/" << c.denominator;
        EXPECT_FLOAT_EQ (editor->clickWitness->downbeat.load(), c.downbeat) << c.numerator << "/" << c.denominator;
        // The values are stored directly and no bit is set, so this call leaves no work for the
        // tick.
        EXPECT_EQ (editor->pendingRequests.load(), 0);
    }
}

// After a tempo change the clock's quarter notes are no longer its samples times the tempo:
// the flash counts the clock's, as the metronome does.
TEST_F (EditorRequestsTest, TheBeatFlashCountsTheClocksQuarterNotesAfterATempoChange)
{
    struct Case
    {
        double quarterNoteOffset;
        int samples;
        float beatPosition, downbeat;
    };

    // The offset is added to the quarter notes counted from the samples: 72000 samples are 3, and
    // 3 + 2.5 = 5.5. In the last row 5 - 1 = 4 is a whole 4/4 bar, so the downbeat is lit although
    // the samples alone would give beat 5.
    const Case cases[] {
        { 0.25, 24000, 1.25f, 0.0f },
        { 2.5, 72000, 5.5f, 0.0f },
        { -1.0, 120000, 4.0f, 1.0f },
    };

    auto& context = *processor.context;
    context.bpm = 120.0;
    context.numerator = 4;
    context.denominator = 4;
    context.samplesPerMinute = 2880000.0f;
    juce::AudioPlayHead::PositionInfo position;
    position.setPpqPosition (0.0);
    context.setHostPosition (position);

    for (const auto& c : cases)
    {
        context.quarterNoteOffset = c.quarterNoteOffset;
        editor->askToUpdateHostPosition (c.samples);

        EXPECT_FLOAT_EQ (editor->hostBeatPosition.load(), c.beatPosition) << c.quarterNoteOffset;
        EXPECT_FLOAT_EQ (editor->clickWitness->downbeat.load(), c.downbeat) << c.quarterNoteOffset;
    }

    context.quarterNoteOffset = 0.0;
}

TEST_F (EditorRequestsTest, TheAudioThreadsRequestsNeitherAllocateNorWait)
{
    // Counts from here on, so only the five requests stand between it and the check. No tick runs,
    // as handling a request may allocate.
    const ScopedAllocationCounter counter;
    editor->askToUpdatePlayHead (100, true);
    editor->askToChangeLoop (0, 1);
    editor->askToUpdatePlayState (0);
    editor->askToChangeLayer (0, 1);
    editor->askToUpdateHostPosition (4800);
    EXPECT_EQ (counter.allocations(), 0);

    // The second argument was true, which is stored as 0 in playbackForward.
    EXPECT_EQ (editor->playbackForward.load(), 0);
    EXPECT_EQ (editor->playheadPosition.load(), 100.0f);
}

// A step that throws every time is tried a few times and then dropped, so that the steps
// after it, and every later tick, run again.
TEST_F (EditorRequestsTest, AStepThatAlwaysThrowsIsDroppedAfterAFewAttempts)
{
    int attempts = 0;
    // This callback runs as part of the track change, so throwing here makes that step fail on
    // each attempt.
    editor->strips.onTrackReadoutChanged = [&] (const juce::String&)
    {
        ++attempts;
        throw std::runtime_error ("broken readout");
    };
    addTracksWithLoops (2, 1);

    editor->askToChangeTrack (1);

    // Ten ticks are more than the permitted attempts, so the count below also proves that the
    // dropped step is not tried again.
    for (int i = 0; i < 10; ++i)
        tick();

    EXPECT_EQ (attempts, Editor::maxRequestAttempts);
    EXPECT_EQ (editor->pendingRequests.load() & Editor::ChangeTrack, 0);

    // A different request must still be handled after the failure, which shows that the tick was
    // not left blocked.
    editor->askToUpdatePlayState (0);
    tick();
    EXPECT_EQ (editor->pendingRequests.load() & Editor::UpdatePlayState, 0);
}

// Only the active track notifies the window; the lights of the others must still follow their
// tracks, as after Stop All, which stops every track at once.
TEST_F (EditorRequestsTest, EveryStripsLightFollowsItsTrackThroughStartAndStopAll)
{
    addTracksWithLoops (3, 1);

    // Without synchronisation the tracks need not wait for a beat, so the few blocks run per
    // command are enough to start them.
    for (auto* track : processor.tracks)
        track->setSnapMode ((int) SnapMode::noSync);

    const auto lightsOfTheStrips = [this]
    {
        juce::Array<int> states;

        for (auto* strip : editor->strips.trackComponents)
        {
            // The light is brought up to date by painting, so each strip is drawn into an image
            // before its state is read. State 2 goes with a playing track and 0 with a stopped
            // one.
            strip->createComponentSnapshot (strip->getLocalBounds());
            states.add (strip->blinker.state);
        }

        return states;
    };
    const auto runCommand = [this] (int command)
    {
        // Invoked synchronously, so the command has been carried out before the blocks run. The
        // blocks let the engine act on it, and the tick lets the editor follow.
        editor->headerArea.commandManager->invokeDirectly (command, false);
        runBlocks (4);
        tick();
    };

    runCommand (CommandIds::startAll);
    for (auto* track : processor.tracks)
        ASSERT_TRUE (track->isPlaying.load());
    EXPECT_EQ (lightsOfTheStrips(), juce::Array<int> ({ 2, 2, 2 }));

    runCommand (CommandIds::stopAll);
    for (auto* track : processor.tracks)
        ASSERT_FALSE (track->isPlaying.load());
    EXPECT_EQ (lightsOfTheStrips(), juce::Array<int> ({ 0, 0, 0 }));
}

// Called from a thread of the engine's, each operation leaves its argument and its bit.
TEST_F (EditorRequestsTest, EveryNotificationFromAnotherThreadLeavesItsArgumentAndItsBit)
{
    struct Case
    {
        const char* name;
        std::function<void (Observer&)> call;
        int bit;
        // Returns true without a check where the call has no argument or its argument is not
        // looked at here.
        std::function<bool (Editor&)> argumentStored;
    };

    const Case cases[] {
        { "play head", [] (Observer& o) { o.askToUpdatePlayHead (321, true); }, Editor::UpdatePlayHead,
          [] (Editor& e) { return e.playheadPosition.load() == 321.0f && e.playbackForward.load() == 0; } },
        { "create track", [] (Observer& o) { o.askToCreateTrack(); }, Editor::CreateTrack, [] (Editor&) { return true; } },
        { "create MIDI track", [] (Observer& o) { o.askToCreateMidiTrack(); }, Editor::CreateMidiTrack, [] (Editor&) { return true; } },
        { "change track", [] (Observer& o) { o.askToChangeTrack (3); }, Editor::ChangeTrack,
          [] (Editor& e) { return e.changeTrackIndex.load() == 3; } },
        { "remove track", [] (Observer& o) { o.askToRemoveTrack (2); }, Editor::RemoveTrack, [] (Editor&) { return true; } },
        { "remove MIDI track", [] (Observer& o) { o.askToRemoveMidiTrack (1); }, Editor::RemoveMidiTrack,
          [] (Editor& e) { return e.removeMidiTrackIndex.load() == 1; } },
        { "select MIDI track", [] (Observer& o) { o.askToSelectMidiTrack (4); }, Editor::SelectMidiTrack,
          [] (Editor& e) { return e.selectMidiTrackIndex.load() == 4; } },
        { "create loop", [] (Observer& o) { o.askToCreateLoop(); }, Editor::CreateLoop, [] (Editor&) { return true; } },
        { "change loop", [] (Observer& o) { o.askToChangeLoop (1, 2); }, Editor::ChangeLoop,
          [] (Editor& e) { return e.loopChanges[1].load() == 2; } },
        { "remove loop", [] (Observer& o) { o.askToRemoveLoop(); }, Editor::RemoveLoop, [] (Editor&) { return true; } },
        { "change layer", [] (Observer& o) { o.askToChangeLayer (0, 5); }, Editor::ChangeLayer,
          [] (Editor& e) { return e.changeLayerIndex.load() == 5; } },
        { "play state", [] (Observer& o) { o.askToUpdatePlayState (6); }, Editor::UpdatePlayState,
          [] (Editor& e) { return e.playStateTrackIndex.load() == 6; } },
    };

    for (const auto& c : cases)
    {
        // Cleared for each row, so that the comparison with the bit fails both when it is missing
        // and when another one is set.
        editor->pendingRequests = 0;
        std::thread engine ([&c, this] { c.call (*editor); });
        // Joining before the checks makes everything the thread wrote visible here.
        engine.join();

        EXPECT_EQ (editor->pendingRequests.load(), c.bit) << c.name;
        EXPECT_TRUE (c.argumentStored (*editor)) << c.name;
    }

    // The requests were never handled, and some name tracks that do not exist. The bits and the
    // waiting loop change are cleared so that they are not applied later.
    editor->pendingRequests = 0;
    editor->loopChanges[1] = -1;
}

// A track made and chosen between two ticks: the strip is built before the change looks for it.
TEST_F (EditorRequestsTest, ATrackMadeAndChosenBeforeATickBecomesTheActiveStrip)
{
    processor.addTrack (false);
    // The bits do not record which call came first, so the tick must itself handle creation before
    // the change. Otherwise strip 1 would not exist yet and the choice would be lost.
    editor->askToCreateTrack();
    editor->askToChangeTrack (1);
    tick();

    ASSERT_EQ (editor->strips.trackComponents.size(), 2);
    EXPECT_EQ (editor->strips.activeTrackIndex, 1);
}

TEST_F (EditorRequestsTest, BounceIsOfferedOnlyWhileTheActiveTrackIsIdle)
{
    auto& bounce = buttons().transportControlArea.bounceButton;
    // The button is refreshed by the tick, so one is needed before each check, and after the
    // blocks that start the recording.
    tick();
    EXPECT_TRUE (bounce.isEnabled());

    setParameter ("snap", 0.0f);
    setParameter ("record", 1.0f);
    runBlocks (2);
    tick();
    EXPECT_FALSE (bounce.isEnabled());
}
