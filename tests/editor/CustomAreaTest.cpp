/*
 * Drives the commands panel through recording, naming, playing and deleting by calling its click
 * handlers directly, without a message loop. The fixture replaces the two questions the panel
 * asks, a menu and a name, with functions that note what was shown and answer at once from
 * menuAnswer, saveAnswer and nameAnswer. A test therefore sets the answers first and clicks
 * afterwards. Parameter changes reach the recorder through the processor's state, not through the
 * panel.
 */
#include "editor/CustomArea.h"
#include "helpers/BareProcessor.h"

#include <gtest/gtest.h>

namespace
{
class CommandsPanelProcessor : public BareProcessor<>
{
public:
    CommandsPanelProcessor() : state (*this, nullptr, "CommandsPanel", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout parameters;
        parameters.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "record", 1 }, "Record", false));
        parameters.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "globalMix", 1 }, "Mix",
                                                                     juce::NormalisableRange<float> (-60.0f, 12.0f), 0.0f));
        return parameters;
    }

    juce::AudioProcessorValueTreeState state;
};

struct CustomAreaTest : public ::testing::Test
{
    CustomAreaTest()
    {
        panel.recorder = &recorder;
        // Answers within the call, so the effect of a click is complete when the panel's handler
        // returns. The texts pile up in menuItems until a test clears it.
        panel.showMenu = [this] (const juce::PopupMenu& menu, juce::Component*, std::function<void (int)> done) {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                menuItems.add (it.getItem().text);
            done (menuAnswer);
        };
        panel.askForName = [this] (const juce::String& proposal, std::function<void (bool, juce::String)> done) {
            proposals.add (proposal);
            done (saveAnswer, nameAnswer);
        };
        panel.setSize (200, 300);
    }

    // Runs the whole path from + to a saved command. menuAnswer has to be 1, or no recording
    // starts, and the name is set first because stop asks for it at once. With changes at 0 the
    // recording stays empty.
    void recordCommand (const juce::String& name, int changes = 1)
    {
        nameAnswer = name;
        panel.buttonClicked (&panel.addButton);
        for (int i = 0; i < changes; ++i)
        {
            auto* mix = processor.state.getParameter ("globalMix");
            // The counter runs on across commands because the state does not report an unchanged
            // value: a second command sending -1 again would record nothing. The remainder keeps
            // the level in -49 to 0, inside its range.
            mix->setValueNotifyingHost (mix->convertTo0to1 ((float) -(++changesMade % 50)));
        }
        panel.buttonClicked (&panel.stopButton);
    }

    // Names the button as the event's component, which tells the panel which command is meant.
    // With menuAnswer at 1 that command is deleted, so take the button from commandButtons again
    // afterwards.
    void rightClick (juce::Component& button)
    {
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::rightButtonModifier,
                                      0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button, juce::Time::getCurrentTime(), {},
                                      juce::Time::getCurrentTime(), 1, false);
        panel.mouseDown (event);
    }

    CommandsPanelProcessor processor;
    double now = 0.0;
    // Declared before the panel, which holds a pointer to it, so that it is destroyed after the
    // panel.
    CommandRecorder recorder { processor.state, [this] { return now; } };
    CustomArea panel;
    juce::StringArray menuItems;
    juce::StringArray proposals;
    // 1 picks the first item, be it Record or Delete; 0 is a dismissed menu.
    int menuAnswer = 1;
    bool saveAnswer = true;
    juce::String nameAnswer;
    int changesMade = 0;
};
} // namespace

TEST_F (CustomAreaTest, RecordingShowsItsStateAndSavingMakesAPlayButton)
{
    EXPECT_EQ (panel.headingLabel.getText(), "COMMANDS");
    panel.buttonClicked (&panel.addButton);
    EXPECT_EQ (menuItems, juce::StringArray ({ "Record command" }));
    EXPECT_TRUE (panel.isRecordingCommand);
    EXPECT_EQ (panel.headingLabel.getText(), "REC...");
    EXPECT_EQ (panel.headingLabel.findColour (juce::Label::textColourId), juce::Colour (0xffff0000));
    EXPECT_FALSE (panel.addButton.isEnabled());
    EXPECT_TRUE (panel.stopButton.isVisible());

    panel.buttonClicked (&panel.addButton);
    EXPECT_EQ (menuItems.size(), 1) << "+ while recording does nothing";

    // The parameter starts off and the first value is on, so each of the 12 calls is a real change
    // and the tooltip counts 12 actions.
    for (int i = 0; i < 12; ++i)
        processor.state.getParameter ("record")->setValueNotifyingHost ((float) (i % 2 == 0));
    nameAnswer = "  Intro ";
    panel.buttonClicked (&panel.stopButton);

    EXPECT_FALSE (panel.isRecordingCommand);
    EXPECT_EQ (panel.headingLabel.getText(), "COMMANDS");
    ASSERT_EQ (panel.commandButtons.size(), 1);
    EXPECT_EQ (panel.commandButtons[0]->getButtonText(), "Intro");
    EXPECT_EQ (panel.commandButtons[0]->getTooltip(), "Play command: Intro (12 actions)");
    EXPECT_EQ (panel.commands.size(), 1u);
}

