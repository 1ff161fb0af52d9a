/*
 * Drives a single track, or two tracks sharing one parameter state, and checks what each holds
 * afterwards. Input arrives either through the shared parameters, which reach a track while it is
 * active, or through direct calls on the track; results are read from its atomics, its value tree,
 * its loops and the recording observer. Activation copies the track's stored values out to the
 * shared parameters, so many tests first change a shared value and then look at which side won.
 * Tests with two tracks release the first before binding the second, since both would otherwise
 * listen to the same parameters.
 */
#include "tracks/Track.h"
#include "tracks/TrackTestSupport.h"

class TrackTest : public TrackTestBench
{
protected:
    // Returns ownership so that a test can end a track's life midway. The track works on the
    // fixture's parameters, context and editor flag, which outlive it because it is local to the
    // test body. The argument order differs from the constructor's: the active flag comes first
    // here, so that the index can be left out.
    std::unique_ptr<Track> makeTrack (bool active, std::uint32_t index = 0)
    {
        return std::make_unique<Track> (index, active, parameters, context, editorOpen);
    }
};

//==============================================================================
TEST_F (TrackTest, FreshTrackHasOneEmptyCurrentLoopAndDefaultModes)
{
    const auto track = makeTrack (false, 3);

    ASSERT_EQ (track->loops.size(), 1);
    EXPECT_EQ (track->currentLoop, track->loops[0]);
    EXPECT_EQ (track->currentLoop->index, 0);
    EXPECT_EQ (track->layers, track->currentLoop->layers);
    EXPECT_TRUE (track->layers->empty());
    // Reserved capacity lets the audio path append up to that many layers without the vector
    // reallocating.
    EXPECT_GE (track->layers->capacity(), (size_t) Loop::reservedLayers);
    // The track exposes pointers into its current loop, not copies. Comparing addresses proves
    // that a write through the track lands in the loop itself.
    EXPECT_EQ (track->playhead, &track->currentLoop->playhead);
    EXPECT_EQ (*track->playhead, 0);
    EXPECT_EQ (*track->loopLength, 0);
    EXPECT_EQ (*track->currentLayerIndex, -1);
    EXPECT_EQ (track->loopProgress, &track->currentLoop->progress);

    EXPECT_EQ (track->index, 3u);
    EXPECT_EQ (track->getTrackType(), 0);
    EXPECT_FALSE (track->isActive());
    EXPECT_EQ (track->getSnapMode(), SnapMode::measure);
    EXPECT_EQ (track->getRecordMode(), RecordMode::overdub);
    EXPECT_EQ (track->fixedSize.load(), 1);
    EXPECT_EQ (track->quantMode.load(), 0);
    EXPECT_FLOAT_EQ (track->quantizeStrength, 100.0f);
    EXPECT_DOUBLE_EQ (track->recordTempo.load(), 120.0);
    // The parameter table's default level, 0.5 dB, in and out.
    EXPECT_NEAR (track->inputGain.load(), 1.0592537f, 1.0e-6f);
    EXPECT_NEAR (track->outputGain.load(), 1.0592537f, 1.0e-6f);
    // A linear gain is not negative, so -1 is distinguishable from any level the track could have
    // been playing at.
    EXPECT_DOUBLE_EQ (track->currentInputGain, -1.0);
    EXPECT_DOUBLE_EQ (track->currentOutputGain, -1.0);
    EXPECT_FALSE (track->isMonitoring());
    EXPECT_FALSE (track->isAutoTrigger());
    EXPECT_GE (track->afterQueue.capacity(), (size_t) Track::reservedAfterHalves);
    EXPECT_EQ (track->timeStretcher, nullptr);
    EXPECT_EQ (track->stretchBuffer, nullptr);
    EXPECT_EQ (track->instrumentBuffer, nullptr);

    ASSERT_NE (track->realignment, nullptr);
    // Both numbers come from the context that the fixture filled before the track was made. A
    // context set up after construction would not be reflected here.
    EXPECT_EQ (track->realignment->blockSize, 512);
    EXPECT_EQ (track->realignment->sampleRate, 48000);
    EXPECT_FALSE (track->realignment->active.load());

    // The loop length is still 0, so none of the five modes has a point to offer and each answers
    // -1.
    for (auto mode : { SnapMode::noSync, SnapMode::measure, SnapMode::beat, SnapMode::loop, SnapMode::hostLoop })
        EXPECT_EQ (track->getNextSynchronizationPoint (mode), -1);
}

