/*
 * Checks the mode boxes, the navigation buttons and the level sliders, both as bare components and
 * bound to a processor's parameters. The suites ending in "Alone" build just the component and
 * test its starting state and layout arithmetic. The ModeAreaPanel tests use a fixture that
 * attaches the four mode boxes to their parameters, then drive a control and read the parameter,
 * or the reverse. Changes can travel through queued messages, so those tests run the message loop
 * before they read a result that may still be under way.
 */
#include "views/PanelTestSupport.h"

using PanelTestSupport::ControlBandBench;
using PanelTestSupport::DialogCapture;
using PanelTestSupport::runMessageLoop;
using PanelTestSupport::textsAt;

namespace ModeAndNavigationAreaTest
{
    // Joins text and ID as "Bar=2", so that one string comparison covers wording, order and IDs
    // together. IDs start at 1 because JUCE uses 0 for "nothing selected".
    juce::StringArray itemTexts (const juce::ComboBox& box)
    {
        juce::StringArray texts;

        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));

        return texts;
    }

    // The mode boxes bound as the editor binds them.
    class ModeAreaPanel : public ControlBandBench
    {
    protected:
        // A JUCE combo box attachment converts between item position and parameter value by the
        // number of items, so the boxes must be filled before they are attached, and in the
        // parameter's order. The loop run at the end delivers updates still queued from attaching.
        ModeAreaPanel()
        {
            using Attachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
            attachments.push_back (std::make_unique<Attachment> (processor.parameters, "mode", modes().recordModeBox));
            attachments.push_back (std::make_unique<Attachment> (processor.parameters, "snap", modes().snapModeBox));
            attachments.push_back (std::make_unique<Attachment> (processor.parameters, "fixed", modes().fixedLengthBox));
            attachments.push_back (std::make_unique<Attachment> (processor.parameters, "quantMode", modes().quantizationBox));
            runMessageLoop();
        }

        // The attachments refer to boxes and parameters that the base bench provides, so they must
        // be gone before the bench is torn down.
        ~ModeAreaPanel() override { attachments.clear(); }

        std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> attachments;
    };
}

using namespace ModeAndNavigationAreaTest;

TEST (ModeControlAreaAlone, BoxesHoldTheChoicesInParameterOrderAndStartAsBuilt)
{
    ModeControlArea area;
    EXPECT_EQ (itemTexts (area.recordModeBox).joinIntoString (","),
               "Overdub=1,Fixed=2,Repeat=3,Append=4,Overwrite=5,Punch=6");
    EXPECT_EQ (itemTexts (area.snapModeBox).joinIntoString (","), "No Sync=1,Bar=2,Beat=3,Loop=4,Host Loop=5");
    EXPECT_EQ (itemTexts (area.quantizationBox).joinIntoString (","),
               "Off=1,Adjust Beat=2,1/4 Notes=3,1/16 Notes=4,1/32 Notes=5");
    EXPECT_EQ (area.fixedLengthBox.getNumItems(), 32);
    EXPECT_EQ (area.fixedLengthBox.getItemText (31), "32");
    // An ID of 0 means that no length is selected. The box starts disabled, which fits the record
    // mode's starting choice, Overdub and not Fixed.
    EXPECT_EQ (area.fixedLengthBox.getSelectedId(), 0);
    EXPECT_FALSE (area.fixedLengthBox.isEnabled());
    EXPECT_EQ (area.recordModeBox.getSelectedId(), 1);
    EXPECT_EQ (area.snapModeBox.getSelectedId(), 2);
    EXPECT_EQ (area.quantizationBox.getSelectedId(), 1);
    EXPECT_EQ (area.recordModeLabel.getText(), "Record Mode");
    EXPECT_EQ (area.snapModeLabel.getText(), "Snap Mode");
    EXPECT_EQ (area.quantizationLabel.getText(), "Quantization");
    EXPECT_TRUE (area.recordModeBox.getTooltip().startsWith ("Overdub: Record multiple layers within same loop\n"));
    EXPECT_TRUE (area.recordModeBox.getTooltip().endsWith ("Punch: Record while replacing previous material on current layer\n"));
    EXPECT_TRUE (area.snapModeBox.getTooltip().endsWith ("Host: Snaps to the host if looping"));
    EXPECT_EQ (area.fixedLengthBox.getTooltip(), "Length of the fixed size loop in number of beats");

    // Captions in the first row, boxes three times as tall below; the length box beside the mode box.
    area.setBounds (0, 0, 508, 124);
    // Inside margins of 16 and 12 px, 476 x 100 remain. Less a 12 px gap, the height splits into
    // four parts of 22: one for the caption, three for the box. Across, 120 + 80 + 120 + 120 and
    // three gaps of 12 use up the 476.
    EXPECT_EQ (area.recordModeLabel.getBounds(), juce::Rectangle<int> (16, 12, 120, 22));
    EXPECT_EQ (area.recordModeBox.getBounds(), juce::Rectangle<int> (16, 46, 120, 66));
    EXPECT_EQ (area.fixedLengthBox.getBounds(), juce::Rectangle<int> (148, 46, 80, 66));
    EXPECT_EQ (area.snapModeLabel.getBounds(), juce::Rectangle<int> (240, 12, 120, 22));
    EXPECT_EQ (area.snapModeBox.getX(), 240);
    EXPECT_EQ (area.quantizationBox.getBounds(), juce::Rectangle<int> (372, 46, 120, 66));

    // The two side margins of 16 px take the whole width of 32, so the box shrinks to nothing
    // instead of getting a negative width.
    area.setBounds (0, 0, 32, 124);
    EXPECT_EQ (area.recordModeBox.getWidth(), 0);
}

