#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Fills a menu of the menu bar when it opens; the header bar is the one implementation.
class MenuManager
{
public:
    virtual ~MenuManager() = default;
    virtual void createMenu (juce::PopupMenu& menu, const juce::String& menuName) = 0;
};