TEST_F (TrackTest, TrackConstructedActiveShowsItsOwnValuesAndSwitchesFlagsOff)
{
    // No track exists yet, so these writes change just the shared state. They put it at odds with
    // a fresh track's values; without that, the checks below would pass even if construction
    // copied nothing.
    for (const auto* id : { "monitor", "trigger", "play", "reverse", "record", "mute", "solo" })
        setShared (id, 1.0f);
    setShared ("snap", 4.0f);
    setShared ("mode", 5.0f);
    setShared ("fixed", 9.0f);
    setShared ("inputLevel", 6.0f);

    const auto track = makeTrack (true);

    EXPECT_TRUE (track->isActive());

    for (const auto* id : { "monitor", "trigger", "play", "reverse", "record", "mute", "solo" })
        EXPECT_EQ (shared (id), 0.0f) << id;

    EXPECT_EQ (shared ("snap"), 1.0f);
    EXPECT_EQ (shared ("mode"), 0.0f);
    EXPECT_EQ (shared ("loopSelect"), 0.0f);
    // The stored 0 lies below the range 1 to 32.
    EXPECT_EQ (shared ("fixed"), 1.0f);
    // The parameter table's default level, which the track plays at.
    EXPECT_NEAR (shared ("inputLevel"), 0.5f, 1.0e-4f);
    EXPECT_NEAR (shared ("outputLevel"), 0.5f, 1.0e-4f);
    EXPECT_NEAR (track->inputGain.load(), juce::Decibels::decibelsToGain (0.5f), 1.0e-6f);
    EXPECT_NEAR (track->outputGain.load(), juce::Decibels::decibelsToGain (0.5f), 1.0e-6f);

    // The copy did not reach the track's own handling.
    EXPECT_TRUE (track->trackParams["fixed"].isInt());
    // The shared parameter shows 1 while the tree keeps its integer 0. fixedSize reads 1 with or
    // without an echo, so the untouched tree value is the check that would reveal the track
    // reacting to its own copy.
    EXPECT_EQ ((int) track->trackParams["fixed"], 0);
    EXPECT_EQ (track->fixedSize.load(), 1);
}

//==============================================================================
TEST_F (TrackTest, FreshTreeHoldsTheLiveValuesAndTheParameterChildren)
{
    const auto track = makeTrack (false, 2);
    const auto& tree = track->trackParams;

    EXPECT_EQ (tree.getType().toString(), "TrackParams");

    // Property order is part of the expectation, because it also decides the attribute order in
    // the XML form. Adding a property in the middle fails this test even when all the values are
    // right.
    const juce::StringArray rootOrder { "index", "inputLevel", "outputLevel", "record", "play", "stop", "reset",
                                        "reverse", "monitor", "mute", "solo", "trigger", "mode", "nextRecMode",
                                        "snap", "nextSnapMode", "incFixed", "bounce", "nextLoop", "previousLoop",
                                        "newLoop", "removeLoop", "loopSelect", "fixed" };
    ASSERT_EQ (tree.getNumProperties(), rootOrder.size());

    for (int i = 0; i < rootOrder.size(); ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), rootOrder[i]);

    for (const auto* missing : { "undo", "redo", "bounceMode", "quantMode" })
        EXPECT_FALSE (tree.hasProperty (missing)) << missing;

    EXPECT_TRUE (tree["index"].isInt());
    EXPECT_EQ ((int) tree["index"], 2);
    EXPECT_TRUE (tree["inputLevel"].isDouble());
    // The level is stored as a float widened to double, so the expected value is widened the same
    // way. Comparing with the plain double 0.7604167 would fail on the last digits.
    EXPECT_EQ ((double) tree["inputLevel"], (double) 0.7604167f);
    EXPECT_EQ ((double) tree["outputLevel"], (double) 0.7604167f);
    EXPECT_TRUE (tree["record"].isBool());
    EXPECT_TRUE (tree["snap"].isInt());
    EXPECT_EQ ((int) tree["snap"], 1);
    EXPECT_EQ ((int) tree["bounce"], 0);
    EXPECT_EQ ((int) tree["fixed"], 0);

    // The children are not a mirror of the root. The root has 24 properties; leaving out index
    // gives 23, and undo, redo and bounceMode, which exist just as children at first, make 26.
    // quantMode is in neither list.
    const juce::StringArray childOrder { "record", "play", "stop", "reverse", "trigger", "reset", "monitor", "mute",
                                         "solo", "undo", "redo", "inputLevel", "outputLevel", "mode", "nextRecMode",
                                         "snap", "nextSnapMode", "incFixed", "bounce", "bounceMode", "nextLoop",
                                         "previousLoop", "newLoop", "removeLoop", "loopSelect", "fixed" };
    ASSERT_EQ (tree.getNumChildren(), childOrder.size());

    for (int i = 0; i < childOrder.size(); ++i)
    {
        const auto child = tree.getChild (i);
        EXPECT_EQ (child.getType().toString(), "Parameter");
        EXPECT_EQ (child["id"].toString(), childOrder[i]);
        ASSERT_EQ (child.getNumProperties(), 2);
        EXPECT_EQ (child.getPropertyName (0).toString(), "id");
    }

    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "inputLevel")["value"], (double) 0.7604167f);
    EXPECT_TRUE (tree.getChildWithProperty ("id", "bounceMode")["value"].isInt());
    EXPECT_TRUE (tree.getChildWithProperty ("id", "undo")["value"].isBool());
}