TEST_F (ModeAreaPanel, TheFixedLengthBoxIsEnabledExactlyWhileFixedIsChosenAlsoThroughTheParameter)
{
    // Item ID 2 is the second item, position 1, hence parameter value 1. ID and value differ by
    // one throughout this test.
    modes().recordModeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (modes().fixedLengthBox.isEnabled());
    EXPECT_EQ (parameterValue ("mode"), 1.0f);

    modes().fixedLengthBox.setSelectedId (8, juce::sendNotificationSync);
    modes().recordModeBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FALSE (modes().fixedLengthBox.isEnabled());
    EXPECT_EQ (modes().fixedLengthBox.getSelectedId(), 8) << "keeps its choice while disabled";

    // Now the change comes from the parameter. The enabled state must follow here too, not just
    // after a choice made in the box.
    setParameter ("mode", 1.0f);
    runMessageLoop();
    EXPECT_EQ (modes().recordModeBox.getSelectedId(), 2);
    EXPECT_TRUE (modes().fixedLengthBox.isEnabled());

    // Value 5 is the last mode, Punch. Like Append above, it must disable the length box.
    setParameter ("mode", 5.0f);
    runMessageLoop();
    EXPECT_FALSE (modes().fixedLengthBox.isEnabled());

    modes().snapModeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (parameterValue ("snap"), 1.0f) << "\"Bar\" is the parameter's \"Measure\"";
}

