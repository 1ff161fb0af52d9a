/*
 * Runs the editor's MIDI map mode, in which a chosen control waits for a MIDI message and the pair
 * becomes a mapping. Entering it, through toggle or a menu answer, removes the parameter
 * attachments, covers the sliders and installs the click hook. A hooked click, or the menu itself,
 * puts an action into the processor's pending entry and opens the wait. The audio thread then
 * fills in the key and raises the message count, and commitCapturedMapping, called repeatedly by
 * the window, moves the finished entry into the table. Leaving through toggle undoes these steps
 * and builds the attachments again.
 */
#include "engine/MidiLearnController.h"

#include "engine/PluginProcessor.h"

namespace
{
    // Indexed by action code, so the order must match the codes used by the mapping player: entry
    // 10 is "New Track", entry 42 "Tempo Up" and entry 48 "Toggle Layout".
    const char* const midiLearnDisplayNames[MidiLearnController::numActions] = {
        "Record", "Play", "Stop", "Mute", "Solo", "Monitor", "Reverse", "Clear",
        "Next Track", "Previous Track", "New Track", "Remove Track",
        "Next Loop", "Previous Loop", "New Loop", "Remove Loop",
        "Mute All", "Stop All", "Start All", "Pause All", "Reset All",
        "Add to Group", "Remove from Group", "Next Snap Mode", "Next Rec Mode", "Click",
        "Bounce", "Trigger", "Inc Fixed", "Undo", "Redo",
        "Global Mix", "Click Level", "Input Level", "Output Level",
        "Latency", "Snap", "Mode", "Select Group", "Track Select", "Loop Select", "Fixed",
        "Tempo Up", "Tempo Down", "Pitch Up", "Pitch Down", "Previous Group", "Next Group", "Toggle Layout"
    };

    // Menu ids are a base plus the action code: "Undo" is code 29, so 1029 learns it and 2029
    // clears it. The bases must stay further apart than numActions, and no item may use 0, which
    // means the menu was dismissed.
    constexpr int learnItemBase = 1000;
    constexpr int clearItemBase = 2000;
    constexpr int clearAllItem = 3000;
}

MidiLearnController::MidiLearnController (KavrelAudioProcessor& owner, juce::AudioProcessorValueTreeState& state,
                                          Delegate& editorDelegate)
    : processor (owner), parameters (state), delegate (editorDelegate),
      self (std::make_shared<MidiLearnController*> (this))
{
}

// The shared pointer is blanked before anything else, so a menu answer can no longer reach a
// controller that is being taken down.
MidiLearnController::~MidiLearnController()
{
    *self = nullptr;

    // The hook and the slider covers call back into this controller.
    if (mapModeActive)
    {
        if (hooks.clearHook)
            hooks.clearHook();

        if (hooks.setHighlightedButton)
            hooks.setHighlightedButton (nullptr);

        uncoverSliders();
    }

    // An attachment unregisters itself from its control when destroyed, so the controls must still
    // exist at this point.
    detachAttachments();
}

// Only stores what it is given. Attachments, maps and covers come from later calls, and
// attachments already made stay bound to the earlier controls.
void MidiLearnController::setControls (Controls newControls, WindowHooks newHooks)
{
    controls = std::move (newControls);
    hooks = std::move (newHooks);
}

juce::String MidiLearnController::getDisplayName (int actionCode)
{
    if (actionCode < 0 || actionCode >= numActions)
        return {};

    return midiLearnDisplayNames[actionCode];
}

