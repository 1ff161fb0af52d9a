/*
 * Opens the real editor window on a test processor and checks what it shows and how it is wired to
 * the engine. Most tests follow one path: prepare the processor, open the window, change something
 * on one side, let messages or a tick run, and read the other side. State set before openEditor
 * tests what the window picks up while it is built; state set afterwards tests the live link.
 * Requests that wait for the window's tick are taken by calling timerCallback by hand where the
 * moment matters.
 */
#include "editor/EditorTestSupport.h"

#include "views/OpenGLAudioMeter.h"

using EditorTestSupport::EditorBench;
using EditorTestSupport::runMessageLoop;

namespace
{
    // Draws the whole window into an image at scale 1 and reads one pixel near the top left
    // corner, where the tests expect plain background.
    juce::Colour windowPixel (KavrelAudioProcessorEditor& editor)
    {
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (4, 4);
    }
}

class PluginEditorTest : public EditorBench
{
};

TEST_F (PluginEditorTest, OpensAResizable1300By800WindowRegisteredWithTheEngineOnlyOnceBuilt)
{
    EXPECT_FALSE (processor.editorOpen.load());
    auto& window = openEditor();

    EXPECT_TRUE (processor.editorOpen.load());
    EXPECT_EQ (processor.context->observer.load(), static_cast<Observer*> (&window));
    EXPECT_EQ (window.getWidth(), 1300);
    EXPECT_EQ (window.getHeight(), 800);
    EXPECT_TRUE (window.isResizable());
    EXPECT_TRUE (window.ticks.isRunning());
    EXPECT_EQ (window.ticks.getPeriodMs(), 20);
    EXPECT_FALSE (window.pluginChainEditor->isVisible());
    EXPECT_EQ (window.playheadPosition.load(), 0.0f);
    EXPECT_EQ (window.hostBeatPosition.load(), 0.0f);
}

TEST_F (PluginEditorTest, OpensInTheStoredTheme)
{
    for (const auto& [theme, background] : { std::pair { 0, juce::Colour (0xFF08080C) },
                                             std::pair { 1, juce::Colour (0xFFFAF8F4) } })
    {
        // The theme is stored before the window is built, and the window is closed at the end of
        // each pass, so the second theme also has to come from the stored value and not from a
        // change to an open window.
        processor.context->themeId = theme;
        auto& window = openEditor();
        EXPECT_EQ (windowPixel (window), background) << "theme " << theme;
        closeEditor();
    }
}

TEST_F (PluginEditorTest, TheRenderListStartsWithTheLargeViewTheBeatFlashAndTheTwoMeters)
{
    processor.addTrack (false);
    auto& window = openEditor();

    auto& levels = buttons().inOutControlArea;
    const std::vector<juce::Component*> expected { window.mainThumbnail.get(), window.clickWitness.get(),
                                                   levels.inputMeter.audioMeter.get(),
                                                   window.headerArea.outputMeter.audioMeter.get() };
    // The comparison runs from the front, so the order of the first four entries counts, not just
    // their presence. At least six entries are required: these four and two more, as many as the
    // processor has tracks here.
    const auto entries = window.renderLoop.componentsInOrder();
    ASSERT_GE (entries.size(), expected.size() + 2);

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (entries[i], expected[i]) << "entry " << i;

    EXPECT_EQ (window.mainThumbnail->getName(), "main");
    EXPECT_EQ (window.clickWitness->getName(), "clickWitness");
    EXPECT_EQ (window.clickWitness->shaderName, "circle");
}

TEST_F (PluginEditorTest, OneStripPerTrackWithTheActiveOneMarked)
{
    processor.addTrack (false);
    processor.addTrack (false);
    processor.processNewMidiTrack();
    processor.changeTrack (1);
    // Together these three calls leave the second loop of track index 1 active. Indexes count from
    // 0 and the readouts from 1, so index 1 for both track and loop is shown as "2" and "2".
    processor.tracks[1]->AddLoop();
    processor.tracks[1]->ChangeLoopBefore (1);
    processor.tracks[1]->ChangeLoopAfter();
    auto& window = openEditor();

    ASSERT_EQ (window.strips.trackComponents.size(), 3);
    // A window opened again in a host shows the MIDI tracks made before.
    EXPECT_EQ (window.strips.midiTrackComponents.size(), 1);
    EXPECT_EQ (window.strips.activeTrackIndex, 1);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (window.strips.trackComponents[i]->active, i == 1) << "strip " << i;

    // The readouts name the active track and its loop from the start, not track 1, loop 1.
    auto& navigation = buttons().modeAndNavigationControlArea.navigationControlArea;
    EXPECT_EQ (navigation.trackReadout.getText(), "2");
    EXPECT_EQ (navigation.loopReadout.getText(), "2");
    EXPECT_EQ (window.getActiveLoopIdx(), 1);
}

