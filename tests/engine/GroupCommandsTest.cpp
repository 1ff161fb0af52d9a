/*
 * Sends group, track selection, track creation and removal commands to a processor and checks
 * membership, selection, pending requests and what the observer was told. Changing or removing an
 * audio track by command takes two steps: the command stores an index in a pending field, and the
 * next block carries it out. Selecting or removing a MIDI track takes effect at once. While a MIDI
 * track is selected, the group commands act on it instead of the active audio track. Groups are
 * addressed by position, 0 for A up to 9 for J.
 */
#include "engine/ManagedProcessorBench.h"

#include <vector>

namespace GroupCommandsTest
{
    using GroupCommands = ManagedProcessorBench;

    // A plain copy of one group's atomics, so that the state of all groups can be compared before
    // and after a command.
    struct BusValues
    {
        float gain;
        float pan;
        bool mute;
        bool solo;

        // Exact float comparison is enough because the test values, such as 0.25, 0.5 and 1, are
        // exact in binary.
        bool operator== (const BusValues& other) const
        {
            return gain == other.gain && pan == other.pan && mute == other.mute && solo == other.solo;
        }
    };

    enum class BusField { gain, pan, mute, solo };

    // One identifier sent to the processor, and the single group field it should change, if there
    // is one.
    struct GroupIdentifierCase
    {
        const char* parameterID;
        float value;
        // -1: no group changes.
        int groupPosition;
        // Not looked at when groupPosition is -1.
        BusField field;
        // The value after conversion: a gain of 0 dB is expected as 1. For mute and solo, anything
        // but 0 stands for true.
        float expected;
    };

    // A starting position, one command and what should follow. Track numbers count from 0, and -1
    // means no selected MIDI track or no pending change. audioTracks is the total, including the
    // track the bench starts with.
    struct NavigationCase
    {
        int audioTracks;
        int midiTracks;
        int activeTrack;
        int selectedMidiTrack;
        const char* command;
        int expectedPendingChange;
        int expectedSelectedMidiTrack;
        // askToChangeTrack without a change, -1 for none.
        int expectedNotifiedTrack;
    };

    // Joins the bench with gtest's parameter interface, so a test has both the bench's helpers and
    // GetParam().
    class Navigation : public ManagedProcessorBench,
                       public ::testing::WithParamInterface<NavigationCase>
    {
    };
}

using GroupCommandsTest::GroupCommands;
using GroupCommandsTest::Navigation;

namespace GroupCommandsTest
{
    // The result is in group order, so its index is also the group's position.
    std::vector<BusValues> busValues (KavrelAudioProcessor& processor)
    {
        std::vector<BusValues> values;

        for (auto& group : processor.groups)
            values.push_back ({ group->gain.load(), group->pan.load(), group->mute.load(), group->solo.load() });

        return values;
    }
}

TEST_F (GroupCommands, GroupIdentifiersNameOneLetterFromAToJ)
{
    using namespace GroupCommandsTest;

    // The letter gives the position: J is 'J' - 'A' = 9. K would be 10, one past the end, and @ is
    // the character just before A, so both must be refused. So must a missing letter, two letters
    // and a prefix in the wrong case. A mute value of 0.5 already counts as on.
    const GroupIdentifierCase cases[] = {
        { "groupGainJ", 0.0f, 9, BusField::gain, 1.0f },
        { "groupPanC", -1.0f, 2, BusField::pan, -1.0f },
        { "groupMuteA", 0.5f, 0, BusField::mute, 1.0f },
        { "groupSoloJ", 1.0f, 9, BusField::solo, 1.0f },
        { "groupGainK", 0.0f, -1, BusField::gain, 0.0f },
        { "groupGain", 0.0f, -1, BusField::gain, 0.0f },
        { "groupGainAB", 0.0f, -1, BusField::gain, 0.0f },
        { "groupgainA", 0.0f, -1, BusField::gain, 0.0f },
        { "groupSolo@", 1.0f, -1, BusField::solo, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameterID);

        // The starting values differ from what any case would write, so a write to a wrong group
        // or by a refused identifier shows up.
        for (auto& group : processor.groups)
        {
            group->gain = 0.25f;
            group->pan = 0.5f;
            group->mute = false;
            group->solo = false;
        }

        // The expectation is the reset state with at most one field altered, and comparing all
        // groups also catches side effects on the others.
        auto expected = busValues (processor);

        if (c.groupPosition >= 0)
        {
            auto& values = expected[static_cast<size_t> (c.groupPosition)];

            switch (c.field)
            {
                case BusField::gain: values.gain = c.expected; break;
                case BusField::pan: values.pan = c.expected; break;
                case BusField::mute: values.mute = c.expected != 0.0f; break;
                case BusField::solo: values.solo = c.expected != 0.0f; break;
            }
        }

        processor.parameterChanged (c.parameterID, c.value);

        EXPECT_TRUE (busValues (processor) == expected);
    }
}

