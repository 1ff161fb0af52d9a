#pragma once

#include "editor/CommandIds.h"

// Name, description, category and default key of every command, in the order the header
// lists them. The table is constant; nothing saves or restores key mappings.
class CommandTable
{
public:
    struct Entry
    {
        juce::CommandID id;
        const char* name;
        const char* description;
        const char* category;
        int keyCode; // 0: the command has no default key
        int modifiers;
    };

    static const std::vector<Entry>& entries();

    // Appends the ids in table order, keeping what the array held.
    static void appendAllIds (juce::Array<juce::CommandID>& commands);

    // Fills the info of a command of the table; any other id leaves the info untouched.
    static void fillInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result);
};
