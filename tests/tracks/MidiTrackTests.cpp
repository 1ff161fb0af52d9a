/*
 * Checks how a MIDI track ties itself to its loops, to the shared parameters and to the host
 * clock. The fixture builds tracks on the bench's parameters and context. A track starts without a
 * loop and follows the shared parameters only between setActive (true) and setActive (false).
 * Adding loops binds nothing; ChangeLoopBefore then points the track's playhead, length and layers
 * into the chosen loop.
 */
#include "tracks/MidiTrack.h"
#include "tracks/TrackTestSupport.h"

class MidiTrackTest : public TrackTestBench
{
protected:
    // Returns a track that is neither active nor bound to a loop, so a test calls setActive or
    // AddLoop and ChangeLoopBefore itself.
    std::unique_ptr<MidiTrack> makeMidiTrack (std::uint32_t index = 0)
    {
        return std::make_unique<MidiTrack> (index, parameters, context, editorOpen);
    }
};

TEST_F (MidiTrackTest, NewTrackIsUnboundWithoutALoop)
{
    const auto track = makeMidiTrack (2);

    EXPECT_EQ (track->index, 2u);
    EXPECT_EQ (track->getTrackType(), 1);
    EXPECT_FALSE (track->isActive());
    EXPECT_EQ (track->loops.size(), 0);
    EXPECT_EQ (track->currentLoop, nullptr);
    // Without a loop the playhead points at the track's own recordPosition, so it can still be
    // read, while loopLength is null and must be checked first.
    EXPECT_EQ (track->playhead, &track->recordPosition);
    EXPECT_EQ (track->loopLength, nullptr);
    EXPECT_EQ (track->getSnapMode(), SnapMode::noSync);
    EXPECT_EQ (track->getRecordMode(), RecordMode::overdub);
    EXPECT_FALSE (track->isMonitoring());
    EXPECT_FALSE (track->isAutoTrigger());
    EXPECT_FLOAT_EQ (track->outputGain.load(), 0.5f);
    EXPECT_DOUBLE_EQ (track->appliedGain, -1.0);
    ASSERT_NE (track->synchronizer, nullptr);
    EXPECT_EQ (track->synchronizer->context, context);
}

TEST_F (MidiTrackTest, TreeHoldsTheIndexAndNineteenParameterChildren)
{
    const auto track = makeMidiTrack (1);
    const auto& tree = track->params;

    EXPECT_EQ (tree.getType().toString(), "TrackParams");
    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_EQ ((int) tree["index"], 1);

    const juce::StringArray childOrder { "record", "play", "stop", "reverse", "trigger", "reset", "monitor",
                                         "mute", "solo", "mode", "snap", "nextLoop", "previousLoop", "newLoop",
                                         "removeLoop", "loopSelect", "quantMode", "midiQuantStrength", "outputLevel" };
    // The names are compared by position below, so a differing count ends the test here.
    ASSERT_EQ (tree.getNumChildren(), childOrder.size());

    for (int i = 0; i < childOrder.size(); ++i)
        EXPECT_EQ (tree.getChild (i)["id"].toString(), childOrder[i]);

    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "midiQuantStrength")["value"], 100.0);
    // The level is kept as a fraction, not in decibels. The float literal is widened to double
    // because the exact comparison would fail against the double 0.7604167.
    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "outputLevel")["value"], (double) 0.7604167f);
    EXPECT_EQ ((int) tree.getChildWithProperty ("id", "snap")["value"], 0);
}

TEST_F (MidiTrackTest, ChangeLoopBindsTheTrackToAnExistingLoop)
{
    const auto track = makeMidiTrack();
    track->AddLoop();
    track->AddLoop();
    ASSERT_EQ (track->loops.size(), 2);
    EXPECT_EQ (track->loops[1]->index, 1);
    EXPECT_EQ (track->currentLoop, nullptr);

    track->ChangeLoopBefore (0);
    auto* first = track->loops[0];
    EXPECT_EQ (track->currentLoop, first);
    EXPECT_EQ (track->layers, first->layers);
    // The track holds addresses inside the loop, not copies, so a change of the loop's playhead or
    // length is seen through the track at once.
    EXPECT_EQ (track->playhead, &first->playhead);
    EXPECT_EQ (track->loopLength, &first->length);
    EXPECT_EQ (track->currentLayerPtr, &first->currentLayer);
    EXPECT_EQ (track->progressPtr, &first->progress);

    track->needsRefresh = false;
    // With two loops the valid indices are 0 and 1. Index 2 keeps the old binding but still asks
    // for a refresh.
    track->ChangeLoopBefore (2);
    EXPECT_EQ (track->currentLoop, first);
    EXPECT_TRUE (track->needsRefresh.load());
}

