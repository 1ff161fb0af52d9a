/*
 * Names the five menus of the bar and maps each name to an ordered list of command ids. Opening a
 * menu hands an empty popup to the MenuManager, while addCommandItems turns the list for a name
 * into popup items tied to a command manager. The names in getMenuBarNames and commandsOf must
 * match letter for letter, as commandsOf returns an empty list for any other name.
 */
#include "editor/MainMenu.h"

#include "editor/CommandIds.h"

MainMenu::MainMenu (MenuManager* managerOfMenus) : menuManager (managerOfMenus) {}

juce::StringArray MainMenu::getMenuBarNames()
{
    return { "File", "Transport", "Navigation", "View", "Help" };
}

juce::PopupMenu MainMenu::getMenuForIndex (int, const juce::String& menuName)
{
    juce::PopupMenu menu;

    // Without a manager the popup is returned empty.
    if (menuManager != nullptr)
        menuManager->createMenu (menu, menuName);

    return menu;
}

// A picked command item is carried out by its command manager, so it needs no work here.
void MainMenu::menuItemSelected (int, int) {}

void MainMenu::menuBarActivated (bool) {}

std::vector<juce::CommandID> MainMenu::commandsOf (const juce::String& menuName)
{
    using namespace CommandIds;

    if (menuName == "File")
        return { newProject, openProject, saveProject, saveProjectAs };

    if (menuName == "Transport")
        return { record, playStop, stop, mute, solo, monitor, reverse, bounce, clearTrack,
                 separator, undo, redo,
                 separator, startAll, stopAll, pauseAll, muteAll, clearAll,
                 separator, tempoUp, tempoDown, pitchUp, pitchDown };

    if (menuName == "Navigation")
        return { nextTrack, previousTrack, nextLoop, previousLoop, separator, newAudioTrack, newMidiTrack };

    if (menuName == "View")
        return { showSettings, toggleEffectsPanel, toggleLayout };

    if (menuName == "Help")
        return { showKeyboardShortcuts, openUserGuide };

    return {};
}

void MainMenu::addCommandItems (juce::PopupMenu& menu, const juce::String& menuName,
                                juce::ApplicationCommandManager& commandManager)
{
    for (auto id : commandsOf (menuName))
    {
        if (id == separator)
            menu.addSeparator();
        else
            menu.addCommandItem (&commandManager, id);
    }
}
