/*
 * Drives the group controls as a user would and reads the outcome from the processor's parameters,
 * its groups and the editor's counters. The group selector is at the centre: a pick, made directly
 * or with the arrows, sets the selected group and binds gain, pan, mute and solo to that group's
 * parameters. Selector ids run from 1 to 10 while group indices run from 0 to 9, so id 3 is index
 * 2, group C. Effects may arrive through the message loop, which therefore has to run between an
 * action and its assertions.
 */
#include "views/PanelTestSupport.h"

using PanelTestSupport::ControlBandBench;
using PanelTestSupport::runMessageLoop;

namespace GroupControlAreaTest
{
    // Extends the bench with two actions that run the message loop before they return, so a test
    // can assert straight after them.
    class GroupControlsPanel : public ControlBandBench
    {
    protected:
        // Takes the selector's id, which is one more than the group index. The synchronous
        // notification runs the selector's listeners inside the call, and the loop then delivers
        // whatever they have posted.
        void pickGroup (int id)
        {
            groups().groupSelector.setSelectedId (id, juce::sendNotificationSync);
            runMessageLoop (15);
        }

        // Waits twice as long as pickGroup, because the click itself is posted and its handler may
        // put off further work, such as the refresh of the strips.
        void clickGroupControl (juce::Button& button)
        {
            button.triggerClick();
            runMessageLoop (30);
        }
    };
}

using GroupControlAreaTest::GroupControlsPanel;

TEST_F (GroupControlsPanel, TheSelectorListsTheTenGroupsAndTheFirstIsPickedAndBound)
{
    auto& selector = groups().groupSelector;
    ASSERT_EQ (selector.getNumItems(), 10);
    EXPECT_EQ (selector.getItemText (0), "A");
    EXPECT_EQ (selector.getItemText (9), "J");
    // Ids start at 1 because JUCE's combo box uses 0 for "nothing selected".
    EXPECT_EQ (selector.getSelectedId(), 1);
    EXPECT_EQ (groups().groupNameLabel.getText(), "A");
    EXPECT_EQ (groups().attachedGroupIndex, 0);
    // The selector is hidden but still holds the choice; the name label is what tells the user
    // which group is picked.
    EXPECT_FALSE (selector.isVisible());
    EXPECT_TRUE (groups().getBounds().isEmpty());
}

TEST_F (GroupControlsPanel, PickingAnotherGroupRebindsTheFourBusControlsToItsParameters)
{
    // Group C's values are set before it is picked, so the controls can only show them if the new
    // binding copies the parameters into the controls.
    setParameter ("groupGainC", -12.0f);
    setParameter ("groupPanC", 0.5f);
    setParameter ("groupMuteC", 1.0f);
    setParameter ("groupSoloC", 1.0f);

    pickGroup (3);
    EXPECT_EQ (groups().attachedGroupIndex, 2);
    EXPECT_EQ (parameterValue ("selectGroup"), 2.0f);
    EXPECT_EQ (processor.selectedGroup, processor.groups[2].get());
    // Gain and pan pass through the parameter's normalised float range, so they are compared with
    // a tolerance; the index and the switches are exact.
    EXPECT_NEAR (groups().gainSlider.getValue(), -12.0, 0.01);
    EXPECT_NEAR (groups().panSlider.getValue(), 0.5, 0.01);
    EXPECT_TRUE (groups().muteButton.getToggleState());
    EXPECT_TRUE (groups().soloButton.getToggleState());

    // The controls now drive group C's bus, and group A's is left alone.
    groups().gainSlider.setValue (-3.0, juce::sendNotificationSync);
    // The binding has just switched mute on, so this click turns it off: C's parameter goes from 1
    // to 0. A's mute has been 0 throughout.
    groups().muteButton.triggerClick();
    runMessageLoop();
    EXPECT_NEAR (parameterValue ("groupGainC"), -3.0f, 0.01f);
    EXPECT_EQ (parameterValue ("groupMuteC"), 0.0f);
    EXPECT_EQ (parameterValue ("groupMuteA"), 0.0f);
    EXPECT_NE (parameterValue ("groupGainA"), parameterValue ("groupGainC"));

    // Picking the bound group keeps its bindings.
    const auto* binding = groups().gainAttachment.get();
    pickGroup (3);
    EXPECT_EQ (groups().gainAttachment.get(), binding);

    // Group A's mute was never set, so the button must go dark again. It would keep C's state if
    // the binding did not load the value on attachment.
    pickGroup (1);
    EXPECT_FALSE (groups().muteButton.getToggleState());
    EXPECT_NE (groups().gainAttachment.get(), nullptr);
}