TEST_F (GroupCommands, AddToGroupMovesTheActiveTrackToTheSelectedGroup)
{
    addAudioTracks (2);
    processor.changeTrack (2);
    auto* track = &audioTrack (2);
    processor.processAddToGroup (2);
    ASSERT_TRUE (group ('A').Contains (track));

    // Position 3 is group D. Selecting a group does not move the track; that takes the addToGroup
    // command below.
    setParameter ("selectGroup", 3.0f);
    EXPECT_EQ (processor.selectedGroup, &group ('D'));

    // Adding is a move: the track leaves A as it joins D, and D becomes the active group.
    toggle ("addToGroup");
    EXPECT_FALSE (group ('A').Contains (track));
    EXPECT_EQ (group ('D').members, std::vector<Track*> { track });
    EXPECT_EQ (processor.activeGroup, &group ('D'));

    // Repeating the command must neither enter the track twice nor take it out.
    toggle ("addToGroup");
    EXPECT_EQ (group ('D').members, std::vector<Track*> { track });

    // 10 is one past group J and -1 lies before A; both leave the selection at D.
    for (const auto outside : { 10.0f, -1.0f })
    {
        processor.parameterChanged ("selectGroup", outside);
        EXPECT_EQ (processor.selectedGroup, &group ('D')) << outside;
    }
}

TEST_F (GroupCommands, AGroupCommandOnTheSelectedMidiTrackLeavesTheAudioTracksAlone)
{
    addMidiTracks (1);
    auto* midi = &midiTrack (0);
    auto* audio = processor.activeTrack;
    processor.selectMidiTrack (0);

    // The MIDI track is added to B and then to D, so it should end in D alone, with the active
    // audio track in neither step touched.
    setParameter ("selectGroup", 1.0f);
    toggle ("addToGroup");
    setParameter ("selectGroup", 3.0f);
    toggle ("addToGroup");

    EXPECT_TRUE (group ('B').midiMembers.empty());
    EXPECT_EQ (group ('D').midiMembers, std::vector<MidiTrack*> { midi });
    EXPECT_EQ (processor.activeGroup, &group ('D'));
    EXPECT_FALSE (group ('D').Contains (audio));

    // The first command on the audio track after one on the MIDI track only clears the mark.
    processor.deselectMidiTrack();
    toggle ("addToGroup");
    EXPECT_FALSE (group ('D').Contains (audio));

    toggle ("addToGroup");
    EXPECT_TRUE (group ('D').Contains (audio));
}

TEST_F (GroupCommands, RemoveFromGroupTakesTheCurrentTrackOut)
{
    addMidiTracks (1);
    auto* midi = &midiTrack (0);
    auto* audio = processor.activeTrack;
    setParameter ("selectGroup", 3.0f);
    toggle ("addToGroup");
    ASSERT_TRUE (group ('D').Contains (audio));

    toggle ("removeFromGroup");
    EXPECT_FALSE (group ('D').Contains (audio));

    // The track is entered in two groups by hand, because addToGroup would move it from one to the
    // other. Removal has to clear both, although the selected group is D.
    group ('B').midiMembers.push_back (midi);
    group ('C').midiMembers.push_back (midi);
    processor.selectMidiTrack (0);
    toggle ("removeFromGroup");

    EXPECT_TRUE (group ('B').midiMembers.empty());
    EXPECT_TRUE (group ('C').midiMembers.empty());
    EXPECT_EQ (processor.activeGroup, &group ('D'));
}

TEST_F (GroupCommands, InitGroupsReplacesTheGroupsWithFreshOnes)
{
    // Kept only to compare addresses; the group behind it no longer exists after initGroups().
    auto* oldA = &group ('A');
    group ('B').members.push_back (processor.activeTrack);
    // The tag tells at the end of the test whether the old group's plugin chain was really
    // released.
    const auto tag = tagForRelease (group ('C').pluginChain);

    processor.initGroups();

    ASSERT_EQ (processor.groups.size(), 10u);

    for (size_t i = 0; i < processor.groups.size(); ++i)
    {
        const auto& g = *processor.groups[i];
        SCOPED_TRACE (g.name);
        EXPECT_EQ (g.index, static_cast<int> (i));
        // Names follow the position: 0 is "A" and 9 is "J".
        EXPECT_EQ (g.name, juce::String::charToString (static_cast<juce::juce_wchar> ('A' + i)));
        EXPECT_EQ (g.gain.load(), 1.0f);
        EXPECT_EQ (g.pan.load(), 0.0f);
        EXPECT_FALSE (g.mute.load());
        EXPECT_FALSE (g.solo.load());
        EXPECT_EQ (g.lastGain, 1.0);
        EXPECT_TRUE (g.members.empty());
        EXPECT_TRUE (g.midiMembers.empty());
        EXPECT_TRUE (g.pluginChain.empty());
    }

    // Both group pointers must be moved to the new first group, or they would point at a destroyed
    // one.
    EXPECT_NE (processor.groups.front().get(), oldA);
    EXPECT_EQ (processor.activeGroup, processor.groups.front().get());
    EXPECT_EQ (processor.selectedGroup, processor.groups.front().get());
    // No block was running: the old groups are gone at once.
    EXPECT_TRUE (isReleased (tag));
}

