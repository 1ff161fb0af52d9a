/*
 * Checks how parameter changes become timed actions and how those actions play back, without real
 * time passing. The fixture gives the recorder two lambdas, one for the clock and one for whether
 * the engine has settled, so a test moves time by adding to now and calls replayStep itself.
 * Recording tests change parameters between startRecording and stopRecording and read the returned
 * actions; replay tests hand over a command and read the parameter values. The last two tests call
 * parameterChanged from a second thread.
 */
#include "editor/CommandRecorder.h"
#include "helpers/AllocationCounter.h"
#include "helpers/BareProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// A parameter state with one of each kind the recorder tells apart: toggles, triggers (one of
// them structural) and a continuous level.
class RecorderFixtureProcessor : public BareProcessor<>
{
public:
    RecorderFixtureProcessor() : state (*this, nullptr, "RecorderFixture", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout parameters;
        for (const auto* id : { "record", "undo", "newTrack", "removeLoop", "newMidiTrack" })
            parameters.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, id, false));
        parameters.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "globalMix", 1 }, "Mix",
                                                                     juce::NormalisableRange<float> (-60.0f, 12.0f), 0.0f));
        return parameters;
    }

    juce::AudioProcessorValueTreeState state;
};

struct CommandRecorderTest : public ::testing::Test
{
    // Reads the value in the parameter's own units, so the level lies in -60 to 12. The identifier
    // has to be one from layout(), as an unknown one gives a null pointer.
    float valueOf (const char* id) { return processor.state.getRawParameterValue (id)->load(); }

    void set (const char* id, float value)
    {
        auto* parameter = processor.state.getParameter (id);
        // The host call takes a value from 0 to 1, hence the conversion: -6 on the -60 to 12 level
        // becomes 54 / 72 = 0.75.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Advances the fake clock in 1 ms ticks, as the timer would, until the replay ends.
    void replayToTheEnd (double limitMs = 5000.0)
    {
        // The end is fixed from the time on entry, which keeps an endless replay from hanging the
        // test. The clock still moves after the finishing step, so now ends 1 ms past it.
        for (double end = now + limitMs; recorder.isPlaying.load() && now < end; now += 1.0)
            recorder.replayStep();
    }

    // Leaves the clock at timeMs without a step at that time, so a caller can look at the state
    // just before an action falls due and then run the step itself.
    void replayUntil (double timeMs)
    {
        for (; now < timeMs && recorder.isPlaying.load(); now += 1.0)
            recorder.replayStep();
    }

    RecorderFixtureProcessor processor;
    double now = 1000.0;
    bool engineSettled = true;
    // Declared last because the state reference and both lambdas use the members above, which must
    // outlive the recorder.
    CommandRecorder recorder { processor.state, [this] { return now; }, [this] { return engineSettled; } };
};

CommandRecorder::Command commandOf (std::vector<CommandRecorder::Action> actions)
{
    return { "test", std::move (actions) };
}
} // namespace

TEST_F (CommandRecorderTest, RecordsEachChangeWithItsTimeSinceTheStart)
{
    recorder.startRecording();
    now += 250.7;
    set ("globalMix", -6.0f);
    now += 1000.0;
    set ("record", 1.0f);
    const auto actions = recorder.stopRecording();

    ASSERT_EQ (actions.size(), 2u);
    // The clock stands at 250.7 ms after the start and the fraction is dropped; rounding would
    // give 251.
    EXPECT_EQ (actions[0].timeMs, 250);
    EXPECT_EQ (actions[0].parameterID, "globalMix");
    EXPECT_FLOAT_EQ (actions[0].value, -6.0f);
    EXPECT_EQ (actions[1].timeMs, 1250);
    EXPECT_EQ (actions[1].parameterID, "record");

    set ("record", 0.0f);
    EXPECT_TRUE (recorder.stopRecording().empty()) << "nothing is recorded once the recording stopped";
}