TEST_F (PluginEditorTest, WithoutAnActiveTrackTheWindowOpensWithNoStripMarked)
{
    processor.addTrack (false);
    {
        // The pointer is cleared under the lock of the track list, and the block ends before the
        // window opens so that the lock is not held while it is built.
        const juce::ScopedLock lock (processor.tracks.getLock());
        processor.activeTrack = nullptr;
    }

    auto& window = openEditor();
    // Gives the window's ticks a chance to run with a null activeTrack too, not only its
    // constructor.
    runMessageLoop (60);

    ASSERT_EQ (window.strips.trackComponents.size(), 2);

    for (auto* strip : window.strips.trackComponents)
        EXPECT_FALSE (strip->active) << strip->getName();

    // An active track is set again, so that whatever runs after the test body does not meet the
    // null pointer.
    processor.changeTrack (0);
}

TEST_F (PluginEditorTest, ControlsAreMovedToThePanelsThatShowThem)
{
    auto& window = openEditor();
    auto& global = buttons().globalControlArea;

    // These buttons are members of the global control area but children of the header. Owner and
    // parent differ, so their bounds are relative to the header.
    for (auto* button : { &global.pauseAllButton, &global.startAllButton, &global.stopAllButton,
                          &global.muteAllButton, &global.clearAllButton })
    {
        EXPECT_EQ (button->getParentComponent(), &window.headerArea) << button->getButtonText();
        EXPECT_TRUE (button->isVisible());
    }

    EXPECT_EQ (window.clickWitness->getParentComponent(), &buttons());
    EXPECT_EQ (band().infoArea.clickButton.getParentComponent(), &buttons());
    auto& groups = band().controlArea.groupControlArea;

    // The casts give the list one element type; buttons and sliders mixed without them would leave
    // the compiler no common type to deduce.
    for (juce::Component* control : { (juce::Component*) &groups.previousGroupButton, (juce::Component*) &groups.nextGroupButton,
                                      (juce::Component*) &groups.addToGroupButton, (juce::Component*) &groups.removeFromGroupButton,
                                      (juce::Component*) &groups.gainSlider, (juce::Component*) &groups.panSlider,
                                      (juce::Component*) &groups.muteButton, (juce::Component*) &groups.soloButton })
        EXPECT_EQ (control->getParentComponent(), &buttons()) << control->getName();

    EXPECT_EQ (window.customArea.getParentComponent(), &buttons());
    EXPECT_EQ (window.customArea.recorder, window.commandRecorder.get());
    EXPECT_EQ (buttons().modeAndNavigationControlArea.modeControlArea.quantizationBox.getTooltip(),
               "Post-recording quantization. Right-click for strength.");
}

TEST_F (PluginEditorTest, TheGroupSelectorStartsOnTheFirstGroupWhateverWasSelectedBefore)
{
    // The value 4 must not survive the opening: the window shows "A" and also writes the choice
    // back, so the parameter ends at 0.
    setParameter ("selectGroup", 4.0f);
    openEditor();
    runMessageLoop (60);

    auto& selector = band().controlArea.groupControlArea.groupSelector;
    EXPECT_EQ (selector.getNumItems(), 10);
    EXPECT_EQ (selector.getText(), "A");
    EXPECT_EQ (parameterValue ("selectGroup"), 0.0f);
}

