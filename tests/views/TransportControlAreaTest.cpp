/*
 * Checks a transport panel of twelve buttons: their layout, the parameter each one flips, and what
 * its handler does to the editor. One table gives the expected text, tooltip, icon and parameter
 * for each button, and tests pair its rows with getButtons() by index. Clicks and outside
 * parameter changes are followed by a short run of the message loop before results are read from
 * the parameters or from the editor's counters and flags. GoogleTest builds a new fixture for each
 * test, so counts start afresh between tests but add up within one.
 */
#include "views/PanelTestSupport.h"

#include <tuple>

using PanelTestSupport::ControlBandBench;
using PanelTestSupport::runMessageLoop;

namespace TransportControlAreaTest
{
    struct TransportButtonCase
    {
        // Compared with both the component name and the visible text, so the two must be equal.
        const char* name;
        bool momentary;
        bool hasIcon;
        // Not always the lower-case name: Clear drives "reset" and Revrs drives "reverse".
        const char* parameterID;
        const char* tooltip;
    };

    // Row order must match getButtons(), and there must be at least one row per button, because
    // the loops run to the size of getButtons() and index this array unchecked.
    const TransportButtonCase transportButtonCases[] = {
        { "Record", false, true, "record", "Start/Stop recording on the active track" },
        { "Play", false, true, "play", "Play/Pause the recorded material on the active track or group" },
        { "Stop", true, true, "stop", "Stop playing on the active track or group" },
        { "Clear", true, true, "reset", "Clear the active track" },
        { "Mute", false, true, "mute", "Mute the active track or group" },
        { "Solo", false, false, "solo", "Play exclusively the active track or group" },
        { "Monitor", false, true, "monitor", "Listen to input audio when this track is active" },
        { "Revrs", false, false, "reverse", "Reverse the audio on the active track" },
        { "Undo", true, true, "undo", "Undo latest overdub recording" },
        { "Redo", true, true, "redo", "Redo latest overdub recording" },
        { "Bounce", true, false, "bounce", "Flatten all overdub layers to one" },
        { "Trigger", false, false, "trigger", "Start recording when input signal exceeds the predefined threshold" },
    };

    // triggerClick() only posts the click to the message queue, so without the loop run the caller
    // would read the state from before the click.
    void clickOnce (juce::Button& button)
    {
        button.triggerClick();
        runMessageLoop (20);
    }
}

using namespace TransportControlAreaTest;

using TransportControlAreaPanel = ControlBandBench;

TEST_F (TransportControlAreaPanel, ButtonsStandInTheGridInMemberOrderWithTheirTextsTooltipsAndIcons)
{
    transport().setBounds (0, 0, 400, 200);
    const auto buttonsInOrder = transport().getButtons();

    for (size_t i = 0; i < buttonsInOrder.size(); ++i)
    {
        const auto& expected = transportButtonCases[i];
        auto& button = *buttonsInOrder[i];
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (button.getName(), expected.name);
        EXPECT_EQ (button.getButtonText(), expected.name);
        EXPECT_EQ (button.momentary, expected.momentary);
        EXPECT_EQ (button.useIcon, expected.hasIcon);
        EXPECT_EQ (button.icon.isValid(), expected.hasIcon);
        EXPECT_EQ (button.getTooltip(), expected.tooltip);
        EXPECT_TRUE (button.isVisible());
        EXPECT_EQ (button.getParentComponent(), &transport());

        // Four columns and three rows below the heading lines, about 4 px apart.
        const auto column = i % 4;
        // For example, Monitor is i = 6, so column 2 and row 1: it shares its top edge with Mute
        // (4) and its left edge with Stop (2).
        const auto row = i / 4;
        auto& rowStart = *buttonsInOrder[row * 4];
        auto& columnTop = *buttonsInOrder[column];
        EXPECT_EQ (button.getY(), rowStart.getY());
        EXPECT_EQ (button.getX(), columnTop.getX());

        if (column > 0)
            EXPECT_NEAR (button.getX() - buttonsInOrder[i - 1]->getRight(), 4, 1);

        if (row > 0)
            EXPECT_NEAR (button.getY() - buttonsInOrder[i - 4]->getBottom(), 4, 1);
    }

    // The grid spans x 14 to 386 and y 74 to 188. Less two 4 px gaps, its 114 px height leaves
    // about 35.3 px per row, hence the 1 px tolerance above.
    EXPECT_EQ (transport().recordButton.getPosition(), juce::Point<int> (14, 74));
    EXPECT_EQ (transport().triggerButton.getRight(), 386);
    EXPECT_EQ (transport().triggerButton.getBottom(), 188);

    EXPECT_EQ (transport().activeTrackLabel.getText(), "ACTIVE TRACK");
    EXPECT_EQ (transport().activeTrackLabel.getName(), "Active Track");
    EXPECT_EQ (transport().activeTrackLabel.getBounds(), juce::Rectangle<int> (14, 12, 372, 20));
    EXPECT_EQ (transport().subtitleLabel.getBounds(), juce::Rectangle<int> (14, 36, 372, 16));
    EXPECT_EQ (transport().activeTrackLabel.findColour (juce::Label::textColourId), juce::Colour (0xffd4af37));
}

TEST_F (TransportControlAreaPanel, AtEightySixPixelsOrLessTheButtonsGetNoHeight)
{
    // The grid starts at y 74 and keeps 12 px free below, so 86 px leaves exactly nothing; smaller
    // heights must give zero too, not a negative size.
    for (const int height : { 86, 60, 0 })
    {
        transport().setBounds (0, 0, 400, height);

        for (auto* button : transport().getButtons())
            EXPECT_EQ (button->getHeight(), 0) << height;
    }

    // The same limit sideways: the two 14 px side margins use up all 28 px, while the height is
    // ample.
    transport().setBounds (0, 0, 28, 300);

    for (auto* button : transport().getButtons())
        EXPECT_EQ (button->getWidth(), 0);
}

