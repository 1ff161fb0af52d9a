#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The headings of the control panels: 13 pt bold in gold.
namespace PanelHeading
{
    constexpr juce::uint32 headingColour = 0xffd4af37;

    inline void style (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (juce::Font (13.0f, juce::Font::bold));
        label.setColour (juce::Label::textColourId, juce::Colour (headingColour));
    }
}