// The same property changes type with its writer: a change arriving from a shared parameter stores
// a double, a setter on the track stores a bool or an int. Code that reads the tree must therefore
// convert and not test for one type.
TEST_F (TrackTest, StoredValueTypesFollowTheirWriter)
{
    const auto track = makeTrack (true);

    setShared ("record", 1.0f);
    EXPECT_TRUE (track->trackParams["record"].isDouble());
    EXPECT_EQ ((double) track->trackParams["record"], 1.0);

    track->setRecordingArmed (true);
    EXPECT_TRUE (track->trackParams["record"].isBool());
    EXPECT_TRUE (track->isRecordingArmed());

    // The root starts without a bounceMode property, so this change creates it, as a double. The
    // child of the same id is updated too but stays an int, and the bounce request reads the
    // child.
    setShared ("bounceMode", 2.0f);
    EXPECT_TRUE (track->trackParams["bounceMode"].isDouble());
    EXPECT_EQ ((double) track->trackParams["bounceMode"], 2.0);
    const auto child = track->trackParams.getChildWithProperty ("id", "bounceMode")["value"];
    EXPECT_TRUE (child.isInt());
    EXPECT_EQ ((int) child, 2);

    track->setSnapMode (3);
    EXPECT_TRUE (track->trackParams["snap"].isInt());
}

// Read back from a project every value is text; the readers convert it unchanged.
TEST_F (TrackTest, TreeSurvivesTheXmlFormWithValuesAsText)
{
    const auto track = makeTrack (false);
    const auto xml = track->trackParams.createXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getAttributeName (0), "index");
    EXPECT_EQ (xml->getAttributeName (1), "inputLevel");
    EXPECT_EQ (xml->getNumChildElements(), 26);

    // The round trip keeps the number of properties and children, but the type information is
    // gone: the integer 1 comes back as the text "1" and still casts to 1.
    const auto restored = juce::ValueTree::fromXml (*xml);
    EXPECT_TRUE (restored["snap"].isString());
    EXPECT_EQ ((int) restored["snap"], 1);
    EXPECT_EQ (restored.getNumProperties(), track->trackParams.getNumProperties());
    EXPECT_EQ (restored.getNumChildren(), 26);
}

//==============================================================================
TEST_F (TrackTest, BindingTwiceCopiesNothingTheSecondTime)
{
    const auto track = makeTrack (true);

    // Written straight into the tree, the 3 is visible to the shared parameter just if a copy
    // runs. The track is already active, so the second setActive(true) must leave the shared value
    // at 1.
    track->trackParams.setProperty ("snap", 3, nullptr);
    track->setActive (true);

    EXPECT_EQ (shared ("snap"), 1.0f);
}