void MidiLearnController::toggle()
{
    if (! mapModeActive)
    {
        // Without attachments, a control touched in map mode does not write its parameter.
        detachAttachments();
        enterSliderLearnMode();
        mapModeActive = true;
        // While this is set, the audio thread performs no mappings, so playing a key to learn it
        // does not also trigger what it is already mapped to.
        processor.midiMapMode = true;
        buildButtonMap();

        if (hooks.setHighlightedButton)
            hooks.setHighlightedButton (nullptr);

        installClickHook();
        setLearnButtonState (true);
        delegate.onMidiLearnRepaintNeeded();
        return;
    }

    mapModeActive = false;
    processor.midiMapMode = false;
    // Ends the wait and drops a key that was captured but not yet committed.
    processor.waitingForMidi = 0;
    processor.pendingMessageCount = 0;

    if (hooks.clearHook)
        hooks.clearHook();

    if (hooks.setHighlightedButton)
        hooks.setHighlightedButton (nullptr);

    selectedSlider = nullptr;
    setLearnButtonState (false);
    uncoverSliders();
    sliderActions.clear();
    // New attachments set their controls to the parameters' present values, so changes made during
    // map mode show up here.
    reattachAttachments();
    delegate.onMidiLearnRepaintNeeded();
}

bool MidiLearnController::handleLearnClick (juce::Button* button)
{
    if (! mapModeActive)
        return false;

    const auto found = buttonActions.find (button);

    // A button without an action is not taken: false is returned and the current choice stays as
    // it was.
    if (found == buttonActions.end())
        return false;

    if (hooks.setHighlightedButton)
        hooks.setHighlightedButton (button);

    selectedSlider = nullptr;
    // The action is in place before the wait opens, because the audio thread fills in only the
    // key. Clearing the count discards a key captured for an earlier choice.
    processor.pendingMapping.action = found->second;
    processor.pendingMessageCount = 0;
    processor.waitingForMidi = 1;
    delegate.onMidiLearnRepaintNeeded();
    return true;
}

// The captured key is read only after the count that hands it over; waiting ends before the
// count is cleared, so no second message is captured into the entry just committed.
void MidiLearnController::commitCapturedMapping()
{
    if (! mapModeActive || processor.pendingMessageCount.load() == 0)
        return;

    // The pending entry and the table entry order their fields differently, so the values are
    // passed on by name. The last one, flags, is 0.
    const auto pending = processor.pendingMapping;
    processor.insertMidiMapping ({ pending.channel, pending.type, pending.number, pending.action, 0 });
    processor.waitingForMidi = 0;
    processor.pendingMessageCount = 0;

    if (hooks.setHighlightedButton)
        hooks.setHighlightedButton (nullptr);

    selectedSlider = nullptr;
    delegate.onMidiLearnRepaintNeeded();
}

// Describes the first table entry with this action, for example " [CC #7]" for type 0 and number
// 7. Further mappings of the same action and the channel are not shown; an unmapped action gives
// an empty string.
juce::String MidiLearnController::mappingSuffixFor (int actionCode) const
{
    for (int i = 0; i < processor.numMidiMappings; ++i)
    {
        const auto& mapping = processor.midiMappings[i];

        if (mapping.action == actionCode)
            return juce::String (" [") + (mapping.type == 0 ? "CC" : "Note") + " #" + juce::String (mapping.number) + "]";
    }

    return {};
}

juce::PopupMenu MidiLearnController::buildMenu() const
{
    juce::PopupMenu learnMenu, clearMenu, menu;

    for (int code = 0; code < numActions; ++code)
    {
        const auto suffix = mappingSuffixFor (code);
        const auto text = getDisplayName (code) + suffix;
        learnMenu.addItem (learnItemBase + code, text);

        // The suffix doubles as the test for a mapping, so an unmapped action gets no clear item.
        if (suffix.isNotEmpty())
            clearMenu.addItem (clearItemBase + code, text);
    }

    menu.addSubMenu ("Learn mapping...", learnMenu);

    if (clearMenu.getNumItems() > 0)
    {
        menu.addSubMenu ("Clear mapping...", clearMenu);
        menu.addItem (clearAllItem, "Clear all mappings");
    }

    return menu;
}

