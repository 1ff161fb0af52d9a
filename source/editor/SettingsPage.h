#pragma once

#include "look/CustomButton.h"
#include "look/KavrelSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The overlay the Settings command lays over the whole window: four dimmed margins round a panel
// with the performance, display and advanced settings. It keeps no settings of its own: it shows
// the values it was built with and reports each change the performer makes to its listeners,
// who tell the controls apart by address and read their state.
class SettingsPage : public juce::Component,
                     public juce::ChangeListener,
                     public juce::Button::Listener,
                     public juce::Slider::Listener,
                     public juce::Label::Listener,
                     public juce::ComboBox::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void clicked (juce::Button*) = 0;
        virtual void sliderChanged (juce::Slider*) = 0;
        virtual void comboChanged (juce::ComboBox*) {}
    };

    // Values outside a control's range are shown clamped; a theme or bounce mode without an item
    // leaves its combo box empty.
    SettingsPage (bool postMix, bool logging, int maxUndo, int tracksPerRow, int latencyMs, int visibleLayers,
                  int themeId, int bounceMode);
    ~SettingsPage() override;

    // Adds a listener unless it is in the list already; the list dies with the page.
    void addListener (Listener*);

    void paint (juce::Graphics&) override;
    void resized() override;
    // The title's gold reads only on the dark theme.
    void lookAndFeelChanged() override;
    // The window's own layout gives the page its bounds.
    void parentSizeChanged() override {}

    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    // The page listens to no broadcaster and no label.
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void labelTextChanged (juce::Label*) override {}
    void comboBoxChanged (juce::ComboBox*) override;

    static constexpr juce::uint32 darkSurroundColour = 0xd0070709;
    static constexpr juce::uint32 lightSurroundColour = 0xd0f0ece4;
    static constexpr juce::uint32 titleColour = 0xffd4af37;
    // The read-only value beside each slider's bar: room for "-500.0 ms".
    static constexpr int valueBoxWidth = 68;
    static constexpr int valueBoxHeight = 16;

    juce::Component panel;
    juce::Component rightShade, leftShade, topShade, bottomShade;
    CustomButton loggingButton { "Logging", false };
    juce::Label loggingLabel;
    CustomButton postMixButton { "Post Mix", false };
    juce::Label postMixLabel;
    juce::Label titleLabel;
    CustomButton closeButton { "Close", false };
    juce::Label latencyLabel;
    KavrelSlider latencySlider { {} };
    juce::Label maxUndoLabel { "History" };
    KavrelSlider maxUndoSlider { "History" };
    juce::Label tracksPerRowLabel { "Tracks per row" };
    KavrelSlider tracksPerRowSlider { "Tracks per row" };
    juce::Label visibleLayersLabel { "Visible Layers" };
    KavrelSlider visibleLayersSlider { "Number of audio layers displayed as waveform" };
    juce::Label themeLabel { "Theme" };
    juce::ComboBox themeCombo;
    juce::Label bounceModeLabel { "Bounce Mode" };
    juce::ComboBox bounceModeCombo;
    juce::ListenerList<Listener> listeners;

private:
    void setUpToggle (CustomButton&, bool isOn);
    void setUpSlider (KavrelSlider&, double minimum, double maximum, int initialValue, int decimals);
    void setUpCaption (juce::Label&, const juce::String& text);
    void setUpCombo (juce::ComboBox&, const juce::StringArray& items, int initialIndex);

    template <typename Call>
    void callListenersInOrder (Call&&);

    void layOutPanel();
    void drawSection (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPage)
};