TEST_F (TransportControlAreaPanel, EachButtonDrivesItsParameterThroughItsAttachment)
{
    const auto buttonsInOrder = transport().getButtons();

    for (size_t i = 0; i < buttonsInOrder.size(); ++i)
    {
        const auto* parameterID = transportButtonCases[i].parameterID;
        const auto before = parameterValue (parameterID);
        clickOnce (*buttonsInOrder[i]);
        EXPECT_NE (parameterValue (parameterID), before) << parameterID;
    }

    // Undo is a request per change, whichever way the toggle went.
    const auto undoBefore = parameterValue ("undo");
    clickOnce (transport().undoButton);
    clickOnce (transport().undoButton);
    // Two flips bring the toggle back to its starting value; the loop above has already shown that
    // a single click changes it.
    EXPECT_EQ (parameterValue ("undo"), undoBefore);
}

TEST_F (TransportControlAreaPanel, HandlerKeepsTheEditorsViewStateInStep)
{
    clickOnce (transport().playButton);
    EXPECT_EQ (editor.togglePlayCalls, 1);

    clickOnce (transport().clearButton);
    EXPECT_EQ (editor.toggleClearCalls, 1);

    // Solo and Bounce act through their parameters only.
    const auto countersBefore = std::make_tuple (editor.projectChanges, editor.togglePlayCalls, editor.toggleClearCalls,
                                                 editor.forwardShown, editor.playbackForward.load());
    // Both clicks come before the comparison, so one unchanged snapshot covers both buttons.
    clickOnce (transport().soloButton);
    clickOnce (transport().bounceButton);
    EXPECT_EQ (std::make_tuple (editor.projectChanges, editor.togglePlayCalls, editor.toggleClearCalls,
                                editor.forwardShown, editor.playbackForward.load()),
               countersBefore);

    editor.playbackForward = 1;
    clickOnce (transport().reverseButton);
    EXPECT_EQ (editor.playbackForward.load(), 0);
    clickOnce (transport().reverseButton);
    EXPECT_EQ (editor.playbackForward.load(), 1);

    // Record marks the project whichever way it flips (the engine may answer through "play"),
    // and clears the scrolling input view each time.
    clickOnce (transport().recordButton);
    clickOnce (transport().recordButton);
    // Nothing resets the counter during the test, so exactly 2 also means that the earlier Play,
    // Clear, Solo, Bounce and Reverse clicks did not mark the project.
    EXPECT_EQ (editor.projectChanges, 2);
    EXPECT_EQ (editor.inputViewClears, 2);
}

TEST_F (TransportControlAreaPanel, StopResetsThePlayheadAndAppliesAPendingPlayHeadUpdateAtOnce)
{
    editor.playheadPosition = 5000.0f;
    editor.playbackForward = 0;
    // The play-head bit is 0x02, so 0x20 stands for some other pending request that Stop must
    // leave alone.
    editor.pendingRequests = 0x20;
    clickOnce (transport().stopButton);
    EXPECT_EQ (editor.playheadPosition.load(), 0.0f);
    EXPECT_EQ (editor.playbackForward.load(), 1);
    EXPECT_EQ (editor.forwardShown, 0) << "no update was pending";
    EXPECT_EQ (editor.pendingRequests.load(), 0x20);

    // 0x22 is 0x20 with the play-head bit added: this click must handle and clear 0x02, leaving
    // 0x20.
    editor.pendingRequests = 0x22;
    clickOnce (transport().stopButton);
    EXPECT_EQ (editor.forwardShown, 1);
    EXPECT_EQ (editor.pendingRequests.load(), 0x20) << "only the play-head bit is cleared";
}

TEST_F (TransportControlAreaPanel, OutsideParameterChangesReachTheHandler)
{
    editor.playbackForward = 1;
    // Picks the opposite of the current value, so the call is a real change whatever the
    // parameter's default is.
    setParameter ("reverse", parameterValue ("reverse") != 0.0f ? 0.0f : 1.0f);
    runMessageLoop();
    EXPECT_EQ (editor.playbackForward.load(), 0);

    setParameter ("play", parameterValue ("play") != 0.0f ? 0.0f : 1.0f);
    runMessageLoop();
    EXPECT_EQ (editor.togglePlayCalls, 1);
}

TEST_F (TransportControlAreaPanel, NothingHappensWithoutAnEditorOrInMidiMapMode)
{
    transport().editor = nullptr;
    clickOnce (transport().recordButton);
    clickOnce (transport().stopButton);
    EXPECT_EQ (editor.projectChanges, 0);
    // This test never sets 1234, so it is the position the editor began with; a Stop that got
    // through would have made it 0.
    EXPECT_EQ (editor.playheadPosition.load(), 1234.0f);

    // With the editor back, only MIDI map mode can hold the handler off in the checks below.
    transport().editor = &editor;
    editor.midiLearn.toggle();
    // The state is negated because JUCE sends no notification for an unchanged one; the
    // synchronous kind reaches listeners before the call returns, so no loop run is needed.
    transport().recordButton.setToggleState (! transport().recordButton.getToggleState(), juce::sendNotificationSync);
    clickOnce (transport().stopButton);
    EXPECT_EQ (editor.projectChanges, 0);
    EXPECT_EQ (editor.inputViewClears, 0);
    EXPECT_EQ (editor.playheadPosition.load(), 1234.0f);
}