TEST_F (TrackTest, ReleasedTrackNoLongerHearsTheSharedParameters)
{
    const auto track = makeTrack (true);

    track->setActive (false);
    // Releasing twice must be harmless, so the second call is made on a track that has already
    // stopped listening.
    track->setActive (false);
    setShared ("fixed", 7.0f);

    EXPECT_FALSE (track->isActive());
    EXPECT_EQ (track->fixedSize.load(), 1);
}

TEST_F (TrackTest, ReboundTrackShowsItsFixedLengthAndChosenLoop)
{
    const auto first = makeTrack (true, 0);
    const auto second = makeTrack (false, 1);

    setShared ("fixed", 8.0f);
    setShared ("loopSelect", 2.0f);
    // The selection set the target to 2 and this request moves it to 1, but the stored loopSelect
    // stays 2. Rebinding below shows the stored selection, not the moved target.
    toggleShared ("previousLoop");
    EXPECT_EQ (first->loopChangeTarget.load(), 1);

    // The release has to come before the other track is bound. Were the first still listening, the
    // copy of the second track's values would overwrite its fixed length of 8 with 1, and the
    // final checks would fail.
    first->setActive (false);
    second->setActive (true);
    EXPECT_EQ (shared ("fixed"), 1.0f);
    EXPECT_EQ (shared ("loopSelect"), 0.0f);

    second->setActive (false);
    first->setActive (true);
    EXPECT_EQ (shared ("fixed"), 8.0f);
    EXPECT_EQ (shared ("loopSelect"), 2.0f);
    EXPECT_EQ (first->fixedSize.load(), 8);
}

TEST_F (TrackTest, ReboundPlayArmedTrackTurnsPlayOnWithoutReacting)
{
    const auto first = makeTrack (true, 0);
    const auto second = makeTrack (false, 1);

    second->setPlayArmed (true);
    EXPECT_EQ (shared ("play"), 0.0f);
    EXPECT_EQ ((bool) second->trackParams["play"], true);

    first->setActive (false);
    // Counting starts after the arming and the release, so the zero expected below speaks for the
    // binding alone. The copy turns the shared play value on, yet the observer must hear nothing.
    observer.playStateUpdates = 0;
    second->setActive (true);

    EXPECT_EQ (shared ("play"), 1.0f);
    EXPECT_EQ (observer.playStateUpdates, 0);
}

TEST_F (TrackTest, BounceModeAndQuantModeAreNotCopied)
{
    const auto first = makeTrack (true, 0);
    const auto second = makeTrack (false, 1);

    setShared ("bounceMode", 1.0f);
    setShared ("quantMode", 3.0f);
    first->setActive (false);
    second->setActive (true);

    // After the switch the shared parameters still show the first track's choices while the second
    // track holds 0 for both. The two sides differ until the next change of either parameter, and
    // the first track keeps its 3.
    EXPECT_EQ (shared ("bounceMode"), 1.0f);
    EXPECT_EQ (shared ("quantMode"), 3.0f);
    EXPECT_EQ (second->quantMode.load(), 0);
    EXPECT_EQ ((int) second->trackParams.getChildWithProperty ("id", "bounceMode")["value"], 0);
    EXPECT_EQ (first->quantMode.load(), 3);
}

// A listener left behind would be called on freed memory (the address sanitizer build reports
// it); what can be seen here is that the changes reach the track bound next, and only it.
TEST_F (TrackTest, DestroyedActiveTrackStopsListeningFirst)
{
    makeTrack (true).reset();
    const auto unbound = makeTrack (false, 1);

    setShared ("fixed", 5.0f);
    toggleShared ("nextLoop");
    EXPECT_EQ (unbound->fixedSize.load(), 1);
    EXPECT_FALSE (unbound->loopChangePending.load());

    const auto bound = makeTrack (true, 2);
    setShared ("fixed", 7.0f);
    // The shared nextLoop value is already 1 from the earlier toggle, so this one flips it to 0.
    // The direction does not matter: the change itself is the request.
    toggleShared ("nextLoop");
    EXPECT_EQ (bound->fixedSize.load(), 7);
    EXPECT_TRUE (bound->loopChangePending.load());
    EXPECT_EQ (unbound->fixedSize.load(), 1);
}

