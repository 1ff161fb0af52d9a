/*
 * Lets the user record a command, name it and play it from a button of its own. The lists
 * commandButtons and commands run in parallel: the button at an index plays the command at that
 * index, so both must grow and shrink together. The add menu starts the recorder, the Stop button
 * opens the name question, and its answer ends the recording and saves the actions. The recorder
 * and the editor are set from outside and may be null.
 */
#include "editor/CustomArea.h"

#include "engine/MidiLearnController.h"
#include "look/KavrelLookAndFeel.h"

namespace
{
const juce::Colour commandsRecordingRed (0xffff0000);
// Item ids start at 1 because JUCE reports 0 when a menu closes without a choice. Both can be 1,
// as each belongs to a menu of its own.
constexpr int recordMenuItem = 1;
constexpr int deleteMenuItem = 1;
} // namespace

CustomArea::CustomArea()
{
    headingLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    showHeading ("COMMANDS");
    addAndMakeVisible (headingLabel);

    addButton.setTooltip ("Add a new grouped command");
    addButton.addListener (this);
    addAndMakeVisible (addButton);

    stopButton.setTooltip ("Stop recording and save the command");
    stopButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x99ff0000));
    stopButton.addListener (this);
    addChildComponent (stopButton);
}

CustomArea::~CustomArea()
{
    // Deletes the buttons while the panel is still whole. Going from the last to the first, no
    // remaining button changes its index.
    for (int i = commandButtons.size(); --i >= 0;)
        commandButtons.remove (i);
}

// Also refreshes the colour, which depends on isRecordingCommand, so callers set that flag before
// they call this.
void CustomArea::showHeading (const juce::String& text)
{
    headingLabel.setText (text, juce::dontSendNotification);
    lookAndFeelChanged();
}

// Gold, or red while recording; on a light background both are darkened until they read.
void CustomArea::lookAndFeelChanged()
{
    const auto background = findColour (juce::ResizableWindow::backgroundColourId);
    const auto recordingColour = background.getPerceivedBrightness() < 0.5f
                                     ? commandsRecordingRed
                                     : KavrelLookAndFeel::readableOn (commandsRecordingRed, background);
    headingLabel.setColour (juce::Label::textColourId,
                            isRecordingCommand ? recordingColour : KavrelLookAndFeel::headingText (getLookAndFeel()));
}

void CustomArea::buttonClicked (juce::Button* button)
{
    if (editor != nullptr && editor->getMidiLearnController().mapModeActive)
        return;

    if (button == &addButton)
        showAddMenu();
    else if (button == &stopButton)
        stopRecordingAndSave();
    else
        playCommandOf (button);
}

void CustomArea::showAddMenu()
{
    if (isRecordingCommand)
        return;

    juce::PopupMenu menu;
    menu.addItem (recordMenuItem, "Record command");

    // The panel may be gone when the menu closes (a host can close the window).
    showMenu (menu, &addButton, [safeThis = juce::Component::SafePointer<CustomArea> (this)] (int result) {
        if (safeThis != nullptr && result == recordMenuItem && safeThis->recorder != nullptr)
            safeThis->beginRecording();
    });
}

// The caller must have checked that the recorder is not null.
void CustomArea::beginRecording()
{
    recorder->startRecording();
    isRecordingCommand = true;
    addButton.setEnabled (false);
    stopButton.setVisible (true);
    showHeading ("REC...");
    // The Stop button takes a row of its own while recording, so the command buttons have to move
    // down.
    resized();
    repaint();
}

void CustomArea::stopRecordingAndSave()
{
    if (recorder == nullptr || ! recorder->isRecording.load())
        return;

    isRecordingCommand = false;
    stopButton.setVisible (false);
    addButton.setEnabled (true);
    showHeading ("COMMANDS");

    // With two commands stored, this proposes "Command 3". Names may repeat, since commands are
    // found by index and not by name.
    const auto proposal = "Command " + juce::String ((int) commands.size() + 1);

    askForName (proposal, [safeThis = juce::Component::SafePointer<CustomArea> (this)] (bool save, juce::String name) {
        if (safeThis == nullptr || safeThis->recorder == nullptr)
            return;

        // Runs for Cancel too: the recording ends either way, and without a save the actions are
        // dropped.
        auto actions = safeThis->recorder->stopRecording();

        if (save)
            safeThis->saveCommand (name.trim().isEmpty() ? juce::String ("Command") : name.trim(), std::move (actions));

        safeThis->resized();
        safeThis->repaint();
    });
}

void CustomArea::saveCommand (const juce::String& name, std::vector<CommandRecorder::Action> actions)
{
    // A recording without any change leaves no button behind.
    if (actions.empty())
        return;

    auto* button = commandButtons.add (new juce::TextButton (name));
    button->setTooltip ("Play command: " + name + " (" + juce::String ((int) actions.size()) + " actions)");
    button->addListener (this);
    // Brings mouse presses on the button to mouseDown of this panel, which offers the delete menu.
    button->addMouseListener (this, false);
    addAndMakeVisible (button);
    commands.push_back ({ name, std::move (actions) });
}