TEST_F (CommandRecorderTest, ReplaysWithTheRecordedTimingAndRunsSameMillisecondActionsInOneStep)
{
    recorder.playCommand (commandOf ({ { 2000, "globalMix", -12.0f }, { 2000, "globalMix", 6.0f }, { 2001, "record", 1.0f } }));

    replayUntil (now + 2000.0);
    EXPECT_FLOAT_EQ (valueOf ("globalMix"), 0.0f) << "the first action waits its two seconds";

    recorder.replayStep();
    // 6 is the later of the two values, so the opposite order would leave -12.
    EXPECT_FLOAT_EQ (valueOf ("globalMix"), 6.0f) << "both actions of the same millisecond ran, in order";
    EXPECT_FLOAT_EQ (valueOf ("record"), 0.0f);

    now += 1.0;
    recorder.replayStep();
    EXPECT_FLOAT_EQ (valueOf ("record"), 1.0f);
    EXPECT_FALSE (recorder.isPlaying.load());
}

TEST_F (CommandRecorderTest, AStructuralActionPausesAHundredMillisecondsAndLaterActionsKeepTheirDistance)
{
    const auto start = now;
    recorder.playCommand (commandOf ({ { 0, "newTrack", 1.0f }, { 50, "record", 1.0f } }));

    recorder.replayStep();
    EXPECT_FLOAT_EQ (valueOf ("newTrack"), 1.0f);

    // The step follows the tick, so the loop ends with now at the very step that set record: 50 ms
    // recorded plus the 100 ms pause makes 150.
    while (valueOf ("record") == 0.0f && recorder.isPlaying.load())
    {
        now += 1.0;
        recorder.replayStep();
    }

    EXPECT_NEAR (now - start, 150.0, 1.0);
}

TEST_F (CommandRecorderTest, AStructuralActionWaitsForTheEngineButNotForEver)
{
    const auto start = now;
    engineSettled = false;
    recorder.playCommand (commandOf ({ { 0, "newTrack", 1.0f }, { 50, "record", 1.0f } }));
    recorder.replayStep();

    // 400 ms is well past the 150 at which record would otherwise run, so only the unsettled
    // engine can be holding it back.
    replayUntil (start + 400.0);
    EXPECT_FLOAT_EQ (valueOf ("record"), 0.0f) << "the engine has not made the track yet";

    engineSettled = true;
    replayToTheEnd();
    EXPECT_FLOAT_EQ (valueOf ("record"), 1.0f);
    EXPECT_NEAR (now - start, 450.0, 2.0) << "record keeps its 50 ms after the track appeared";

    // With no audio running the engine never settles: the replay goes on after the longest wait.
    set ("record", 0.0f);
    engineSettled = false;
    const auto secondStart = now;
    // newTrack still stands at 1 from the first replay, yet the wait is expected again. The 5000
    // ms limit of replayToTheEnd has to stay above longestEngineWaitMs + 50, or record is not
    // reached.
    recorder.playCommand (commandOf ({ { 0, "newTrack", 1.0f }, { 50, "record", 1.0f } }));
    replayToTheEnd();
    EXPECT_FLOAT_EQ (valueOf ("record"), 1.0f);
    EXPECT_NEAR (now - secondStart, CommandRecorder::longestEngineWaitMs + 50.0, 2.0);
}

TEST_F (CommandRecorderTest, TogglesApplyOnlyAChangeAndTriggersAlwaysFire)
{
    int undoChanges = 0;
    // Counts the reported changes, since the final value of undo cannot tell one change from
    // three.
    struct Counter : juce::AudioProcessorValueTreeState::Listener
    {
        explicit Counter (int& c) : count (c) {}
        void parameterChanged (const juce::String&, float) override { ++count; }
        int& count;
    } counter { undoChanges };
    processor.state.addParameterListener ("undo", &counter);

    set ("record", 1.0f);
    set ("undo", 1.0f);
    undoChanges = 0;

    recorder.playCommand (commandOf ({ { 0, "record", 1.0f }, { 0, "undo", 1.0f }, { 0, "noSuchParameter", 1.0f },
                                       { 0, "globalMix", -3.0f } }));
    recorder.replayStep();

    EXPECT_FLOAT_EQ (valueOf ("record"), 1.0f) << "a toggle already on stays on";
    EXPECT_FLOAT_EQ (valueOf ("undo"), 0.0f) << "a trigger already at its value is set the other way";
    EXPECT_EQ (undoChanges, 1);
    EXPECT_FLOAT_EQ (valueOf ("globalMix"), -3.0f) << "an unknown identifier is skipped, the replay goes on";
    processor.state.removeParameterListener ("undo", &counter);
}