//==============================================================================
TEST_P (Navigation, StepsRoundAudioThenMidiTracks)
{
    const auto& c = GetParam();
    // The bench already holds one audio track, so one fewer is added.
    addAudioTracks (c.audioTracks - 1);
    addMidiTracks (c.midiTracks);
    processor.changeTrack (c.activeTrack);

    if (c.selectedMidiTrack >= 0)
        processor.selectMidiTrack (c.selectedMidiTrack);

    // Taken after the setup, so that only notifications caused by the command are counted.
    const auto changesBefore = observer.trackChanges.load();

    toggle (c.command);

    EXPECT_EQ (processor.pendingTrackChange.load(), c.expectedPendingChange);
    EXPECT_EQ (processor.selectedMidiTrack.load(), c.expectedSelectedMidiTrack);
    // Even when a change is pending, the active track stays the same, as no block has run yet.
    EXPECT_EQ (processor.activeTrack, &audioTrack (c.activeTrack));
    EXPECT_EQ (boundTracks(), 1);

    const auto notified = observer.trackChanges.load() - changesBefore;
    EXPECT_EQ (notified, c.expectedNotifiedTrack >= 0 ? 1 : 0);

    if (c.expectedNotifiedTrack >= 0)
        EXPECT_EQ (observer.lastTrackIndex.load(), c.expectedNotifiedTrack);
}

// With three audio tracks, next from 2 wraps to 0. With two audio tracks and a MIDI track, next
// from audio 1 selects MIDI 0 at once, with nothing pending. Previous from MIDI 0 leads back to
// audio 1, which is still active, so no change is pending and the observer is told about track 1
// instead. A single track steps to itself in the same way.
INSTANTIATE_TEST_SUITE_P (GroupCommandsNavigation,
                          Navigation,
                          ::testing::Values (GroupCommandsTest::NavigationCase { 3, 0, 2, -1, "nextTrack", 0, -1, -1 },
                                             GroupCommandsTest::NavigationCase { 3, 0, 2, -1, "previousTrack", 1, -1, -1 },
                                             GroupCommandsTest::NavigationCase { 2, 1, 1, -1, "nextTrack", -1, 0, -1 },
                                             GroupCommandsTest::NavigationCase { 2, 1, 1, 0, "nextTrack", 0, -1, -1 },
                                             GroupCommandsTest::NavigationCase { 2, 1, 1, 0, "previousTrack", -1, -1, 1 },
                                             GroupCommandsTest::NavigationCase { 1, 0, 0, -1, "nextTrack", -1, -1, 0 }));

//==============================================================================
TEST_F (GroupCommands, TrackSelectAsksForAChangeAtTheEndOfTheBlock)
{
    addAudioTracks (1);

    setParameter ("trackSelect", 1.0f);
    EXPECT_EQ (processor.pendingTrackChange.load(), 1);
    EXPECT_EQ (processor.activeTrack, &audioTrack (0));

    // The block carries out the request and sets the pending field back to -1.
    runBlock();
    EXPECT_EQ (processor.activeTrack, &audioTrack (1));
    EXPECT_EQ (processor.pendingTrackChange.load(), -1);

    // There are two tracks, so 7 and -1 name none and must not leave a request behind.
    for (const auto ignored : { 7.0f, -1.0f })
    {
        processor.parameterChanged ("trackSelect", ignored);
        EXPECT_EQ (processor.pendingTrackChange.load(), -1) << ignored;
    }
}

TEST_F (GroupCommands, TrackSelectOfTheActiveTrackOnlyDeselectsAMidiTrack)
{
    addMidiTracks (1);

    // Without a selected MIDI track, choosing the active track again changes nothing and sends no
    // notification.
    processor.parameterChanged ("trackSelect", 0.0f);
    EXPECT_EQ (observer.trackChanges.load(), 0);

    // Now the same value has an effect: the MIDI track is deselected and the observer hears of
    // track 0 once, without a pending change.
    processor.selectMidiTrack (0);
    processor.parameterChanged ("trackSelect", 0.0f);

    EXPECT_EQ (processor.selectedMidiTrack.load(), -1);
    EXPECT_TRUE (processor.activeTrack->isActive());
    EXPECT_EQ (observer.trackChanges.load(), 1);
    EXPECT_EQ (observer.lastTrackIndex.load(), 0);
    EXPECT_EQ (processor.pendingTrackChange.load(), -1);
}