void CustomArea::playCommandOf (juce::Button* button)
{
    const auto index = commandButtons.indexOf (dynamic_cast<juce::TextButton*> (button));

    // A click during a replay is ignored and does not restart it.
    if (index < 0 || recorder == nullptr || recorder->isPlaying.load())
        return;

    if (index >= (int) commands.size() || commands[(size_t) index].actions.empty())
        return;

    recorder->playCommand (commands[(size_t) index]);
}

void CustomArea::mouseDown (const juce::MouseEvent& event)
{
    // A press on the panel itself fails the cast, gives index -1 and opens no menu.
    const auto index = commandButtons.indexOf (dynamic_cast<juce::TextButton*> (event.eventComponent));

    if (! event.mods.isPopupMenu() || index < 0 || index >= (int) commands.size())
        return;

    juce::PopupMenu menu;
    menu.addItem (deleteMenuItem, "Delete \"" + commands[(size_t) index].name + "\"");

    showMenu (menu, nullptr, [safeThis = juce::Component::SafePointer<CustomArea> (this), index] (int result) {
        if (safeThis != nullptr && result == deleteMenuItem)
            safeThis->deleteCommand (index);
    });
}

void CustomArea::deleteCommand (int index)
{
    // The menu answers later, when the list may have become shorter, so the index is checked
    // again.
    if (index < 0 || index >= (int) commands.size())
        return;

    if (recorder != nullptr && recorder->isPlaying.load())
        recorder->stopPlayback();

    // Both lists lose the same index, which keeps the later buttons on their commands. Removing
    // from the owned array also deletes the button.
    commands.erase (commands.begin() + index);
    commandButtons.remove (index);
    resized();
    repaint();
}

void CustomArea::paint (juce::Graphics& g)
{
    if (! isRecordingCommand)
        return;

    const auto frame = getLocalBounds().reduced (4).toFloat();
    // The cast picks the overload that takes 0 to 255, not the one that takes a fraction: 0x14 is
    // 20 of 255, about 8 percent.
    g.setColour (juce::Colours::red.withAlpha ((juce::uint8) 0x14));
    g.fillRoundedRectangle (frame, 8.0f);
    g.setColour (juce::Colours::red.withAlpha ((juce::uint8) 0x4c));
    g.drawRoundedRectangle (frame, 8.0f, 1.0f);
}

void CustomArea::resized()
{
    const auto width = juce::jmax (0, getWidth() - 28);
    auto height = juce::jmax (0, getHeight() - 24);
    int y = 12;

    // Hands out the next strip from the top, cut to what is left, so a low panel gets rows of
    // height 0 and never a negative one.
    const auto takeRow = [&] (int rowHeight) {
        const auto taken = juce::jmin (rowHeight, height);
        const auto top = y;
        y += taken;
        height -= taken;
        return std::pair { top, taken };
    };

    const auto [headingTop, headingHeight] = takeRow (20);
    headingLabel.setBounds (14, headingTop, juce::jmax (0, width - 28), headingHeight);
    addButton.setBounds (14 + width - 28, headingTop + 1, 28, juce::jmax (0, headingHeight - 2));
    takeRow (6);

    if (isRecordingCommand)
    {
        const auto [stopTop, stopHeight] = takeRow (24);
        stopButton.setBounds (16, stopTop, juce::jmax (0, width - 4), stopHeight);
        takeRow (4);
    }

    for (auto* button : commandButtons)
    {
        // Example: a panel 100 high leaves 76, and 50 after the heading and its gap. Two buttons
        // use 24 each, and the 2 left stop the loop. While recording, the Stop row takes 28 more
        // and one button fits.
        if (height < 22)
            break;

        const auto [top, rowHeight] = takeRow (22);
        button->setBounds (16, top + 1, juce::jmax (0, width - 4), rowHeight - 2);
        takeRow (2);
    }
}

void CustomArea::showMenuAsync (const juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> done)
{
    auto options = juce::PopupMenu::Options();
    // Copied because the menu comes in as const and showMenuAsync is not a const method. The call
    // returns at once, and the choice arrives later through done.
    juce::PopupMenu (menu).showMenuAsync (target != nullptr ? options.withTargetComponent (target) : options.withMousePosition(), std::move (done));
}

void CustomArea::askForNameInDialog (const juce::String& proposal, std::function<void (bool, juce::String)> done)
{
    auto* dialog = new juce::AlertWindow ("Save Command", "Enter a name for this command:", juce::MessageBoxIconType::QuestionIcon);
    dialog->addTextEditor ("name", proposal);
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The last argument makes JUCE delete the dialog once it is dismissed. The callback runs
    // before that, so it can still read the text field.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([dialog, done = std::move (done)] (int result) {
        done (result == 1, dialog->getTextEditorContents ("name"));
    }), true);
}