TEST_F (MidiTrackTest, ActivationCopiesTheStateAndTakesTheSharedSnap)
{
    const auto track = makeMidiTrack();
    track->isPlaying = true;
    track->isMuted = true;
    // Snap goes from the shared parameter to the track, while the playing and muted states go from
    // the track into its armed flags. Value 2 selects beat.
    setShared ("snap", 2.0f);

    track->setActive (true);

    EXPECT_TRUE (track->isActive());
    EXPECT_TRUE (track->isPlayArmed());
    EXPECT_TRUE (track->isMuteArmed());
    EXPECT_FALSE (track->isRecordingArmed());
    EXPECT_FALSE (track->isSoloArmed());
    EXPECT_EQ (track->getSnapMode(), SnapMode::beat);
}

// A fresh audio track leaves "outputLevel" at 0.5 dB, the level a fresh MIDI track shows too, so
// its push changes nothing there; the track must still play at that level.
TEST_F (MidiTrackTest, ActivationAppliesTheShownOutputLevel)
{
    // Starting at 6 dB, activation changes the shared level to 0.5 dB; starting at 0.5 dB, it
    // changes nothing, so no listener call can be relied on to set the gain.
    for (const auto sharedLevel : { 6.0f, 0.5f })
    {
        setShared ("outputLevel", sharedLevel);
        const auto track = makeMidiTrack();

        track->setActive (true);

        EXPECT_NEAR (shared ("outputLevel"), 0.5f, 1.0e-4f);
        EXPECT_NEAR (track->outputGain.load(), juce::Decibels::decibelsToGain (0.5f), 1.0e-6f) << sharedLevel;
        track->setActive (false);
    }
}

TEST_F (MidiTrackTest, BoundTrackTakesTheSharedTrackParameters)
{
    const auto track = makeMidiTrack();
    track->setActive (true);
    // The track is both muted and mute-armed, so the record request clears both flags. A mute that
    // is merely armed survives such a request.
    track->isMuted = true;
    track->muteArmed = true;

    track->needsRefresh = false;
    setShared ("record", 1.0f);
    EXPECT_TRUE (track->isRecordingArmed());
    EXPECT_FALSE (track->isMuteArmed());
    EXPECT_FALSE (track->isMuted.load());
    EXPECT_TRUE (track->needsRefresh.load());
    EXPECT_EQ ((double) track->params["record"], 1.0);

    track->isRecording = true;
    track->isPlaying = true;
    // Play is requested first so that the stop request has both play and record to withdraw.
    setShared ("play", 1.0f);
    setShared ("stop", 1.0f);
    EXPECT_TRUE (track->isStopArmed());
    EXPECT_FALSE (track->isPlayArmed());
    EXPECT_FALSE (track->isRecordingArmed());

    setShared ("outputLevel", -6.0f);
    // -6 dB is a gain of 10^(-6/20), about 0.5012, while the tree stores the same level as the
    // fraction 0.675.
    EXPECT_NEAR (track->outputGain.load(), 0.5011872f, 1.0e-6f);
    EXPECT_NEAR ((double) track->params["outputLevel"], 0.675, 1.0e-6);

    setShared ("snap", 3.0f);
    EXPECT_EQ (track->getSnapMode(), SnapMode::loop);

    // This value lands in the parameter's child node, unlike record and outputLevel, which are
    // read above as properties of the tree itself.
    setShared ("midiQuantStrength", 40.0f);
    EXPECT_EQ ((double) track->params.getChildWithProperty ("id", "midiQuantStrength")["value"], 40.0);

    // JUCE's decibelsToGain treats -100 dB as silence by default, hence a gain of exactly 0.
    track->parameterChanged ("outputLevel", -100.0f);
    EXPECT_EQ (track->outputGain.load(), 0.0f);
}

TEST_F (MidiTrackTest, ReleasedTrackHearsNothingAndArmingStaysLocal)
{
    const auto track = makeMidiTrack();
    track->setActive (true);
    track->setActive (false);
    // A second release in a row must change nothing.
    track->setActive (false);

    setShared ("solo", 1.0f);
    EXPECT_FALSE (track->isActive());
    EXPECT_FALSE (track->isSoloArmed());

    track->setPlayArmed (true);
    EXPECT_TRUE (track->isPlayArmed());
    // Arming a released track sets its flag but writes no property to its tree.
    EXPECT_FALSE (track->params.hasProperty ("play"));
}

TEST_F (MidiTrackTest, SnapsToTheHostGridExceptWithoutSync)
{
    // 2646000 samples per minute at 120 bpm is 22050 per beat. Sample 33075 is beat 1.5, so the
    // next beat is 0.5 beats or 11025 samples away, and the end of a four-beat bar 2.5 beats or
    // 55125. The tempo and meter come from the context's defaults.
    context->samplesPerMinute = 2646000.0f;
    juce::AudioPlayHead::PositionInfo position;
    position.setTimeInSamples (33075);
    context->setHostPosition (position);

    const auto track = makeMidiTrack();

    EXPECT_EQ (track->getNextSynchronizationPoint (SnapMode::noSync), 0);
    EXPECT_EQ (track->getNextSynchronizationPoint (SnapMode::beat), 11025);
    EXPECT_EQ (track->getNextSynchronizationPoint (SnapMode::loop), 55125);
}
