#include "editor/SettingsPage.h"

#include "look/KavrelLookAndFeel.h"

namespace
{
// Bold: in the plain face the dark theme's grey caption on a section does not reach a contrast
// of 4.5 : 1 on screen at this size.
const juce::Font settingsCaptionFont() { return juce::Font (11.0f, juce::Font::bold); }

constexpr int settingsPopupHoverMs = 2000;
} // namespace

SettingsPage::SettingsPage (bool postMix, bool logging, int maxUndo, int tracksPerRow, int latencyMs,
                            int visibleLayers, int themeId, int bounceMode)
{
    addAndMakeVisible (panel);

    setUpToggle (loggingButton, logging);
    postMixButton.setTooltip ("When active, the channels input volume setting is applied to the monitoring signal");
    setUpToggle (postMixButton, postMix);

    panel.addAndMakeVisible (closeButton);

    titleLabel.setText ("Settings", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (titleColour));
    panel.addAndMakeVisible (titleLabel);

    for (auto* shade : { &rightShade, &leftShade, &topShade, &bottomShade })
        addAndMakeVisible (shade);

    closeButton.addListener (this);
    closeButton.setButtonText ("Close");

    setUpSlider (latencySlider, -500.0, 500.0, latencyMs, 1);
    latencySlider.setTextValueSuffix (" ms");
    setUpCaption (latencyLabel, "Latency Compensation");
    setUpSlider (maxUndoSlider, 0.0, 99.0, maxUndo, 0);
    setUpCaption (maxUndoLabel, "Max Undo History");
    setUpSlider (tracksPerRowSlider, 2.0, 8.0, tracksPerRow, 0);
    setUpCaption (tracksPerRowLabel, "Tracks Per Row");
    setUpSlider (visibleLayersSlider, 2.0, 50.0, visibleLayers, 0);
    setUpCaption (visibleLayersLabel, "Visible Layers");

    setUpCaption (loggingLabel, "Logging");
    setUpCaption (postMixLabel, "Post Mix Monitoring");
    setUpCaption (themeLabel, "Theme");
    setUpCombo (themeCombo, KavrelLookAndFeel::themeNames(), themeId);

    setUpCaption (bounceModeLabel, "Bounce Mode");
    bounceModeCombo.setTooltip ("Internal: flatten layers in-place. Export: write WAV to ~/Kavrel/Exports/. Both: do both.");
    setUpCombo (bounceModeCombo, { "Internal", "Export", "Both" }, bounceMode);
}

SettingsPage::~SettingsPage() = default;

// Opening the page must not write anything back: every initial state is set without notification,
// so the listeners hear only what the performer changes.
void SettingsPage::setUpToggle (CustomButton& button, bool isOn)
{
    button.setClickingTogglesState (true);
    button.addListener (this);
    button.setToggleState (isOn, juce::dontSendNotification);
    panel.addAndMakeVisible (button);
}

void SettingsPage::setUpSlider (KavrelSlider& slider, double minimum, double maximum, int initialValue, int decimals)
{
    slider.setRange (minimum, maximum, 0.0);
    slider.setValue (initialValue, juce::dontSendNotification);
    slider.decimals = decimals;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The value reads beside the bar, not only while it is dragged.
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, true, valueBoxWidth, valueBoxHeight);
    slider.setPopupDisplayEnabled (true, false, this, settingsPopupHoverMs);
    // Double-click (or Alt-click) returns to 0, or to the nearest end of a range without it: the
    // framework ignores a return value outside the range.
    slider.setDoubleClickReturnValue (true, juce::jlimit (minimum, maximum, 0.0));
    slider.addListener (this);
    panel.addAndMakeVisible (slider);
}

void SettingsPage::setUpCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (settingsCaptionFont());
    panel.addAndMakeVisible (label);
}

// Item ids count from 1, so the item for value v has id v + 1; a value without an item selects nothing.
void SettingsPage::setUpCombo (juce::ComboBox& combo, const juce::StringArray& items, int initialIndex)
{
    combo.addItemList (items, 1);
    combo.setSelectedId (initialIndex + 1, juce::dontSendNotification);
    combo.addListener (this);
    panel.addAndMakeVisible (combo);
}

void SettingsPage::addListener (Listener* listener)
{
    listeners.add (listener);
}

// The framework's list calls the last added first; listeners hear a change in the order they
// were added. A copy of the list is walked, so a listener may add another one while it is told.
template <typename Call>
void SettingsPage::callListenersInOrder (Call&& call)
{
    const auto current = listeners.getListeners();

    for (auto* listener : current)
        call (*listener);
}

void SettingsPage::buttonClicked (juce::Button* button)
{
    callListenersInOrder ([button] (Listener& l) { l.clicked (button); });
}

void SettingsPage::sliderValueChanged (juce::Slider* slider)
{
    callListenersInOrder ([slider] (Listener& l) { l.sliderChanged (slider); });
}

void SettingsPage::comboBoxChanged (juce::ComboBox* combo)
{
    callListenersInOrder ([combo] (Listener& l) { l.comboChanged (combo); });
}

void SettingsPage::lookAndFeelChanged()
{
    titleLabel.setColour (juce::Label::textColourId, KavrelLookAndFeel::headingText (getLookAndFeel()));
}
