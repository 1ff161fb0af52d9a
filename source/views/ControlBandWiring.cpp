/*
 * Connects the control band's widgets to the engine in three independent steps. The first gathers
 * addresses of buttons and sliders into tables that pair them with parameter names and with action
 * numbers. The second packs the window's side of map mode into callbacks, so that the MIDI learn
 * controller works through plain functions instead of knowing CustomButton, the menus or the
 * overlays. The third fills and binds the group selector. The tables and callbacks hold pointers
 * and references, so the band and the overlays must outlive their use.
 */
#include "views/ControlBandWiring.h"

#include "engine/PluginProcessor.h"
#include "views/DialogLauncher.h"

MidiLearnController::Controls ControlBandWiring::collectLearnableControls (InfoAndControlArea& band,
                                                                           juce::Slider* globalVolumeSlider)
{
    auto& buttons = band.controlArea.buttonControlArea;
    auto& transport = buttons.transportControlArea;
    auto& navigation = buttons.modeAndNavigationControlArea.navigationControlArea;
    auto& global = buttons.globalControlArea;
    auto& groups = band.controlArea.groupControlArea;
    auto& levels = buttons.inOutControlArea;
    auto& info = band.infoArea;

    MidiLearnController::Controls controls;
    controls.midiLearnButton = &global.midiLearnButton;
    // Pairs a button with the name of the parameter it works. The tempo, pitch, group stepping and
    // layout buttons have no entry here and appear only among the actions below.
    controls.buttonParameters = {
        { &transport.recordButton, "record" }, { &transport.playButton, "play" }, { &transport.stopButton, "stop" },
        { &transport.clearButton, "reset" }, { &transport.muteButton, "mute" }, { &transport.soloButton, "solo" },
        { &transport.monitoringButton, "monitor" }, { &transport.reverseButton, "reverse" },
        { &transport.undoButton, "undo" }, { &transport.redoButton, "redo" }, { &transport.bounceButton, "bounce" },
        { &transport.triggerButton, "trigger" },
        { &global.muteAllButton, "muteAll" }, { &global.stopAllButton, "stopAll" }, { &global.startAllButton, "startAll" },
        { &global.pauseAllButton, "pauseAll" }, { &global.clearAllButton, "resetAll" },
        { &navigation.previousLoopButton, "previousLoop" }, { &navigation.nextLoopButton, "nextLoop" },
        { &navigation.newLoopButton, "newLoop" }, { &navigation.removeLoopButton, "removeLoop" },
        { &navigation.previousTrackButton, "previousTrack" }, { &navigation.nextTrackButton, "nextTrack" },
        { &navigation.newTrackButton, "newTrack" }, { &navigation.newMidiTrackButton, "newMidiTrack" },
        { &navigation.removeMidiTrackButton, "removeMidiTrack" }, { &navigation.removeTrackButton, "removeTrack" },
        { &groups.addToGroupButton, "addToGroup" }, { &groups.removeFromGroupButton, "removeFromGroup" },
        { &info.clickButton, "click" },
    };
    controls.sliderParameters = { { &info.clickLevelSlider, "clickLevel" }, { &levels.inputLevelSlider, "inputLevel" },
                                  { &levels.outputLevelSlider, "outputLevel" } };

    // The entry is added only for an existing slider, so the table never holds a null slider
    // pointer. The same check guards the action table below.
    if (globalVolumeSlider != nullptr)
        controls.sliderParameters.push_back ({ globalVolumeSlider, "globalMix" });

    // Pairs a button with its action number. The numbers have gaps, and both layout buttons share
    // 48, so that number alone does not tell rows from columns. The two MIDI track buttons have a
    // parameter but no action.
    controls.buttonActions = {
        { &transport.recordButton, 0 }, { &transport.playButton, 1 }, { &transport.stopButton, 2 },
        { &transport.muteButton, 3 }, { &transport.soloButton, 4 }, { &transport.monitoringButton, 5 },
        { &transport.reverseButton, 6 }, { &transport.clearButton, 7 },
        { &navigation.nextTrackButton, 8 }, { &navigation.previousTrackButton, 9 }, { &navigation.newTrackButton, 10 },
        { &navigation.removeTrackButton, 11 }, { &navigation.nextLoopButton, 12 }, { &navigation.previousLoopButton, 13 },
        { &navigation.newLoopButton, 14 }, { &navigation.removeLoopButton, 15 },
        { &global.muteAllButton, 16 }, { &global.stopAllButton, 17 }, { &global.startAllButton, 18 },
        { &global.pauseAllButton, 19 }, { &global.clearAllButton, 20 },
        { &groups.addToGroupButton, 21 }, { &groups.removeFromGroupButton, 22 }, { &info.clickButton, 25 },
        { &transport.bounceButton, 26 }, { &transport.triggerButton, 27 }, { &transport.undoButton, 29 },
        { &transport.redoButton, 30 }, { &global.tempoUpButton, 42 }, { &global.tempoDownButton, 43 },
        { &global.pitchUpButton, 44 }, { &global.pitchDownButton, 45 }, { &groups.previousGroupButton, 46 },
        { &groups.nextGroupButton, 47 }, { &global.layoutRowsButton, 48 }, { &global.layoutColumnsButton, 48 },
    };
    controls.sliderActions = { { &levels.inputLevelSlider, 33 }, { &levels.outputLevelSlider, 34 },
                               { &info.clickLevelSlider, 32 } };

    if (globalVolumeSlider != nullptr)
        controls.sliderActions.push_back ({ globalVolumeSlider, 31 });

    return controls;
}

