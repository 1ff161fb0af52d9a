#pragma once

#include "editor/MenuManager.h"

// The menu bar inside the window. It knows only the menu names; each menu is built anew from
// the command table whenever it opens, so items always show the current key mapping.
class MainMenu : public juce::MenuBarModel
{
public:
    explicit MainMenu (MenuManager* managerOfMenus);

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;
    void menuBarActivated (bool isActive) override;

    // The commands of a menu from top to bottom, 0 standing for a separator; empty for a name
    // that is not one of the five (the comparison is case-sensitive).
    static std::vector<juce::CommandID> commandsOf (const juce::String& menuName);

    // Appends a menu's commands as command items of the manager.
    static void addCommandItems (juce::PopupMenu& menu, const juce::String& menuName,
                                 juce::ApplicationCommandManager& commandManager);

    static constexpr juce::CommandID separator = 0;

private:
    MenuManager* menuManager;
};
