/*
 * Builds track groups directly and checks a group's starting state and how Contains searches its
 * audio members.
 */
#include "tracks/Track.h"
#include "tracks/TrackGroup.h"
#include "tracks/TrackTestSupport.h"

class TrackGroupTest : public TrackTestBench {};

TEST_F (TrackGroupTest, NewGroupIsSilentAndEmpty)
{
    const TrackGroup group (3, "D");

    EXPECT_EQ (group.index, 3);
    EXPECT_EQ (group.name, "D");
    EXPECT_TRUE (group.members.empty());
    EXPECT_TRUE (group.midiMembers.empty());
    EXPECT_EQ (group.busBuffer, nullptr);
    EXPECT_EQ (group.gain.load(), 1.0f);
    EXPECT_EQ (group.pan.load(), 0.0f);
    EXPECT_FALSE (group.mute.load());
    EXPECT_FALSE (group.solo.load());
    // Neutral values: a gain of 1.0 leaves the level as it is and a pan of 0.0 sits at the centre.
    EXPECT_EQ (group.lastGain, 1.0);
    EXPECT_FALSE (group.hasSignal);
    EXPECT_TRUE (group.pluginChain.empty());
    EXPECT_FALSE (group.chainBusy.load());
}

TEST_F (TrackGroupTest, ContainsLooksAtTheAudioMembersByIdentity)
{
    Track first (0, false, parameters, context, editorOpen);
    Track second (1, false, parameters, context, editorOpen);
    TrackGroup group (0, "A");

    EXPECT_FALSE (group.Contains (&first));

    // The track looked for first is stored last, so a lookup that examined just the front member
    // would fail here.
    group.members.push_back (&second);
    group.members.push_back (&first);
    EXPECT_TRUE (group.Contains (&first));
    EXPECT_TRUE (group.Contains (&second));
    EXPECT_FALSE (group.Contains (nullptr));
}