MidiLearnController::WindowHooks ControlBandWiring::windowHooks (SliderLearnOverlays& overlays)
{
    MidiLearnController::WindowHooks hooks;
    // The handler is a static member, so one installed hook serves all CustomButtons, and
    // installing another replaces it. The lambda keeps its own copy of the hook, which therefore
    // outlives this call.
    hooks.installHook = [] (std::function<bool (juce::Button*)> hook)
    {
        CustomButton::midiLearnClickHandler = [hook] (CustomButton* button) { return hook (button); };
    };
    hooks.clearHook = [] { CustomButton::midiLearnClickHandler = nullptr; };
    hooks.setHighlightedButton = [] (juce::Button* button)
    {
        // The cast yields null for a null button as well as for one that is not a CustomButton;
        // either way no button stays highlighted.
        CustomButton::midiLearnHighlightedButton = dynamic_cast<CustomButton*> (button);
    };
    hooks.showMenu = [] (const juce::PopupMenu& menu, std::function<void (int)> callback)
    {
        DialogLauncher::showMenu (menu, juce::PopupMenu::Options(), std::move (callback));
    };
    // Both slider hooks capture the overlays by reference, so the overlays must live until the
    // hooks are no longer called.
    hooks.coverSliders = [&overlays] (const std::vector<juce::Slider*>& sliders, juce::MouseListener* listener)
    {
        overlays.cover (sliders, listener);
    };
    hooks.uncoverSliders = [&overlays] { overlays.uncover(); };
    return hooks;
}

std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>
    ControlBandWiring::connectGroupControls (GroupControlArea& groups, KavrelAudioProcessor& processor)
{
    groups.parameters = &processor.parameters;
    auto binding = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        processor.parameters, "selectGroup", groups.groupSelector);
    groups.updateBusAttachments();

    // Emptied without a notification, so that the binding made above does not take the cleared
    // selector for a choice by the user.
    groups.groupSelector.clear (juce::dontSendNotification);

    // Ids are the index plus one, because a ComboBox uses id 0 for "nothing selected": group 0
    // gets id 1, group 9 gets id 10.
    for (size_t i = 0; i < processor.groups.size(); ++i)
        groups.groupSelector.addItem (processor.groups[i]->name, static_cast<int> (i) + 1);

    // The notification arrives later on the message thread, and the binding, already listening,
    // then writes the first group to the parameter.
    groups.groupSelector.setSelectedId (1, juce::sendNotificationAsync);
    // The binding unregisters itself from the selector when destroyed, so the caller must drop it
    // before the selector goes.
    return binding;
}
