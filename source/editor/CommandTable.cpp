/*
 * Holds the one table from which the window's commands get their texts and default keys.
 * appendAllIds and fillInfo read it to give the two answers JUCE asks of a command target: which
 * commands exist, and what each one is. A command missing from the table would be neither listed
 * nor described, so a new id needs a row here as well.
 */
#include "editor/CommandTable.h"

namespace
{
// JUCE maps this to the Cmd key on macOS and to Ctrl on Windows and Linux.
constexpr int commandKey = juce::ModifierKeys::commandModifier;
constexpr int shiftKey = juce::ModifierKeys::shiftModifier;
constexpr int noModifiers = 0;
// Marks a row without a shortcut; fillInfo then adds no key press.
constexpr int noKey = 0;
} // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference and pointers to its entries.
const std::vector<CommandTable::Entry>& CommandTable::entries()
{
    using namespace CommandIds;
    using Key = juce::KeyPress;

    // Each row fills the fields of Entry by position, and the three texts have the same type, so
    // swapping two of them would still compile. Rows may share a key as long as the modifiers
    // differ: 's' alone is Solo, with the command key it is Save, and with shift added it is Save
    // As.
    static const std::vector<Entry> table {
        { newProject, "New Project", "Create a new project", "General", 'n', commandKey },
        { openProject, "Open...", "Open an existing project", "General", 'o', commandKey },
        { saveProject, "Save", "Save the current project", "General", 's', commandKey },
        { saveProjectAs, "Save As...", "Save under a different name", "General", 's', commandKey | shiftKey },
        { showSettings, "Settings", "Show project settings", "Settings", ',', commandKey },
        { toggleEffectsPanel, "Effects Panel", "Toggle the effects panel", "View", 'e', commandKey },
        { toggleLayout, "Toggle Layout", "Switch between horizontal and vertical track layout", "View", 'l', commandKey },
        { record, "Record", "Toggle recording on the active track", "Transport", 'r', noModifiers },
        { playStop, "Play / Stop", "Toggle playback on the active track", "Transport", Key::spaceKey, noModifiers },
        { stop, "Stop", "Stop the active track", "Transport", noKey, noModifiers },
        { clearTrack, "Clear Track", "Clear all recorded content on the active track", "Transport", Key::deleteKey, noModifiers },
        { reverse, "Reverse", "Toggle reverse playback", "Transport", 'r', commandKey },
        { mute, "Mute", "Toggle mute on the active track", "Transport", 'm', noModifiers },
        { solo, "Solo", "Toggle solo on the active track", "Transport", 's', noModifiers },
        { monitor, "Monitor", "Toggle input monitoring", "Transport", 'i', noModifiers },
        { bounce, "Bounce", "Bounce the active track", "Transport", 'b', noModifiers },
        { undo, "Undo", "Undo last action on the active track", "Transport", 'z', commandKey },
        { redo, "Redo", "Redo last undone action", "Transport", 'z', commandKey | shiftKey },
        { startAll, "Start All", "Start playback on all tracks", "Transport", Key::spaceKey, shiftKey },
        { stopAll, "Stop All", "Stop all tracks", "Transport", Key::escapeKey, noModifiers },
        { pauseAll, "Pause All", "Pause all tracks", "Transport", 'p', noModifiers },
        { muteAll, "Mute All", "Toggle mute on all tracks", "Transport", 'm', shiftKey },
        { clearAll, "Clear All", "Clear all tracks", "Transport", noKey, noModifiers },
        { nextTrack, "Next Track", "Switch to the next track", "Navigation", Key::tabKey, noModifiers },
        { previousTrack, "Previous Track", "Switch to the previous track", "Navigation", Key::tabKey, shiftKey },
        { nextLoop, "Next Loop", "Switch to the next loop", "Navigation", ']', noModifiers },
        { previousLoop, "Previous Loop", "Switch to the previous loop", "Navigation", '[', noModifiers },
        { newAudioTrack, "New Audio Track", "Create a new audio track", "Navigation", 't', commandKey },
        { newMidiTrack, "New MIDI Track", "Create a new MIDI track", "Navigation", 't', commandKey | shiftKey },
        { tempoUp, "Tempo Up", "Increase tempo", "Transport", Key::upKey, commandKey },
        { tempoDown, "Tempo Down", "Decrease tempo", "Transport", Key::downKey, commandKey },
        { pitchUp, "Pitch Up", "Increase pitch", "Transport", Key::upKey, commandKey | shiftKey },
        { pitchDown, "Pitch Down", "Decrease pitch", "Transport", Key::downKey, commandKey | shiftKey },
        { showKeyboardShortcuts, "Keyboard Shortcuts", "Show keyboard shortcut reference", "General", '/', commandKey },
        { openUserGuide, "User Guide (PDF)", "Open the Kavrel user guide in your browser", "General", noKey, noModifiers },
    };

    return table;
}

void CommandTable::appendAllIds (juce::Array<juce::CommandID>& commands)
{
    // Does not look for duplicates: a second call on the same array adds every id again.
    for (const auto& entry : entries())
        commands.add (entry.id);
}

void CommandTable::fillInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    for (const auto& entry : entries())
    {
        if (entry.id != commandID)
            continue;

        // Flags of 0 mean enabled and not ticked. A caller that wants a command greyed out or
        // ticked has to set that on the result afterwards.
        result.setInfo (entry.name, entry.description, entry.category, 0);

        // addDefaultKeypress adds to the key presses the info already has and does not replace
        // them, so the result should come in without any.
        if (entry.keyCode != noKey)
            result.addDefaultKeypress (entry.keyCode, juce::ModifierKeys (entry.modifiers));

        return;
    }
}
