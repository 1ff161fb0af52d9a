#pragma once

#include "editor/CommandRecorder.h"
#include "views/ControlBandEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The "COMMANDS" panel: records, names, plays and deletes grouped commands. Its menus and its
// naming dialog go through replaceable functions, so they can be answered without a person.
class CustomArea : public juce::Component, public juce::Button::Listener
{
public:
    // Shows a menu attached to a component (or at the mouse when the component is null) and
    // reports the chosen item id, 0 for none.
    using MenuShower = std::function<void (const juce::PopupMenu&, juce::Component* target, std::function<void (int)>)>;
    // Asks for a command name with the proposal filled in; reports whether "Save" was chosen
    // and the text of the field.
    using NameAsker = std::function<void (const juce::String& proposal, std::function<void (bool, juce::String)>)>;

    CustomArea();
    ~CustomArea() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void lookAndFeelChanged() override;

    void showAddMenu();
    void stopRecordingAndSave();

    CommandRecorder* recorder = nullptr;
    // Set by the editor; while its MIDI map mode is on, clicks here do nothing.
    ControlBandEditor* editor = nullptr;
    MenuShower showMenu = showMenuAsync;
    NameAsker askForName = askForNameInDialog;

    juce::Label headingLabel;
    juce::TextButton addButton { "+" };
    juce::TextButton stopButton { "Stop" };
    bool isRecordingCommand = false;
    std::vector<CommandRecorder::Command> commands;
    juce::OwnedArray<juce::TextButton> commandButtons;

private:
    static void showMenuAsync (const juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> done);
    static void askForNameInDialog (const juce::String& proposal, std::function<void (bool, juce::String)> done);

    void beginRecording();
    void saveCommand (const juce::String& name, std::vector<CommandRecorder::Action> actions);
    void playCommandOf (juce::Button* button);
    void deleteCommand (int index);
    void showHeading (const juce::String& text);
};