//==============================================================================
TEST_F (TrackTest, LevelsKeepTheNormalisedValueAndGiveALinearGain)
{
    // The tree keeps the normalised position and the atomic keeps the linear gain, which is
    // 10^(dB/20): -6 dB gives 0.5011872. The positions are not on one straight line: -6 to 0 dB
    // covers 0.075, or 0.0125 per dB, while 0 to 0.5 dB covers 0.0104167, or about 0.0208 per dB.
    const auto track = makeTrack (true);

    setShared ("inputLevel", -6.0f);
    EXPECT_NEAR (track->inputGain.load(), 0.5011872f, 1.0e-6f);
    EXPECT_NEAR ((double) track->trackParams["inputLevel"], 0.675, 1.0e-6);

    setShared ("outputLevel", 0.0f);
    EXPECT_NEAR (track->outputGain.load(), 1.0f, 1.0e-6f);
    EXPECT_NEAR ((double) track->trackParams["outputLevel"], 0.75, 1.0e-6);

    // Calling the listener method directly skips the parameter's range conversion, so the full
    // -100 dB arrives. At that level the gain must be exactly 0 and not merely small, hence the
    // exact comparison.
    track->parameterChanged ("inputLevel", -100.0f);
    EXPECT_EQ (track->inputGain.load(), 0.0f);
}

TEST_F (TrackTest, ChangesThatOnlyStoreAValueReachTheTrack)
{
    const auto track = makeTrack (true);

    setShared ("monitor", 1.0f);
    EXPECT_TRUE (track->isMonitoring());

    setShared ("snap", 2.0f);
    EXPECT_EQ (track->getSnapMode(), SnapMode::beat);

    setShared ("fixed", 12.0f);
    EXPECT_EQ (track->fixedSize.load(), 12);

    setShared ("quantMode", 4.0f);
    EXPECT_EQ (track->quantMode.load(), 4);

    setShared ("solo", 1.0f);
    EXPECT_TRUE (track->isSoloArmed());
}

TEST_F (TrackTest, TriggerClearsTheFiredFlagOnlyForAnArmedTake)
{
    const auto track = makeTrack (true);
    context->debugBuffers = false;

    // Without an armed recording, a trigger change leaves the fired flag set. Once recording is
    // armed the flag is cleared, even though the second change switches the trigger off. Either
    // change raises debugBuffers, so it is lowered again in between.
    track->triggerFired = true;
    setShared ("trigger", 1.0f);
    EXPECT_TRUE (track->isAutoTrigger());
    EXPECT_TRUE (track->triggerFired.load());
    EXPECT_TRUE (context->debugBuffers.load());

    context->debugBuffers = false;
    track->setRecordingArmed (true);
    setShared ("trigger", 0.0f);
    EXPECT_FALSE (track->isAutoTrigger());
    EXPECT_FALSE (track->triggerFired.load());
    EXPECT_TRUE (context->debugBuffers.load());
}

// One step of a command parameter: the value shown before the request and the one expected after
// it.
struct TrackStepCase
{
    const char* command;
    const char* shownParameter;
    int before;
    int after;
};

class TrackStepTest : public TrackTest, public ::testing::WithParamInterface<TrackStepCase> {};

TEST_P (TrackStepTest, StepsWrapAndShowTheNewValue)
{
    const auto& step = GetParam();
    const auto track = makeTrack (true);

    // The starting value goes in through the shared parameter, so the track takes it over before
    // the command steps it. Afterwards both the shared value and the tree must agree on the
    // result.
    setShared (step.shownParameter, (float) step.before);
    toggleShared (step.command);

    EXPECT_EQ (shared (step.shownParameter), (float) step.after);
    EXPECT_EQ ((int) track->trackParams[step.shownParameter], step.after);
}

// Modes wrap after 5, snap modes after 4 and the fixed length after 16, where it restarts at 1
// because 0 is not a valid length. The parameter itself reaches 32, so 20 can be set directly;
// stepping from there gives 1, not 21.
INSTANTIATE_TEST_SUITE_P (TrackSteps, TrackStepTest,
                          ::testing::Values (TrackStepCase { "nextRecMode", "mode", 5, 0 },
                                             TrackStepCase { "nextRecMode", "mode", 2, 3 },
                                             TrackStepCase { "nextSnapMode", "snap", 4, 0 },
                                             TrackStepCase { "nextSnapMode", "snap", 0, 1 },
                                             TrackStepCase { "incFixed", "fixed", 16, 1 },
                                             TrackStepCase { "incFixed", "fixed", 15, 16 },
                                             TrackStepCase { "incFixed", "fixed", 20, 1 }));