// Parameter to control and control to parameter, for the window's own combo bindings and for
// the buttons and sliders the MIDI-learn controller binds.
TEST_F (PluginEditorTest, AttachedControlsFollowTheirParametersBothWays)
{
    auto& window = openEditor();
    auto& modes = buttons().modeAndNavigationControlArea.modeControlArea;

    for (const auto& [parameterID, box] : { std::pair { "mode", &modes.recordModeBox }, std::pair { "snap", &modes.snapModeBox },
                                            std::pair { "fixed", &modes.fixedLengthBox },
                                            std::pair { "quantMode", &modes.quantizationBox } })
    {
        auto* parameter = processor.parameters.getParameter (parameterID);
        // The parameter's lowest value is whatever convertFrom0to1 gives for 0, and two steps
        // above it is the third choice. For a range starting at 0 that is 2, for one starting at 1
        // it is 3; the box shows item index 2 either way.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (parameter->convertFrom0to1 (0.0f) + 2.0f));
        // A parameter change reaches the box through the message loop, so the loop runs before the
        // box is read. The way back is synchronous and is checked without waiting.
        runMessageLoop (20);
        EXPECT_EQ (box->getSelectedItemIndex(), 2) << parameterID;
        box->setSelectedItemIndex (1, juce::sendNotificationSync);
        EXPECT_EQ (parameter->convertFrom0to1 (parameter->getValue()), parameter->convertFrom0to1 (0.0f) + 1.0f)
            << parameterID;
    }

    auto& transport = buttons().transportControlArea;
    setParameter ("mute", 1.0f);
    runMessageLoop (20);
    EXPECT_TRUE (transport.muteButton.getToggleState());
    transport.soloButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (parameterValue ("solo"), 1.0f);

    // The value is given in the parameter's own units, so -12 has to arrive at the slider as -12,
    // not as a position between 0 and 1. The tolerance allows for the float conversions on the
    // way.
    setParameter ("globalMix", -12.0f);
    runMessageLoop (20);
    EXPECT_NEAR (window.headerArea.volumeSlider.getValue(), -12.0, 0.01);
    band().infoArea.clickLevelSlider.setValue (band().infoArea.clickLevelSlider.getMinimum(), juce::sendNotificationSync);
    EXPECT_NEAR (parameterValue ("clickLevel"), (float) band().infoArea.clickLevelSlider.getMinimum(), 0.01);
}

TEST_F (PluginEditorTest, AQuantiseStrengthChoiceSetsTheMidiQuantisationStrength)
{
    auto& window = openEditor();
    auto& modes = buttons().modeAndNavigationControlArea.modeControlArea;
    ASSERT_TRUE (modes.onQuantizeStrengthChanged != nullptr);

    // The callback is called directly in place of the menu choice, so this covers the link from
    // callback to parameter and not the menu itself.
    modes.onQuantizeStrengthChanged (0.5f);
    EXPECT_NEAR (parameterValue ("midiQuantStrength"), 0.5f, 0.01f);
    juce::ignoreUnused (window);
}

TEST_F (PluginEditorTest, TheTrackViewportScrollsVerticallyWithItsBarOnTheLeft)
{
    auto& window = openEditor();

    EXPECT_FALSE (window.trackViewport.isHorizontalScrollBarShown());
    EXPECT_EQ (window.trackViewport.getScrollBarThickness(), 20);
    EXPECT_EQ (window.trackViewport.getViewedComponent(), &window.strips.stripContainer);
    // The bar counts as being on the left when it starts in the left half of the viewport, which
    // needs no fixed width.
    EXPECT_LT (window.trackViewport.getVerticalScrollBar().getX(), window.trackViewport.getWidth() / 2);
}

TEST_F (PluginEditorTest, TheEffectsPanelShowsTheChainOfTheChosenTarget)
{
    auto& window = openEditor();
    auto& panel = *window.pluginChainEditor;

    window.showEffectChain (EffectChainTarget::master);
    EXPECT_EQ (panel.target, EffectChainTarget::master);
    EXPECT_EQ (panel.titleLabel.getText(), "Master Effects");

    processor.addTrack (false);
    processor.addTrack (false);
    // Track indexes count from 0 and titles from 1, so index 2 is titled "Track 3".
    processor.changeTrack (2);
    window.showEffectChain (EffectChainTarget::audioTrack);
    EXPECT_EQ (panel.target, EffectChainTarget::audioTrack);
    EXPECT_EQ (panel.titleLabel.getText(), "Track 3 Effects");

    processor.processNewMidiTrack();
    processor.selectMidiTrack (0);
    // The request still says audioTrack, but with a MIDI track selected the panel ends up on
    // midiTrack: the selection decides between the two.
    window.showEffectChain (EffectChainTarget::audioTrack);
    EXPECT_EQ (panel.target, EffectChainTarget::midiTrack);
    EXPECT_EQ (panel.titleLabel.getText(), "MIDI Track 1 Effects");

    {
        // Clears the selection under the list's lock and releases it before the panel looks for a
        // group. A target without an object must give a title, not a crash.
        const juce::ScopedLock lock (processor.tracks.getLock());
        processor.selectedGroup = nullptr;
    }

    window.showEffectChain (EffectChainTarget::group);
    EXPECT_EQ (panel.titleLabel.getText(), "No Target Selected");
}

