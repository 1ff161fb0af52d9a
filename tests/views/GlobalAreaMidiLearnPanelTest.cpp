/*
 * Drives MIDI learning from the control band: the mappings menu, map mode and the teardown of its
 * controller. A right click on the MIDI Learn button opens the menu, which DialogCapture records
 * and answers by item id, while a plain click toggles map mode. In map mode, clicks on controls
 * set the processor's pending mapping instead of acting, and the sliders get covers. The tests
 * follow that state through the processor, the editor and the hook that CustomButton keeps for all
 * buttons, and check that leaving or destroying the controller clears it.
 */
#include "views/PanelTestSupport.h"

using PanelTestSupport::ControlBandBench;
using PanelTestSupport::DialogCapture;
using PanelTestSupport::runMessageLoop;
using PanelTestSupport::textsAt;

namespace GlobalAreaMidiLearnPanelTest
{
    // The position in this list is the action code stored in a mapping: 0 is Record, 42 Tempo Up
    // and 48 Toggle Layout. Moving an entry would change what the codes used below stand for.
    const char* const expectedActionNames[] = {
        "Record", "Play", "Stop", "Mute", "Solo", "Monitor", "Reverse", "Clear", "Next Track", "Previous Track",
        "New Track", "Remove Track", "Next Loop", "Previous Loop", "New Loop", "Remove Loop", "Mute All", "Stop All",
        "Start All", "Pause All", "Reset All", "Add to Group", "Remove from Group", "Next Snap Mode", "Next Rec Mode",
        "Click", "Bounce", "Trigger", "Inc Fixed", "Undo", "Redo", "Global Mix", "Click Level", "Input Level",
        "Output Level", "Latency", "Snap", "Mode", "Select Group", "Track Select", "Loop Select", "Fixed", "Tempo Up",
        "Tempo Down", "Pitch Up", "Pitch Down", "Previous Group", "Next Group", "Toggle Layout"
    };

    // The menu labels type 0 as CC and type 1 as Note, so (1, 61, 42) reads "Tempo Up [Note #61]".
    MidiMapping learnedMapping (std::uint8_t type, std::uint8_t number, std::uint16_t action)
    {
        MidiMapping mapping;
        mapping.channel = 1;
        mapping.type = type;
        mapping.number = number;
        mapping.action = action;
        return mapping;
    }

    class MidiLearnPanel : public ControlBandBench
    {
    protected:
        std::vector<juce::Slider*> learnableSliders()
        {
            auto& levels = buttons().inOutControlArea;
            return { &levels.inputLevelSlider, &levels.outputLevelSlider, &band.infoArea.clickLevelSlider };
        }

        void openMappingsMenu()
        {
            clickWithListener (global().midiLearnButton, global(), juce::ModifierKeys::rightButtonModifier);
        }

        DialogCapture dialogs;
    };
}

using namespace GlobalAreaMidiLearnPanelTest;

TEST_F (MidiLearnPanel, WithNoMappingsTheMenuOffersOnlyLearningAllFortyNineActionsByName)
{
    openMappingsMenu();
    ASSERT_EQ (dialogs.menusShown, 1);
    EXPECT_FALSE (editor.midiLearn.mapModeActive) << "a popup click is no toggle";
    EXPECT_FALSE (global().midiLearnButton.getToggleState());
    const auto entries = dialogs.entries();

    // An empty path selects the top level of the menu. Neither clear entry is offered while there
    // is nothing to clear.
    EXPECT_EQ (textsAt (entries, {}), juce::StringArray ("Learn mapping..."));
    const auto learnTexts = textsAt (entries, "Learn mapping...");
    ASSERT_EQ (learnTexts.size(), 49);

    for (int code = 0; code < 49; ++code)
        EXPECT_EQ (learnTexts[code], expectedActionNames[code]) << code;

    for (const auto& entry : entries)
        if (entry.path == "Learn mapping...")
        {
            EXPECT_TRUE (entry.enabled);
            EXPECT_FALSE (entry.ticked);
            // Learn items use 1000 plus the action code, so 49 actions take up 1000 to 1048.
            EXPECT_GE (entry.id, 1000);
            EXPECT_LT (entry.id, 1049);
        }
}