struct TrackBounceCase
{
    int bounceMode;
    bool playing;
    bool internalExpected;
    bool exportExpected;
};

class TrackBounceTest : public TrackTest, public ::testing::WithParamInterface<TrackBounceCase> {};

TEST_P (TrackBounceTest, BounceReadsTheModeOfTheTrackChild)
{
    const auto& bounce = GetParam();
    const auto track = makeTrack (true);

    setShared ("bounceMode", (float) bounce.bounceMode);
    track->isPlaying = bounce.playing;
    toggleShared ("bounce");

    EXPECT_EQ (track->bounceInternalRequested.load(), bounce.internalExpected);
    EXPECT_EQ (track->bounceExportRequested.load(), bounce.exportExpected);
}

// Mode 0 requests an internal bounce, 1 an export and 2 both. The playing case uses mode 2 because
// it would raise both flags, so one row shows that playback suppresses either kind.
INSTANTIATE_TEST_SUITE_P (TrackBounces, TrackBounceTest,
                          ::testing::Values (TrackBounceCase { 0, false, true, false },
                                             TrackBounceCase { 1, false, false, true },
                                             TrackBounceCase { 2, false, true, true },
                                             TrackBounceCase { 2, true, false, false }));

TEST_F (TrackTest, BounceWithoutAModeChildCountsAsInternal)
{
    const auto track = makeTrack (true);
    // With the child gone, the mode 1 set below has no child to land in. The request then falls
    // back to internal, although the shared parameter asks for an export.
    track->trackParams.removeChild (track->trackParams.getChildWithProperty ("id", "bounceMode"), nullptr);

    setShared ("bounceMode", 1.0f);
    toggleShared ("bounce");

    EXPECT_TRUE (track->bounceInternalRequested.load());
    EXPECT_FALSE (track->bounceExportRequested.load());
}

TEST_F (TrackTest, LoopRequestsMoveTheTargetOnEveryChange)
{
    const auto track = makeTrack (true);

    // The two toggles move the shared value from 0 to 1 and back to 0, and both count, so the
    // target goes 0, 1, 2. A handler that reacted just to the rising value would stop at 1.
    toggleShared ("nextLoop");
    toggleShared ("nextLoop");
    EXPECT_EQ (track->loopChangeTarget.load(), 2);
    EXPECT_TRUE (track->loopChangePending.load());

    toggleShared ("previousLoop");
    EXPECT_EQ (track->loopChangeTarget.load(), 1);

    // The track has a single loop, yet 7 is accepted as a target. A request just records where to
    // go, so whoever carries it out cannot assume that the loop exists.
    setShared ("loopSelect", 7.0f);
    EXPECT_EQ (track->loopChangeTarget.load(), 7);
    EXPECT_EQ (shared ("loopSelect"), 7.0f);
}

TEST_F (TrackTest, NewLoopIsAddedWithoutBecomingCurrent)
{
    const auto track = makeTrack (true);

    toggleShared ("newLoop");

    ASSERT_EQ (track->loops.size(), 2);
    EXPECT_EQ (track->loops[1]->index, 1);
    EXPECT_EQ (track->currentLoop, track->loops[0]);
    EXPECT_EQ (observer.loopsCreated, 1);

    // Closing the editor silences the notification but not the work: the third loop is still added
    // while the observer's count stays at 1.
    editorOpen = false;
    toggleShared ("newLoop");
    EXPECT_EQ (track->loops.size(), 3);
    EXPECT_EQ (observer.loopsCreated, 1);
}

TEST_F (TrackTest, MuteRequestWithdrawsAnArmedTakeAndUnmuteKeepsIt)
{
    const auto track = makeTrack (true);

    track->setRecordingArmed (true);
    // Muting withdraws the armed take both on the track and in the shared record value, which
    // keeps the two in step. Unmuting has no such effect, so the take armed again below survives.
    setShared ("mute", 1.0f);
    EXPECT_TRUE (track->isMuteArmed());
    EXPECT_FALSE (track->isRecordingArmed());
    EXPECT_EQ (shared ("record"), 0.0f);

    track->setRecordingArmed (true);
    setShared ("mute", 0.0f);
    EXPECT_FALSE (track->isMuteArmed());
    EXPECT_TRUE (track->isRecordingArmed());
}

