#pragma once

#include "look/LevelMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// The colour theme: 1 is light, every other value dark.
enum class KavrelThemeId : std::int32_t
{
    dark = 0,
    light = 1
};

// The program's own colour ids, kept in the look and feel's table beside the framework's.
enum KavrelColourIds : std::int32_t
{
    trackBackgroundColourId = 0x2000101,
    activeTrackHighlightColourId = 0x2000103
};

// The one look and feel of the window: both themes' colours, the drawing of buttons, progress
// bars, menus and linear sliders, and the level-meter kit's drawing hooks.
class KavrelLookAndFeel : public juce::LookAndFeel_V3,
                          public KavrelMeters::LevelMeter::LookAndFeelMethods
{
public:
    static constexpr const char* defaultTypefaceName = "Bahnschrift";

    // Display names of the themes, in theme order; the settings page lists them with id = theme + 1.
    static const juce::StringArray& themeNames();

    KavrelLookAndFeel();
    ~KavrelLookAndFeel() override;

    // Writes the theme's colours into the colour table; any value but light gives the dark theme.
    // Sends no notification: the caller repaints.
    void applyTheme (KavrelThemeId theme);

    // What small text aims at, so that its thin, anti-aliased strokes still stand out by 4.5 : 1.
    static constexpr double readableSmallTextContrast = 7.0;

    // Faint text that stays readable in either theme: white on a dark background, the label
    // colour on a light one, at the given alpha over the window's background, made stronger
    // where it would not stand out from it.
    static juce::Colour faintText (juce::LookAndFeel& lookAndFeel, juce::uint8 alpha);

    // The headings of the panels: gold on the dark theme, the accent ink on the light one.
    static juce::Colour headingText (juce::LookAndFeel& lookAndFeel);

    // Contrast ratio of two opaque colours, from 1 (alike) to 21 (black on white).
    static double contrastRatio (juce::Colour first, juce::Colour second);
    // The ink, brightened on a dark background or darkened on a light one until it stands out
    // from the background by at least `ratio`; unchanged when it already does.
    static juce::Colour readableOn (juce::Colour ink, juce::Colour background, double ratio = 4.5);

    // Asks for the default typeface by name; where that face is not installed, the platform's
    // own sans face stands in, as the framework would otherwise draw no glyphs at all.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // Standard controls.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName,
                                                const juce::PopupMenu::Options&) override;
    void drawPopupMenuUpDownArrowWithOptions (juce::Graphics&, int width, int height, bool isScrollUpArrow,
                                              const juce::PopupMenu::Options&) override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options&) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                          juce::MenuBarComponent&) override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;
    int getPopupMenuColumnSeparatorWidthWithOptions (const juce::PopupMenu::Options&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;
    // The framework's button font, made smaller where the button's text would otherwise be cut
    // short ("MIDI Learn" in its 66 px).
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    // The framework gives a combo box's arrow a square of the box's height, which leaves a tall
    // box no room for its text; the arrow keeps at most this width.
    static constexpr int maximumComboArrowWidth = 24;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    // A slider's value text, in the small size of the captions around it.
    static constexpr float sliderValueFontHeight = 12.0f;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // Level-meter kit.
    using MeterFlags = KavrelMeters::LevelMeter::MeterFlags;

    void setupDefaultMeterColours() override;
    void updateMeterGradients() override;
    juce::Rectangle<float> getMeterInnerBounds (juce::Rectangle<float> bounds, MeterFlags flags) const override;
    juce::Rectangle<float> getMeterBounds (juce::Rectangle<float> bounds, MeterFlags flags, int numChannels,
                                           int channel) const override;
    juce::Rectangle<float> getMeterBarBounds (juce::Rectangle<float> bounds, MeterFlags flags) const override;
    juce::Rectangle<float> getMeterTickmarksBounds (juce::Rectangle<float> bounds, MeterFlags flags) const override;
    juce::Rectangle<float> getMeterClipIndicatorBounds (juce::Rectangle<float> bounds, MeterFlags flags) const override;
    void drawBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) override;
    void drawMeterBars (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds,
                        const KavrelMeters::LevelMeterSource* source, int fixedNumChannels = -1,
                        int selectedChannel = -1) override;
    void drawMeterBarsBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds, int numChannels,
                                  int fixedNumChannels = -1) override;
    void drawMeterChannel (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds,
                           const KavrelMeters::LevelMeterSource* source, int channel) override;
    void drawMeterChannelBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) override;
    void drawMeterBar (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds, float rms,
                       float peak) override;
    void drawMeterReduction (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds,
                             float reduction) override;
    void drawMeterBarBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) override;
    void drawTickMarks (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) override;
    void drawClipIndicator (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds,
                            bool hasClipped) override;
    void drawClipIndicatorBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) override;
    juce::Rectangle<float> getMeterMaxNumberBounds (juce::Rectangle<float> bounds, MeterFlags flags) const override;
    void drawMaxNumber (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds, float maxGain) override;
    void drawMaxNumberBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) override;
    int hitTestClipIndicator (juce::Point<int> position, MeterFlags flags, juce::Rectangle<float> inner,
                              const KavrelMeters::LevelMeterSource* source) const override;
    int hitTestMaxNumber (juce::Point<int> position, MeterFlags flags, juce::Rectangle<float> inner,
                          const KavrelMeters::LevelMeterSource* source) const override;

    // The peak number's text: decibels with one decimal, at least -80.
    static juce::String maxNumberText (float level);

private:
    int meterChannelCount (const KavrelMeters::LevelMeterSource* source, int fixedNumChannels) const;
    juce::ColourGradient& meterGradient (MeterFlags flags, juce::Rectangle<float> bar);

    juce::ColourGradient horizontalMeterGradient;
    juce::ColourGradient verticalMeterGradient;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrelLookAndFeel)
};