TEST_F (MidiLearnPanel, MappedActionsShowTheirFirstMappingAndCanBeClearedOneActionOrAll)
{
    // Record gets two mappings, CC 7 first; the menu shows only that one, and clearing the action
    // has to remove both.
    processor.insertMidiMapping (learnedMapping (0, 7, 0));
    processor.insertMidiMapping (learnedMapping (1, 60, 0));
    processor.insertMidiMapping (learnedMapping (1, 61, 42));

    openMappingsMenu();
    auto entries = dialogs.entries();
    EXPECT_EQ (textsAt (entries, {}), juce::StringArray ("Learn mapping...", "Clear mapping...", "Clear all mappings"));
    EXPECT_EQ (textsAt (entries, "Learn mapping...")[0], "Record [CC #7]");
    EXPECT_EQ (textsAt (entries, "Learn mapping...")[42], "Tempo Up [Note #61]");
    EXPECT_EQ (textsAt (entries, "Clear mapping..."), juce::StringArray ("Record [CC #7]", "Tempo Up [Note #61]"));

    // Items that clear one action start at 2000, so 2000 means action 0. The Tempo Up mapping that
    // remains moves up to index 0.
    dialogs.choose (2000);
    EXPECT_EQ (processor.numMidiMappings, 1) << "both mappings of Record go";
    EXPECT_EQ (processor.midiMappings[0].action, 42);

    openMappingsMenu();
    // 3000 clears every mapping at once.
    dialogs.choose (3000);
    EXPECT_EQ (processor.numMidiMappings, 0);

    openMappingsMenu();
    EXPECT_EQ (textsAt (dialogs.entries(), {}), juce::StringArray ("Learn mapping..."));
    // 0 is what a popup menu returns when it is dismissed, so nothing may start.
    dialogs.choose (0);
    EXPECT_FALSE (editor.midiLearn.mapModeActive);
}

TEST_F (MidiLearnPanel, LearningFromTheMenuTurnsMapModeOnAndWaitsForTheChosenAction)
{
    openMappingsMenu();
    // 1042 is the learn item of action 42, Tempo Up.
    dialogs.choose (1042);

    EXPECT_TRUE (editor.midiLearn.mapModeActive);
    EXPECT_TRUE (global().midiLearnButton.getToggleState());
    EXPECT_EQ (processor.waitingForMidi, 1);
    EXPECT_EQ (processor.pendingMapping.action, 42);
    // The action was picked by name, so there is no clicked button to highlight, though clicks are
    // already hooked.
    EXPECT_EQ (CustomButton::midiLearnHighlightedButton, nullptr);
    EXPECT_TRUE (CustomButton::isMidiLearnHookSet());
}

TEST_F (MidiLearnPanel, AMenuAnswerAfterTheControllerIsGoneIsDropped)
{
    // A controller of the test's own, so that it can be destroyed while its menu is still waiting
    // for an answer.
    auto controller = std::make_unique<MidiLearnController> (processor, processor.parameters, editor);
    controller->setControls ({}, ControlBandWiring::windowHooks (editor.sliderLearnOverlays));
    processor.insertMidiMapping (learnedMapping (0, 7, 3));
    controller->showMenu();
    controller.reset();
    // Had the answer been carried out, 3000 would have cleared the mapping and left a count of 0.
    dialogs.choose (3000);
    EXPECT_EQ (processor.numMidiMappings, 1);
}