TEST_F (TrackTest, PlayRequestTellsTheOpenEditorAboutTheActiveTrack)
{
    const auto track = makeTrack (true, 4);

    // Updates counted before the request would blur the result, so the counter restarts here. The
    // observer is told the track's own index, 4, and with the editor closed the state still
    // changes but no update follows.
    observer.playStateUpdates = 0;
    setShared ("play", 1.0f);
    EXPECT_TRUE (track->isPlayArmed());
    EXPECT_EQ (observer.playStateUpdates, 1);
    EXPECT_EQ (observer.lastTrackIndex, 4);

    editorOpen = false;
    setShared ("play", 0.0f);
    EXPECT_FALSE (track->isPlayArmed());
    EXPECT_EQ (observer.playStateUpdates, 1);
}

//==============================================================================
TEST_F (TrackTest, ArmingAnInactiveTrackLeavesTheSharedParameterAlone)
{
    const auto track = makeTrack (false);

    track->setPlayArmed (true);

    EXPECT_TRUE (track->isPlayArmed());
    EXPECT_TRUE (track->trackParams["play"].isBool());
    EXPECT_EQ (shared ("play"), 0.0f);
}

TEST_F (TrackTest, ArmingTheActiveTrackWritesTheSharedParameterOnlyOnAChange)
{
    const auto track = makeTrack (true);
    // The counter is a local and is destroyed before the parameter state, so it must be removed
    // from both parameters at the end of the test. Otherwise they would keep a dangling listener.
    TrackTestParameterCounter counter;
    parameters.addParameterListener ("stop", &counter);
    parameters.addParameterListener ("play", &counter);

    // Stop is already off, so setting it off again must not reach the listeners. Since a changed
    // command parameter counts as a request, a redundant write could be taken for one.
    track->setStopArmed (false);
    EXPECT_EQ (counter.changes["stop"], 0);

    observer.playStateUpdates = 0;
    track->setPlayArmed (true);
    EXPECT_EQ (counter.changes["play"], 1);
    EXPECT_EQ (shared ("play"), 1.0f);
    // The track listens to the parameter it has just written, so the change also comes back to it.
    // One update, not two, shows that this echo is not reported again.
    EXPECT_EQ (observer.playStateUpdates, 1);

    parameters.removeParameterListener ("stop", &counter);
    parameters.removeParameterListener ("play", &counter);
}

TEST_F (TrackTest, ModeSettersShowTheNumberOnTheActiveTrackOnly)
{
    const auto active = makeTrack (true, 0);
    active->setFixedSize (6);
    active->setRecMode (4);
    EXPECT_EQ (shared ("fixed"), 6.0f);
    EXPECT_EQ (shared ("mode"), 4.0f);
    EXPECT_EQ (active->fixedSize.load(), 6);
    EXPECT_EQ (active->getRecordMode(), RecordMode::overwrite);

    const auto inactive = makeTrack (false, 1);
    // The inactive track takes the new mode for itself, while the shared snap value stays at the
    // active track's 1.
    inactive->setSnapMode (0);
    EXPECT_EQ (inactive->getSnapMode(), SnapMode::noSync);
    EXPECT_EQ (shared ("snap"), 1.0f);
}