TEST_F (GroupCommands, NewTrackAddsAnUnboundTrackAndTellsTheEditor)
{
    toggle ("newTrack");
    toggle ("newTrack");

    ASSERT_EQ (processor.tracks.size(), 3);
    EXPECT_EQ (observer.tracksCreated.load(), 2);
    // The first track remains the only bound one; creating tracks does not switch to them.
    EXPECT_EQ (boundTracks(), 1);
    EXPECT_EQ (audioTrack (2).index, 2u);
}

TEST_F (GroupCommands, RemoveTrackTakesTheLastTrackAtTheEndOfTheBlock)
{
    addAudioTracks (2);
    // The active track is 1, which leaves the last one, 2, free to be removed.
    processor.changeTrack (1);

    toggle ("removeTrack");
    EXPECT_EQ (processor.pendingTrackRemoval.load(), 2);
    EXPECT_EQ (processor.tracks.size(), 3);
    EXPECT_EQ (observer.trackRemovals.load(), 0);

    runBlock();
    EXPECT_EQ (processor.tracks.size(), 2);
    EXPECT_EQ (processor.activeTrack, &audioTrack (1));
    EXPECT_EQ (observer.trackRemovals.load(), 1);
    // The observer gets the index the track had before removal, which is no longer valid in the
    // list.
    EXPECT_EQ (observer.lastTrackIndex.load(), 2);
}

TEST_F (GroupCommands, RemoveTrackIsRefusedUpFrontForAnActiveLastTrackOrASingleTrack)
{
    // Only one track exists here, so there is nothing that may be removed.
    toggle ("removeTrack");
    EXPECT_EQ (processor.pendingTrackRemoval.load(), -1);

    // Now there are two tracks, but the last one is active, which is the other ground for refusal.
    addAudioTracks (1);
    processor.changeTrack (1);
    toggle ("removeTrack");
    EXPECT_EQ (processor.pendingTrackRemoval.load(), -1);

    // Running a block shows that no removal was merely put off.
    runBlock();
    EXPECT_EQ (processor.tracks.size(), 2);
    EXPECT_EQ (observer.trackRemovals.load(), 0);
}

TEST_F (GroupCommands, RemovingTheSelectedMidiTrackDeselectsItAndTakesItOutOfItsGroup)
{
    addMidiTracks (2);
    const auto tag = tagForRelease (midiTrack (1).effectChain);
    processor.selectMidiTrack (1);
    toggle ("addToGroup");
    ASSERT_EQ (group ('A').midiMembers.size(), 1u);

    // No block is run after this: the removal is complete when the command returns.
    toggle ("removeMidiTrack");

    EXPECT_EQ (processor.midiTracks.size(), 1);
    EXPECT_EQ (processor.selectedMidiTrack.load(), -1);
    EXPECT_TRUE (processor.activeTrack->isActive());
    EXPECT_EQ (boundTracks(), 1);
    // Groups hold plain pointers to their MIDI members, so an entry left behind would dangle once
    // the track is destroyed.
    EXPECT_TRUE (group ('A').midiMembers.empty());
    EXPECT_EQ (observer.midiTrackRemovals.load(), 1);
    EXPECT_EQ (observer.lastTrackIndex.load(), 1);
    EXPECT_TRUE (isReleased (tag));
}

TEST_F (GroupCommands, RemoveMidiTrackWithoutMidiTracksDoesNothing)
{
    toggle ("removeMidiTrack");

    EXPECT_TRUE (processor.midiTracks.isEmpty());
    EXPECT_EQ (observer.midiTrackRemovals.load(), 0);
}

TEST_F (GroupCommands, RestoredBusValuesReachTheGroupsWithinTheirRanges)
{
    // A state built by hand with just four parameters; two of the values lie outside their ranges.
    juce::XmlElement root ("KavrelState");

    for (const auto& [parameterID, value] : { std::pair { "groupGainB", 0.0 }, std::pair { "groupSoloJ", 1.0 },
                                              std::pair { "groupPanC", 7.0 }, std::pair { "groupGainA", 40.0 } })
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", parameterID);
        param->setAttribute ("value", value);
    }

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (root, state);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // The stored gains are decibels, so 0 becomes a gain of 1. The pan of 7 is held at 1, and the
    // 40 dB at 12 dB, which is 10^(12 / 20) = 3.981.
    EXPECT_FLOAT_EQ (group ('B').gain.load(), 1.0f);
    EXPECT_TRUE (group ('J').solo.load());
    EXPECT_FLOAT_EQ (group ('C').pan.load(), 1.0f);
    // +12 dB, the top of the fader.
    EXPECT_NEAR (group ('A').gain.load(), 3.981f, 1.0e-3f);
}