TEST_F (MidiLearnPanel, MapModeDetachesControlsRoutesClicksToLearningAndLeavingRestoresEverything)
{
    // Enter map mode with a plain click.
    global().midiLearnButton.triggerClick();
    // triggerClick() only posts the click, so the message loop has to run before its effect can be
    // seen.
    runMessageLoop();
    ASSERT_TRUE (editor.midiLearn.mapModeActive);
    EXPECT_TRUE (global().midiLearnButton.getToggleState());

    for (auto* slider : learnableSliders())
    {
        EXPECT_NEAR (slider->getAlpha(), 0.5f, 0.01f);
        EXPECT_EQ (slider->getNumChildComponents() > 0, true);
    }

    EXPECT_EQ (editor.sliderLearnOverlays.overlays.size(), 3);

    // A click on Record is taken for learning: nothing is recorded.
    const auto record = parameterValue ("record");
    // The parameter is read before the click and compared after it: the click must set action 0 as
    // pending without starting a recording.
    ControlBandBench::click (transport().recordButton);
    EXPECT_EQ (CustomButton::midiLearnHighlightedButton, &transport().recordButton);
    EXPECT_EQ (processor.waitingForMidi, 1);
    EXPECT_EQ (processor.pendingMapping.action, 0);
    EXPECT_EQ (parameterValue ("record"), record);

    // The layout pair shares one action; the MIDI Learn button is not learnable.
    ControlBandBench::click (global().layoutColumnsButton);
    EXPECT_EQ (processor.pendingMapping.action, 48);
    // A false result means that the click was not taken for learning.
    EXPECT_FALSE (editor.midiLearn.handleLearnClick (&global().midiLearnButton));
    EXPECT_FALSE (editor.midiLearn.handleLearnClick (&navigation().newMidiTrackButton));

    // A change of "play" made elsewhere no longer moves the detached Play button.
    const auto playShown = transport().playButton.getToggleState();
    // The parameter is flipped away from what the button shows. The loop runs before the check, so
    // that an attachment still in place would have had its chance to move the button.
    setParameter ("play", playShown ? 0.0f : 1.0f);
    runMessageLoop();
    EXPECT_EQ (transport().playButton.getToggleState(), playShown);

    // Leave map mode with a plain click.
    global().midiLearnButton.triggerClick();
    runMessageLoop();
    EXPECT_FALSE (editor.midiLearn.mapModeActive);
    EXPECT_FALSE (global().midiLearnButton.getToggleState());
    EXPECT_FALSE (CustomButton::isMidiLearnHookSet());
    EXPECT_EQ (CustomButton::midiLearnHighlightedButton, nullptr);
    // Leaving also drops the wait that the earlier clicks started, although no MIDI message ever
    // arrived.
    EXPECT_EQ (processor.waitingForMidi, 0);
    EXPECT_EQ (editor.sliderLearnOverlays.overlays.size(), 0);

    for (auto* slider : learnableSliders())
    {
        EXPECT_FLOAT_EQ (slider->getAlpha(), 1.0f);
        EXPECT_EQ (slider->getNumChildComponents(), 0) << slider->getName();
    }

    // The attachments are back: the buttons show their parameters again.
    EXPECT_EQ (transport().playButton.getToggleState(), parameterValue ("play") != 0.0f);
    setParameter ("play", parameterValue ("play") != 0.0f ? 0.0f : 1.0f);
    runMessageLoop();
    EXPECT_EQ (transport().playButton.getToggleState(), parameterValue ("play") != 0.0f);
    EXPECT_GE (editor.repaintRequests, 2);
}

TEST_F (MidiLearnPanel, AControllerGoneInMapModeLeavesNoHookOrSliderCoverBehind)
{
    auto controller = std::make_unique<MidiLearnController> (processor, processor.parameters, editor);
    controller->setControls (ControlBandWiring::collectLearnableControls (band, nullptr),
                             ControlBandWiring::windowHooks (editor.sliderLearnOverlays));
    // The controller is destroyed with map mode on. Its hook is shared by all CustomButtons, so
    // one left behind would send later clicks to an object that no longer exists.
    controller->toggle();
    ASSERT_TRUE (CustomButton::isMidiLearnHookSet());
    ASSERT_EQ (editor.sliderLearnOverlays.overlays.size(), 3);
    controller.reset();
    EXPECT_FALSE (CustomButton::isMidiLearnHookSet());
    EXPECT_EQ (CustomButton::midiLearnHighlightedButton, nullptr);
    EXPECT_EQ (editor.sliderLearnOverlays.overlays.size(), 0);

    // The covers were children of sliders that outlive the controller, so the sliders are checked
    // as well as the overlay list.
    for (auto* slider : learnableSliders())
        EXPECT_EQ (slider->getNumChildComponents(), 0) << slider->getName();
}