TEST_F (CustomAreaTest, NamesAreProposedByCountAndBlankNamesBecomeCommand)
{
    recordCommand ("first");
    recordCommand ("   ");
    recordCommand ("third");

    EXPECT_EQ (proposals, juce::StringArray ({ "Command 1", "Command 2", "Command 3" }));
    EXPECT_EQ (panel.commands[1].name, "Command");

    menuAnswer = 1;
    // Three saved less one deleted leaves two, so the next proposal is Command 3 once more.
    rightClick (*panel.commandButtons[0]);
    recordCommand ("again");
    EXPECT_EQ (proposals[3], "Command 3") << "the count of saved commands, even if the name repeats";
}

TEST_F (CustomAreaTest, CancelOrAnEmptyRecordingSavesNothing)
{
    saveAnswer = false;
    recordCommand ("dropped");
    EXPECT_TRUE (panel.commands.empty());
    EXPECT_FALSE (recorder.isRecording.load()) << "cancel ends the recording too";

    saveAnswer = true;
    recordCommand ("empty", 0);
    EXPECT_TRUE (panel.commands.empty());
    EXPECT_TRUE (panel.commandButtons.isEmpty());
}

TEST_F (CustomAreaTest, AButtonPlaysItsCommandAndDeletingStopsAReplay)
{
    recordCommand ("one", 2);
    recordCommand ("two", 1);
    // Nothing in this test steps the replay, so it is still running when the menu opens.
    panel.buttonClicked (panel.commandButtons[1]);
    EXPECT_TRUE (recorder.isPlaying.load());

    menuItems.clear();
    menuAnswer = 1;
    // Deletes the command that is not playing: the replay stops even when another command is
    // removed.
    rightClick (*panel.commandButtons[0]);
    EXPECT_EQ (menuItems, juce::StringArray ({ "Delete \"one\"" }));
    EXPECT_FALSE (recorder.isPlaying.load());
    ASSERT_EQ (panel.commands.size(), 1u);
    EXPECT_EQ (panel.commands[0].name, "two");
    EXPECT_EQ (panel.commandButtons[0]->getButtonText(), "two");

    menuAnswer = 0;
    rightClick (*panel.commandButtons[0]);
    EXPECT_EQ (panel.commands.size(), 1u) << "a dismissed menu deletes nothing";
}

TEST_F (CustomAreaTest, LaysOutTheRowsThatFit)
{
    for (int i = 0; i < 6; ++i)
        recordCommand ("c" + juce::String (i));

    panel.setSize (200, 130);
    // 106 px of height: heading 20, gap 6, then rows of 22 + 2 for as long as 22 px are left.
    EXPECT_EQ (panel.headingLabel.getBounds(), juce::Rectangle<int> (14, 12, 144, 20));
    // The 14 px side margins leave 172 of the 200 px, 144 for the heading and 28 for this button.
    // Command buttons sit 2 px further in on each side, which makes them 168 wide.
    EXPECT_EQ (panel.addButton.getBounds(), juce::Rectangle<int> (158, 13, 28, 18));
    EXPECT_EQ (panel.commandButtons[0]->getBounds(), juce::Rectangle<int> (16, 39, 168, 20));
    EXPECT_EQ (panel.commandButtons[2]->getBounds(), juce::Rectangle<int> (16, 87, 168, 20));
    EXPECT_EQ (panel.commandButtons[3]->getBounds(), juce::Rectangle<int> (16, 111, 168, 20)) << "the last row that fits";
    const auto before = panel.commandButtons[4]->getBounds();
    panel.setSize (200, 129);
    EXPECT_EQ (panel.commandButtons[3]->getBounds(), juce::Rectangle<int> (16, 111, 168, 20));
    EXPECT_EQ (panel.commandButtons[4]->getBounds(), before);
}

TEST_F (CustomAreaTest, AnAnswerAfterThePanelIsGoneDoesNothing)
{
    std::function<void (bool, juce::String)> pendingAnswer;
    auto gone = std::make_unique<CustomArea>();
    gone->recorder = &recorder;
    // Keeps the answer instead of giving it, so the name question is still open when the panel is
    // destroyed.
    gone->askForName = [&] (const juce::String&, std::function<void (bool, juce::String)> done) { pendingAnswer = std::move (done); };
    gone->showMenu = [] (const juce::PopupMenu&, juce::Component*, std::function<void (int)> done) { done (1); };

    gone->buttonClicked (&gone->addButton);
    // Stop only asks for the name; the recording goes on until an answer comes.
    gone->buttonClicked (&gone->stopButton);
    gone.reset();

    ASSERT_TRUE (pendingAnswer != nullptr);
    // The kept function has to notice that its panel is gone, as using it now would touch freed
    // memory.
    pendingAnswer (true, "late");
    EXPECT_TRUE (recorder.isRecording.load()) << "the answer reached no panel";
    recorder.stopRecording();
}
