#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The text button of the panels, the strips and the settings page: its text or a tinted icon on
// the look and feel's face. While MIDI learn holds the static click hook, a click on any button
// that is not excluded goes to the hook instead of the button.
class CustomButton : public juce::TextButton
{
public:
    CustomButton (const juce::String& name, bool momentary);
    CustomButton (const juce::String& name, bool momentary, bool smallCorners);
    ~CustomButton() override;

    // Takes the clicked button for learning; the result says whether it did. Empty while learn is off.
    static std::function<bool (CustomButton*)> midiLearnClickHandler;
    // The button MIDI learn picked last; its owners clear it.
    static CustomButton* midiLearnHighlightedButton;

    static bool isMidiLearnHookSet() { return static_cast<bool> (midiLearnClickHandler); }

    // The part of the button the icon is fitted into.
    juce::Rectangle<int> getIconArea() const;
    // The colour the icon's alpha is filled with.
    juce::Colour getIconTint (bool hovered, bool pressed) const;
    // The icon shown now: the off icon while it is in use and the button shows off.
    const juce::Image& getVisibleIcon() const;
    // A momentary button never shows its toggle state as on.
    bool showsOn() const { return ! momentary && getToggleState(); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    bool excludedFromMidiLearn = false;
    bool momentary = false;
    bool smallCorners = false;
    bool useIcon = false;
    juce::Image icon;
    juce::Image offIcon;
    bool useOffIcon = false;

private:
    bool clicksGoToMidiLearn() const { return isMidiLearnHookSet() && ! excludedFromMidiLearn; }
    void drawIcon (juce::Graphics&, bool hovered, bool pressed) const;
    void drawMidiLearnOverlay (juce::Graphics&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomButton)
};