//==============================================================================
TEST_F (TrackTest, RegisterLoopBindsTheTrackToAnExistingLoopOnly)
{
    const auto track = makeTrack (false);
    track->AddLoop();
    ASSERT_EQ (track->loops.size(), 2);

    // With two loops the valid indices are 0 and 1, so 2 is the first one past the end. Both bad
    // requests must leave the current loop as it was.
    track->RegisterLoop (2);
    track->RegisterLoop (-1);
    EXPECT_EQ (track->currentLoop, track->loops[0]);

    auto* second = track->loops[1];
    // A nonzero playhead makes the rewind visible: registering a loop sets its playhead back to 0.
    // The pointers on the track and in both synchronizers must then refer to this loop, or they
    // would go on following the previous one.
    second->playhead = 300;
    second->length = 1000;
    track->RegisterLoop (1);

    EXPECT_EQ (track->currentLoop, second);
    EXPECT_EQ (track->layers, second->layers);
    EXPECT_EQ (track->playhead, &second->playhead);
    EXPECT_EQ (track->loopLength, &second->length);
    EXPECT_EQ (track->currentLayerIndex, &second->currentLayer);
    EXPECT_EQ (track->loopProgress, &second->progress);
    EXPECT_EQ (second->playhead, 0);
    EXPECT_EQ (track->playbackSynchronizer->position, &second->playhead);
    EXPECT_EQ (track->playbackSynchronizer->target, &second->length);
    // Recording runs on the track's own position, not on the loop's playhead, but aims at the same
    // loop length.
    EXPECT_EQ (track->recordingSynchronizer->position, &track->recordPosition);
    EXPECT_EQ (track->recordingSynchronizer->target, &second->length);
}

TEST_F (TrackTest, SynchronizationPointFollowsRecordingThenPlayback)
{
    const auto track = makeTrack (false);
    *track->loopLength = 1000;
    *track->playhead = 900;
    track->recordPosition = 250;

    track->isPlaying = true;
    // The distance is the loop length minus the position: 1000 - 900 = 100 while playing.
    // Recording takes precedence when both flags are set and uses its own position, giving 1000 -
    // 250 = 750.
    EXPECT_EQ (track->getNextSynchronizationPoint (SnapMode::loop), 100);

    track->isRecording = true;
    EXPECT_EQ (track->getNextSynchronizationPoint (SnapMode::loop), 750);

    // A take that has run past the loop end finds no loop point.
    track->recordPosition = 1200;
    EXPECT_LT (track->getNextSynchronizationPoint (SnapMode::loop), 0);

    track->isRecording = false;
    *track->loopLength = 0;
    EXPECT_EQ (track->getNextSynchronizationPoint (SnapMode::loop), -1);
}

TEST_F (TrackTest, RemoveAllLayersEmptiesTheCurrentLoop)
{
    const auto track = makeTrack (false);
    auto* loop = track->currentLoop;

    // The first call finds a loop without layers and must leave it empty, with the current layer
    // at -1.
    track->RemoveAllLayers();
    EXPECT_EQ (loop->currentLayer, -1);
    EXPECT_TRUE (loop->layers->empty());

    // The test's own reference makes the layer's lifetime observable. With the list entry and the
    // playback and recording references added below, four owners share it.
    auto kept = std::make_shared<Layer>();
    loop->layers->push_back (kept);
    loop->layers->push_back (std::make_shared<Layer>());
    loop->playbackLayer = kept;
    loop->recordingLayer = kept;
    loop->currentLayer = 1;

    track->RemoveAllLayers();
    EXPECT_TRUE (loop->layers->empty());
    EXPECT_EQ (loop->currentLayer, -1);
    EXPECT_EQ (loop->playbackLayer, nullptr);
    EXPECT_EQ (loop->recordingLayer, nullptr);

    // Every reference the loop dropped waits for the allocator thread.
    EXPECT_GT (kept.use_count(), 1);
    // This does the allocator thread's share of the work on the test thread. It drops the
    // references parked in the rings, leaving the local one, so the count falls from four owners
    // to 1.
    context->rings->releaseRetired();
    EXPECT_EQ (kept.use_count(), 1);
}

// A pass's fresh layer: the new one, the previous last one when no spare is left, none for a
// loop without layers.
TEST_F (TrackTest, AddLayerReturnsTheLoopsLastLayerAfterwards)
{
    const auto track = makeTrack (false);
    EXPECT_EQ (track->AddLayer (true), nullptr);

    // Layers come from the spare ring, so the test supplies exactly one. The first AddLayer uses
    // it up, and the next call finds no spare and hands back the same layer without growing the
    // list.
    ASSERT_TRUE (context->rings->spareLayers.tryPush (std::make_shared<Layer> (1, 8)));
    const auto first = track->AddLayer (false);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (*track->currentLayerIndex, 0);

    EXPECT_EQ (track->AddLayer (true), first);
    EXPECT_EQ (track->layers->size(), 1u);
}