void MidiLearnController::showMenu()
{
    if (! hooks.showMenu)
        return;

    std::weak_ptr<MidiLearnController*> weakSelf = self;
    hooks.showMenu (buildMenu(), [weakSelf] (int result)
    {
        // Locking keeps only the shared pointer cell alive, not the controller, so the pointer
        // inside must be tested as well.
        if (auto owner = weakSelf.lock(); owner != nullptr && *owner != nullptr)
            (*owner)->handleMenuResult (result);
    });
}

// Maps the id back to an action by range: 1029 minus 1000 starts learning code 29. A dismissed
// menu gives 0, which matches no branch.
void MidiLearnController::handleMenuResult (int result)
{
    if (result >= learnItemBase && result < learnItemBase + numActions)
    {
        startLearning (static_cast<std::uint16_t> (result - learnItemBase));
        return;
    }

    if (result >= clearItemBase && result < clearItemBase + numActions)
    {
        processor.removeMidiMappingsWithAction (static_cast<std::uint16_t> (result - clearItemBase));
        return;
    }

    if (result == clearAllItem)
        processor.clearMidiMappings();
}

// Enters map mode with the action already chosen, so an action without a button can be learned
// too. Map mode stays on after the key is committed, until toggle leaves it.
void MidiLearnController::startLearning (std::uint16_t action)
{
    detachAttachments();
    enterSliderLearnMode();
    mapModeActive = true;
    processor.midiMapMode = true;
    setLearnButtonState (true);
    installClickHook();
    buildButtonMap();
    processor.pendingMapping.action = action;
    processor.pendingMessageCount = 0;
    processor.waitingForMidi = 1;
}

void MidiLearnController::installClickHook()
{
    if (! hooks.installHook)
        return;

    // The hook holds a plain pointer to this controller, so it must be cleared before the
    // controller goes.
    hooks.installHook ([this] (juce::Button* button) { return handleLearnClick (button); });
}

void MidiLearnController::setLearnButtonState (bool on)
{
    // No notification is sent, so the button's listeners do not take this change for a click.
    if (controls.midiLearnButton != nullptr)
        controls.midiLearnButton->setToggleState (on, juce::dontSendNotification);
}

void MidiLearnController::buildButtonMap()
{
    buttonActions.clear();

    for (const auto& [button, action] : controls.buttonActions)
        if (button != nullptr)
            buttonActions[button] = action;
}

// The window covers the sliders; their clicks reach the delegate's listener, which picks the
// slider it was pressed on.
void MidiLearnController::enterSliderLearnMode()
{
    // Built afresh from the window's list, without null entries; for a slider listed twice the
    // last action wins.
    sliderActions.clear();

    for (const auto& [slider, action] : controls.sliderActions)
        if (slider != nullptr)
            sliderActions[slider] = action;

    std::vector<juce::Slider*> sliders;

    // Taken from the map rather than the window's list, so a slider listed twice is covered once.
    for (const auto& [slider, action] : sliderActions)
        sliders.push_back (slider);

    if (hooks.coverSliders)
        hooks.coverSliders (sliders, delegate.getMouseListenerForOverlays());
}

void MidiLearnController::uncoverSliders()
{
    if (hooks.uncoverSliders)
        hooks.uncoverSliders();
}

void MidiLearnController::reattachAttachments()
{
    // Clearing first keeps a repeated call from binding a control twice.
    detachAttachments();

    // An attachment needs an existing parameter, so controls whose id the state does not know are
    // left unattached.
    for (const auto& [button, parameterID] : controls.buttonParameters)
        if (button != nullptr && parameters.getParameter (parameterID) != nullptr)
            buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
                parameters, parameterID, *button));

    for (const auto& [slider, parameterID] : controls.sliderParameters)
        if (slider != nullptr && parameters.getParameter (parameterID) != nullptr)
            sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                parameters, parameterID, *slider));
}

void MidiLearnController::detachAttachments()
{
    buttonAttachments.clear();
    sliderAttachments.clear();
}