TEST_F (GroupControlsPanel, ArrowsStepThroughTheGroupsAndStopAtTheEnds)
{
    // The arrows do not wrap: at id 1 there is no earlier group, so the click leaves the selection
    // as it is.
    clickGroupControl (groups().previousGroupButton);
    EXPECT_EQ (groups().groupSelector.getSelectedId(), 1) << "nothing before A";

    clickGroupControl (groups().nextGroupButton);
    EXPECT_EQ (groups().groupSelector.getSelectedId(), 2);
    EXPECT_EQ (groups().groupNameLabel.getText(), "B");

    // Jumps straight to the last group to test the upper end, then one step back must give id 9,
    // group I.
    pickGroup (10);
    clickGroupControl (groups().nextGroupButton);
    EXPECT_EQ (groups().groupSelector.getSelectedId(), 10) << "nothing after J";

    clickGroupControl (groups().previousGroupButton);
    EXPECT_EQ (groups().groupSelector.getSelectedId(), 9);
    EXPECT_EQ (groups().groupNameLabel.getText(), "I");
}

TEST_F (GroupControlsPanel, GroupingButtonsChangeTheirParametersAndRefreshTheStripsAfterwards)
{
    // The old value is stored and only a difference is asserted, since it is the change of this
    // parameter that matters here and not the value it ends on.
    const auto add = parameterValue ("addToGroup");
    clickGroupControl (groups().addToGroupButton);
    EXPECT_NE (parameterValue ("addToGroup"), add);
    EXPECT_EQ (editor.makeTracksCalls, 1);
    // Group A is bound at the start, so index 0 is the group the track must join and later leave.
    EXPECT_TRUE (processor.groups[0]->Contains (processor.activeTrack)) << "the active track joined group A";

    const auto remove = parameterValue ("removeFromGroup");
    clickGroupControl (groups().removeFromGroupButton);
    EXPECT_NE (parameterValue ("removeFromGroup"), remove);
    // The counter adds up over the whole test: one refresh for adding, a second for removing.
    EXPECT_EQ (editor.makeTracksCalls, 2);
    EXPECT_FALSE (processor.groups[0]->Contains (processor.activeTrack));
}

TEST_F (GroupControlsPanel, InMapModeTheGroupControlsNeitherStepNorRefresh)
{
    editor.midiLearn.toggle();
    groups().buttonClicked (&groups().nextGroupButton);
    groups().buttonClicked (&groups().addToGroupButton);
    // The loop runs even though nothing should happen, so that a refresh that was merely postponed
    // would be counted before the assertion.
    runMessageLoop();
    EXPECT_EQ (groups().groupSelector.getSelectedId(), 1);
    EXPECT_EQ (editor.makeTracksCalls, 0);
}

TEST_F (GroupControlsPanel, ControlsCarryTheirTextsTooltipsAndIcons)
{
    struct Case
    {
        CustomButton& button;
        const char* name;
        const char* tooltip;
        bool momentary;
        bool hasIcon;
    };

    auto& g = groups();
    const Case cases[] = {
        { g.addToGroupButton, "Group", "Add the active track to the selected group", true, true },
        { g.removeFromGroupButton, "UnGroup", "Remove the active track from the selected group", true, true },
        { g.previousGroupButton, "<", "Previous group", true, false },
        { g.nextGroupButton, ">", "Next group", true, false },
        { g.muteButton, "M", "Mute this group", false, false },
        { g.soloButton, "S", "Solo this group", false, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.button.getName(), c.name);
        EXPECT_EQ (c.button.getTooltip(), c.tooltip);
        EXPECT_EQ (c.button.momentary, c.momentary);
        EXPECT_EQ (c.button.icon.isValid(), c.hasIcon) << c.name;
        // The six buttons sit in the strip, whereas the title and the selector, checked at the
        // end, stay with the holder that owns them.
        EXPECT_EQ (c.button.getParentComponent(), &buttons()) << c.name;
    }

    EXPECT_EQ (g.addToGroupButton.icon.getBounds(), juce::Rectangle<int> (0, 0, 24, 24));
    EXPECT_EQ (g.removeFromGroupButton.icon.getBounds(), juce::Rectangle<int> (0, 0, 30, 22));
    EXPECT_EQ (g.gainSlider.getTooltip(), "Group gain (dB)");
    EXPECT_EQ (g.panSlider.getTooltip(), "Group pan (L/R)");
    EXPECT_EQ (g.groupSelector.getTooltip(),
               "Select a group, then add or remove tracks. \nAll tracks in the same group will act simultaneously "
               "for certain commands");
    EXPECT_EQ (g.gainLabel.getText(), "Gain");
    EXPECT_EQ (g.panLabel.getText(), "Pan");
    EXPECT_EQ (g.groupTitleLabel.getParentComponent(), &g);
    EXPECT_EQ (g.groupSelector.getParentComponent(), &g);
}