TEST_F (ModeAreaPanel, ARightClickOnTheQuantisationBoxOffersTheStrengthsAndReportsTheChoice)
{
    DialogCapture dialogs;
    std::vector<float> chosen;
    modes().onQuantizeStrengthChanged = [&chosen] (float strength) { chosen.push_back (strength); };

    // Two near misses: the right button on another box, and the left button on the right box.
    // Neither may open the strength menu.
    clickWithListener (modes().snapModeBox, modes(), juce::ModifierKeys::rightButtonModifier);
    clickWithListener (modes().quantizationBox, modes(), juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (dialogs.menusShown, 0) << "only a popup click on the quantisation box";
    // The left click may have opened the box's own list. It is closed here, so that the
    // isPopupActive check below tells only about the right click.
    modes().quantizationBox.hidePopup();
    juce::PopupMenu::dismissAllActiveMenus();

    clickWithListener (modes().quantizationBox, modes(), juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (dialogs.menusShown, 1);
    EXPECT_FALSE (modes().quantizationBox.isPopupActive());
    const auto entries = dialogs.entries();
    // An assertion that stops the test, because the lines below index into the entries.
    ASSERT_EQ (entries.size(), 5u);
    EXPECT_TRUE (entries[0].isHeader);
    EXPECT_EQ (entries[0].text, "Quantize Strength");

    for (size_t i = 1; i < entries.size(); ++i)
    {
        // Each ID is the percentage itself, 25, 50, 75 and 100, so the menu result can be passed
        // on as the strength without a lookup table.
        EXPECT_EQ (entries[i].id, static_cast<int> (i) * 25);
        EXPECT_EQ (entries[i].text, juce::String (static_cast<int> (i) * 25) + "%");
        EXPECT_FALSE (entries[i].ticked);
    }

    // Choosing 75 must reach the callback as 75.0f. The second menu is answered with 0, JUCE's
    // result for a menu dismissed without a choice, which must report nothing, so the list keeps
    // one value.
    dialogs.choose (75);
    clickWithListener (modes().quantizationBox, modes(), juce::ModifierKeys::rightButtonModifier);
    dialogs.choose (0);
    EXPECT_EQ (chosen, std::vector<float> { 75.0f });
}

TEST (NavigationAreaAlone, ButtonsAndReadoutsFollowTheirLayoutRule)
{
    NavigationControlArea area;
    area.setBounds (0, 0, 300, 80);

    // half 150, inner height 72: caption 15, gap 2, rows of 27 and 28.
    EXPECT_EQ (area.loopCaption.getBounds(), juce::Rectangle<int> (8, 4, 134, 15));
    // Three columns share 134 px: 134 / 3 gives 44, and the last column takes the remainder, 46.
    // The rows work alike, with 55 px split into 27 and 28.
    EXPECT_EQ (area.previousLoopButton.getBounds(), juce::Rectangle<int> (8, 21, 44, 27));
    EXPECT_EQ (area.loopReadout.getBounds(), juce::Rectangle<int> (52, 21, 44, 27));
    EXPECT_EQ (area.nextLoopButton.getBounds(), juce::Rectangle<int> (96, 21, 46, 27));
    EXPECT_EQ (area.newLoopButton.getBounds(), juce::Rectangle<int> (8, 48, 67, 28));
    EXPECT_EQ (area.removeLoopButton.getBounds(), juce::Rectangle<int> (75, 48, 67, 28));
    EXPECT_EQ (area.trackCaption.getBounds(), juce::Rectangle<int> (158, 4, 134, 15));
    EXPECT_EQ (area.nextTrackButton.getBounds(), juce::Rectangle<int> (246, 21, 46, 27));
    // The track half starts at 150 + 8 and has four buttons in its lower row: three of 33 px, and
    // the last takes the remaining 35.
    EXPECT_EQ (area.newTrackButton.getBounds(), juce::Rectangle<int> (158, 48, 33, 28));
    EXPECT_EQ (area.newMidiTrackButton.getBounds(), juce::Rectangle<int> (191, 48, 33, 28));
    EXPECT_EQ (area.removeMidiTrackButton.getBounds(), juce::Rectangle<int> (224, 48, 33, 28));
    EXPECT_EQ (area.removeTrackButton.getBounds(), juce::Rectangle<int> (257, 48, 35, 28));

    // At height 25 the inner 17 px are used up by caption and gap, leaving exactly 0 for the rows.
    // At 10 the remainder would be negative, so this also checks that it is held at 0.
    for (const int height : { 25, 10 })
    {
        area.setBounds (0, 0, 300, height);
        EXPECT_EQ (area.previousLoopButton.getHeight(), 0) << height;
        EXPECT_EQ (area.removeTrackButton.getHeight(), 0) << height;
        EXPECT_EQ (area.trackReadout.getHeight(), 0) << height;
    }
}

TEST_F (ModeAreaPanel, NavigationButtonsCarryTheirTextsTooltipsAndParameters)
{
    // Ties a button to the texts it shows and the parameter it drives. The button is held by
    // reference, so a click on a case reaches the real component.
    struct Case
    {
        CustomButton& button;
        const char* text;
        const char* tooltip;
        const char* parameterID;
    };

    auto& n = navigation();
    const Case cases[] = {
        { n.previousLoopButton, "<", "Go to previous loop on active track or group", "previousLoop" },
        { n.nextLoopButton, ">", "Go to next loop on active track or group", "nextLoop" },
        { n.newLoopButton, "+", "Create new loop on active track", "newLoop" },
        { n.removeLoopButton, "-", "Remove latest loop from active track", "removeLoop" },
        { n.previousTrackButton, "<", "Go to previous track", "previousTrack" },
        { n.nextTrackButton, ">", "Go to next track", "nextTrack" },
        { n.newTrackButton, "+", "Create new audio track", "newTrack" },
        { n.newMidiTrackButton, "M+", "Create new MIDI track", "newMidiTrack" },
        { n.removeMidiTrackButton, "M-", "Remove latest MIDI track", "removeMidiTrack" },
        { n.removeTrackButton, "-", "Remove latest track", "removeTrack" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.button.getName(), c.text);
        EXPECT_EQ (c.button.getTooltip(), c.tooltip);
        EXPECT_TRUE (c.button.momentary);
        EXPECT_TRUE (c.button.smallCorners);
        // The value is read just before the click and only has to differ afterwards, so the check
        // depends on neither the starting value nor the direction of the change. JUCE's
        // triggerClick posts the click as a message, so without running the loop nothing would
        // have changed yet.
        const auto before = parameterValue (c.parameterID);
        c.button.triggerClick();
        runMessageLoop (15);
        EXPECT_NE (parameterValue (c.parameterID), before) << c.parameterID;
    }

    // The text shown and the component name are separate: this caption displays "Loop" but is
    // named "Loops: ", so a search by name needs the latter.
    EXPECT_EQ (n.loopCaption.getText(), "Loop");
    EXPECT_EQ (n.loopCaption.getName(), "Loops: ");
    EXPECT_EQ (n.trackCaption.getText(), "Track");
    EXPECT_EQ (n.loopReadout.getText(), "1");

    auto& heading = buttons().modeAndNavigationControlArea.headingLabel;
    EXPECT_EQ (heading.getText(), "MODE & NAV");
    EXPECT_EQ (heading.getName(), "Mode & Nav");
    EXPECT_EQ (heading.findColour (juce::Label::textColourId), juce::Colour (0xffd4af37));
    EXPECT_TRUE (heading.getFont().isBold());
}

TEST (ModeAndNavigationAreaAlone, HeadingModeAndNavigationShareTheInnerRectangle)
{
    ModeAndNavigationControlArea area;
    area.setBounds (0, 0, 500, 250);
    // The inner rectangle is 472 x 226. The heading takes 20 and a gap 6, and the remaining 200
    // are halved between the two areas, the second starting where the first ends, at 138.
    EXPECT_EQ (area.headingLabel.getBounds(), juce::Rectangle<int> (14, 12, 472, 20));
    EXPECT_EQ (area.modeControlArea.getBounds(), juce::Rectangle<int> (14, 38, 472, 100));
    EXPECT_EQ (area.navigationControlArea.getBounds(), juce::Rectangle<int> (14, 138, 472, 100));
}

TEST_F (ModeAreaPanel, LevelSlidersFollowTheirParametersAndTheLevelsPanelLaysThemOut)
{
    auto& levels = buttons().inOutControlArea;
    EXPECT_EQ (levels.headingLabel.getText(), "LEVELS");
    EXPECT_EQ (levels.inputLevelSlider.getName(), "Input Level");
    EXPECT_EQ (levels.outputLevelSlider.getTooltip(), "Adjust the level of the output signal for the active track");
    EXPECT_EQ (levels.inputLevelSlider.getSliderStyle(), juce::Slider::LinearBarVertical);
    // The text is rounded to one decimal and carries its unit.
    EXPECT_EQ (levels.inputLevelSlider.getTextFromValue (-12.34), "-12.3 db");
    EXPECT_EQ (levels.inputLevelSlider.getMinimum(), -60.0);
    EXPECT_EQ (levels.inputLevelSlider.getMaximum(), 12.0);

    // The fixture attaches only the four mode boxes, so the slider's link to its parameter exists
    // without it. The comparison has a tolerance because the value may be rounded on its way
    // through the parameter's range.
    setParameter ("outputLevel", -6.0f);
    runMessageLoop();
    EXPECT_NEAR (levels.outputLevelSlider.getValue(), -6.0, 0.01);

    levels.setBounds (0, 0, 228, 200);
    // Inner 200 x 176: heading 20, gap 4, captions the bottom 20, controls 132 high.
    EXPECT_EQ (levels.inputLabel.getBounds(), juce::Rectangle<int> (14, 168, 100, 20));
    EXPECT_EQ (levels.outputLabel.getBounds(), juce::Rectangle<int> (114, 168, 100, 20));
    // Each half is 100 px wide. On the left the slider takes 50, a gap 3 and the meter the
    // remaining 47; on the right the slider starts 4 px in and fills the other 96.
    EXPECT_EQ (levels.inputLevelSlider.getBounds(), juce::Rectangle<int> (14, 36, 50, 132));
    EXPECT_EQ (levels.inputMeter.getBounds(), juce::Rectangle<int> (67, 36, 47, 132));
    EXPECT_EQ (levels.outputLevelSlider.getBounds(), juce::Rectangle<int> (118, 36, 96, 132));
}