TEST_F (PluginEditorTest, ACommandKeyPressedInTheWindowRunsItsCommand)
{
    auto& window = openEditor();
    auto* mappings = window.headerArea.commandManager->getKeyMappings();

    // Only the answer is checked: the mapping set returns true when a command took the key. What
    // the command did is not looked at.
    EXPECT_TRUE (mappings->keyPressed (juce::KeyPress ('r'), &window));
}

// The loader's own notifications for the tracks it makes arrive before the opened project is
// marked unchanged; the ticks after them must not mark it changed again. A track made after the
// project was opened still does.
TEST_F (PluginEditorTest, AProjectJustOpenedIsNotTakenForChanged)
{
    auto& window = openEditor();
    // With the timer stopped, ticks happen only where timerCallback is called below, so it is
    // certain which of them come before the project is opened and which after.
    window.ticks.stop();
    auto& manager = window.projectManager;
    const auto archive = home.getFolder().getChildFile ("Three.kvl");
    // The chooser answers at once with the same archive for saving and for opening, so no dialog
    // waits and the project read back is the one just written. The lambda holds its own copy of
    // the file.
    manager.launchChooser = [archive] (const ProjectManager::ChooserRequest&, ProjectManager::ChooserCallback answer)
    {
        answer (archive);
    };
    manager.reportProblem = [] (const juce::String& title, const juce::String& message) { ADD_FAILURE() << title << message; };

    // Two tracks on top of the one the processor starts with make three, the number of strips
    // expected after the project is read back.
    for (int i = 0; i < 2; ++i)
    {
        processor.addTrack (false);
        window.askToCreateTrack();
        window.timerCallback();
    }

    processor.processNewMidiTrack();
    window.timerCallback();
    manager.saveProject();
    ASSERT_TRUE (archive.existsAsFile());

    manager.askUserToOpenFile();
    runMessageLoop (100);
    // One more tick after loading takes whatever the loader left pending; this is the tick that
    // must not mark the project changed.
    window.timerCallback();

    EXPECT_EQ (window.strips.trackComponents.size(), 3);
    EXPECT_EQ (window.strips.midiTrackComponents.size(), 1);
    EXPECT_FALSE (manager.hasWorkToLose());

    // A press is 1 followed by 0. It makes a fourth track and must count as work to lose, which
    // shows that the check above did not pass merely because changes go unnoticed.
    setParameter ("newTrack", 1.0f);
    setParameter ("newTrack", 0.0f);
    window.timerCallback();
    EXPECT_EQ (window.strips.trackComponents.size(), 4);
    EXPECT_TRUE (manager.hasWorkToLose());
}

// The window's own mapped action: a pedal on "Toggle Layout" switches rows and columns as the
// command does, once per press, also when two presses arrive before the window's next tick.
TEST_F (PluginEditorTest, AMappedToggleLayoutSwitchesTheStripLayoutOncePerPress)
{
    auto& window = openEditor();
    // Bound to note 64 on channel 1, the note the presses below send.
    processor.insertMidiMapping ({ 1, MidiMappingPlayer::noteType, 64, toggleLayoutAction, 0 });
    ASSERT_TRUE (window.isHorizontalLayout());
    juce::AudioBuffer<float> buffer (2, blockSize);

    // From horizontal, one press gives columns, two presses go there and back and so stay at
    // false, and one more returns to true. If two presses were folded into one, the second pass
    // would end at true.
    for (const auto& [presses, horizontalAfter] : { std::pair { 1, false }, std::pair { 2, false }, std::pair { 1, true } })
    {
        juce::MidiBuffer midi;

        for (int press = 0; press < presses; ++press)
        {
            // Both presses of a pass go into one block: the first from sample 10 to 60, the second
            // from 110 to 160. No tick can come between them.
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 10 + 100 * press);
            midi.addEvent (juce::MidiMessage::noteOff (1, 64), 60 + 100 * press);
        }

        buffer.clear();
        processor.processBlock (buffer, midi);
        // The window's tick takes the presses; on a busy machine its timer may not come soon.
        window.timerCallback();
        runMessageLoop (60);
        EXPECT_EQ (window.isHorizontalLayout(), horizontalAfter) << presses << " presses";
    }
}