TEST_F (CommandRecorderTest, AFinalStructuralActionEndsTheReplayAtOnce)
{
    recorder.playCommand (commandOf ({ { 0, "globalMix", -3.0f }, { 10, "removeLoop", 1.0f } }));
    // Steps run at 0 to 10 ms, so the one at 10 must both fire removeLoop and end the replay, with
    // no pause after it.
    replayUntil (now + 11.0);
    EXPECT_FALSE (recorder.isPlaying.load());
}

TEST_F (CommandRecorderTest, AReplayedPulseOfNewTrackPausesTwice)
{
    const auto start = now;
    recorder.playCommand (commandOf ({ { 0, "newTrack", 1.0f }, { 0, "newTrack", 0.0f }, { 0, "globalMix", 3.0f } }));

    // Both edges of the pulse pause, so globalMix runs at 200 ms and the tick after that step
    // brings the clock to 201.
    while (valueOf ("globalMix") == 0.0f && recorder.isPlaying.load())
    {
        recorder.replayStep();
        now += 1.0;
    }

    EXPECT_NEAR (now - start, 201.0, 2.0);
}

TEST_F (CommandRecorderTest, ChangesMadeDuringAReplayAreNotRecorded)
{
    recorder.startRecording();
    recorder.playCommand (commandOf ({ { 0, "globalMix", -3.0f }, { 500, "globalMix", -4.0f } }));
    recorder.replayStep();
    // The action due at 500 ms keeps the replay going here, so a change from outside the replay is
    // left out as well.
    set ("record", 1.0f);
    replayToTheEnd();

    EXPECT_TRUE (recorder.stopRecording().empty());
}

TEST_F (CommandRecorderTest, AChangeFromTheAudioThreadIsRecordedWithoutAllocatingOrWaiting)
{
    recorder.startRecording();
    now += 10.0;
    set ("globalMix", -1.0f);

    long allocations = -1;
    long frees = -1;
    // Both strings are built before the counter exists, as making a juce::String from text
    // allocates and would be counted.
    const juce::String record ("record");
    const juce::String unknown ("noSuchParameter");
    std::thread audio ([&] {
        const ScopedAllocationCounter counter;
        for (int i = 0; i < 100; ++i)
            recorder.parameterChanged (record, (float) (i % 2));
        recorder.parameterChanged (unknown, 1.0f);
        allocations = counter.allocations();
        frees = counter.frees();
    });
    audio.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);

    const auto actions = recorder.stopRecording();
    // One change of globalMix plus 100 of record; the unknown identifier adds nothing. The last of
    // the 100 has i = 99, hence the value 1 at index 100.
    ASSERT_EQ (actions.size(), 101u);
    EXPECT_EQ (actions[0].parameterID, "globalMix");
    EXPECT_EQ (actions[1].parameterID, "record");
    EXPECT_EQ (actions[100].value, 1.0f);
}

TEST_F (CommandRecorderTest, RecordingRacesChangesFromAnotherThread)
{
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        for (int i = 0; running.load(); ++i)
            recorder.parameterChanged ("record", (float) (i % 2));
    });

    for (int round = 0; round < 50; ++round)
    {
        recorder.startRecording();
        set ("globalMix", (float) -round);
        // How many changes fall between start and stop depends on thread scheduling, so only the
        // identifiers are checked.
        for (const auto& action : recorder.stopRecording())
            EXPECT_TRUE (action.parameterID == "record" || action.parameterID == "globalMix");
    }

    // The thread loops until this flag is cleared, so joining first would never return.
    running = false;
    audio.join();
}
