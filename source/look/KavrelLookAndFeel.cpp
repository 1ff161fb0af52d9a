/*
 * Fills the inherited colour table for a theme and derives readable text colours from it.
 * applyTheme writes three tables in turn, and since a later write to the same id replaces the
 * earlier one, their order is part of the result. The static text helpers read whichever look and
 * feel they are given, so they follow the theme last applied to it; faintText passes its blend
 * through readableOn, which measures with contrastRatio.
 */
#include "look/KavrelLookAndFeel.h"

#include <cmath>

#include <array>

namespace
{
// Colours are ARGB with alpha in the top byte: 0x26D4AF37 is gold at 38 of 255, about 15 per cent,
// and 0x00000000 is fully transparent.
struct KavrelThemeRow
{
    int colourId;
    juce::uint32 dark;
    juce::uint32 light;
};

// Written before the kit's meter defaults.
constexpr std::array<KavrelThemeRow, 10> kavrelThemeRowsBeforeMeters { {
    { juce::ResizableWindow::backgroundColourId, 0xFF08080C, 0xFFFAF8F4 },
    { juce::Label::textColourId, 0xFF8A877A, 0xFF5C584E },
    { juce::TextButton::textColourOffId, 0xFFE8E6DC, 0xFF1A1A22 },
    { juce::TextButton::textColourOnId, 0xFFD4AF37, 0xFF3A3632 },
    { juce::TextButton::buttonColourId, 0xFF1C1C24, 0xFFFAF9F6 },
    { juce::TextButton::buttonOnColourId, 0xFFD4AF37, 0xFF3A3632 },
    { juce::DrawableButton::backgroundColourId, 0xFF1C1C24, 0xFFFAF9F6 },
    { juce::DrawableButton::backgroundOnColourId, 0xFF1C1C24, 0xFFFAF9F6 },
    { trackBackgroundColourId, 0xFF505059, 0xFFE8E4DC },
    { activeTrackHighlightColourId, 0xFFD4AF37, 0xFF3A3632 },
} };

// Written after the meter defaults, so the first three override them.
constexpr std::array<KavrelThemeRow, 24> kavrelThemeRowsAfterMeters { {
    { KavrelMeters::LevelMeter::lmMeterGradientLowColour, 0xFF8A6F1A, 0xFF6B6560 },
    { KavrelMeters::LevelMeter::lmBackgroundColour, 0xFF08080C, 0xFFFAF8F4 },
    { KavrelMeters::LevelMeter::lmMeterBackgroundColour, 0xFF16161C, 0xFFEDEAE3 },
    { juce::ComboBox::backgroundColourId, 0xFF1C1C24, 0xFFFAF9F6 },
    { juce::ComboBox::arrowColourId, 0xFF8A877A, 0xFF5C584E },
    { juce::ComboBox::textColourId, 0xFFE8E6DC, 0xFF1A1A22 },
    { juce::ComboBox::focusedOutlineColourId, 0xFFD4AF37, 0xFF3A3632 },
    { juce::ComboBox::buttonColourId, 0xFF1C1C24, 0xFFFAF9F6 },
    { juce::ComboBox::outlineColourId, 0x50D4AF37, 0x441A1A22 },
    { juce::PopupMenu::backgroundColourId, 0xFF222230, 0xFFEEE9E0 },
    { juce::PopupMenu::highlightedBackgroundColourId, 0x26D4AF37, 0x263A3632 },
    { juce::PopupMenu::textColourId, 0xFFE8E6DC, 0xFF1A1A22 },
    { juce::PopupMenu::highlightedTextColourId, 0xFFD4AF37, 0xFF3A3632 },
    { juce::Slider::backgroundColourId, 0xFF1A1A22, 0xFFC8C3B8 },
    { juce::Slider::trackColourId, 0x66D4AF37, 0x663A3632 },
    { juce::Slider::thumbColourId, 0xFFD4AF37, 0xFF3A3632 },
    { juce::Slider::textBoxOutlineColourId, 0xFF1C1C24, 0xFFFAF9F6 },
    { juce::Slider::textBoxTextColourId, 0xFFE8E6DC, 0xFF1A1A22 },
    { juce::Slider::textBoxBackgroundColourId, 0x00000000, 0x00000000 },
    { juce::ProgressBar::backgroundColourId, 0xFF141420, 0xFFE0DBD0 },
    { juce::ProgressBar::foregroundColourId, 0xFFD4AF37, 0xFF3A3632 },
    { juce::ScrollBar::trackColourId, 0xFF141420, 0xFFE0DBD0 },
    { juce::ScrollBar::thumbColourId, 0x4C8A877A, 0x4C5C584E },
    { juce::ScrollBar::backgroundColourId, 0xFF08080C, 0xFFFAF8F4 },
} };

struct KavrelMeterDefault
{
    int colourId;
    juce::uint32 colour;
};

// One colour for both themes; an id that returns in the later theme table takes its value from
// there.
constexpr std::array<KavrelMeterDefault, 17> kavrelMeterDefaults { {
    { KavrelMeters::LevelMeter::lmTextColour, 0xFFD3D3D3 },
    { KavrelMeters::LevelMeter::lmTextClipColour, 0xFFFFFFFF },
    { KavrelMeters::LevelMeter::lmTextDeactiveColour, 0xFF555555 },
    { KavrelMeters::LevelMeter::lmTicksColour, 0xFFF5F5F5 },
    { KavrelMeters::LevelMeter::lmOutlineColour, 0xFF161C26 },
    { KavrelMeters::LevelMeter::lmBackgroundColour, 0xFF050A29 },
    { KavrelMeters::LevelMeter::lmBackgroundClipColour, 0xFFFF0000 },
    { KavrelMeters::LevelMeter::lmMeterForegroundColour, 0xFF008000 },
    { KavrelMeters::LevelMeter::lmMeterOutlineColour, 0xFF161C26 },
    { KavrelMeters::LevelMeter::lmMeterBackgroundColour, 0xFF555555 },
    { KavrelMeters::LevelMeter::lmMeterMaxNormalColour, 0xFFD3D3D3 },
    { KavrelMeters::LevelMeter::lmMeterMaxWarnColour, 0xFFFFA500 },
    { KavrelMeters::LevelMeter::lmMeterMaxOverColour, 0xFF8B0000 },
    { KavrelMeters::LevelMeter::lmMeterGradientLowColour, 0xFF42E502 },
    { KavrelMeters::LevelMeter::lmMeterGradientMidColour, 0xFFE5E102 },
    { KavrelMeters::LevelMeter::lmMeterGradientMaxColour, 0xFFF20000 },
    { KavrelMeters::LevelMeter::lmMeterReductionColour, 0xFFFFFF00 },
} };

template <size_t N>
void writeKavrelThemeRows (juce::LookAndFeel& lookAndFeel, const std::array<KavrelThemeRow, N>& rows, bool useLight)
{
    for (const auto& row : rows)
        lookAndFeel.setColour (row.colourId, juce::Colour (useLight ? row.light : row.dark));
}
} // namespace

const juce::StringArray& KavrelLookAndFeel::themeNames()
{
    // The index is the KavrelThemeId value, 0 dark and 1 light, so the order here must match the
    // enum.
    static const juce::StringArray names { "Obsidian & Gold", "Porcelain & Ink" };
    return names;
}

KavrelLookAndFeel::KavrelLookAndFeel()
{
    // Only the typeface is set here. The program's own ids, such as trackBackgroundColourId, have
    // no colour until applyTheme has run.
    setDefaultSansSerifTypefaceName (defaultTypefaceName);
}

KavrelLookAndFeel::~KavrelLookAndFeel()
{
    updateMeterGradients();
}

juce::Typeface::Ptr KavrelLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    auto typeface = juce::LookAndFeel_V3::getTypefaceForFont (font);

    // A face without a name counts as not found, just as a null one does.
    if (typeface != nullptr && typeface->getName().isNotEmpty())
        return typeface;

    return juce::Font::getDefaultTypefaceForFont (font);
}

juce::Colour KavrelLookAndFeel::faintText (juce::LookAndFeel& lookAndFeel, juce::uint8 alpha)
{
    const auto background = lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
    // readableOn picks its direction by the same 0.5 threshold, so white ink on a dark window is
    // pushed further towards white, not back.
    const auto ink = background.getPerceivedBrightness() < 0.5f ? juce::Colours::white
                                                                 : lookAndFeel.findColour (juce::Label::textColourId);
    // Faint, but never so faint that it no longer reads.
    return readableOn (background.overlaidWith (ink.withAlpha (alpha)), background, readableSmallTextContrast);
}

juce::Colour KavrelLookAndFeel::headingText (juce::LookAndFeel& lookAndFeel)
{
    const auto background = lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
    // The gold is fixed here, so changing the dark buttonOnColourId row leaves the headings as
    // they are.
    return background.getPerceivedBrightness() < 0.5f ? juce::Colour (0xffd4af37)
                                                       : lookAndFeel.findColour (juce::TextButton::buttonOnColourId);
}

double KavrelLookAndFeel::contrastRatio (juce::Colour first, juce::Colour second)
{
    const auto luminance = [] (juce::Colour colour)
    {
        // Undoes the sRGB curve: a channel of 10 (0.0392) lies on the straight part and is divided
        // by 12.92, while 11 (0.0431) takes the power.
        const auto linear = [] (juce::uint8 value)
        {
            const auto c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * linear (colour.getRed()) + 0.7152 * linear (colour.getGreen()) + 0.0722 * linear (colour.getBlue());
    };

    const auto a = luminance (first), b = luminance (second);
    // Taking the larger one first makes the argument order irrelevant, and 0.05 keeps black from
    // dividing by zero. Alpha plays no part.
    return (juce::jmax (a, b) + 0.05) / (juce::jmin (a, b) + 0.05);
}

juce::Colour KavrelLookAndFeel::readableOn (juce::Colour ink, juce::Colour background, double ratio)
{
    const auto towardsLight = background.getPerceivedBrightness() < 0.5f;
    const auto limit = towardsLight ? juce::Colours::white : juce::Colours::black;
    // contrastRatio ignores alpha, so the search runs on the opaque ink; the ink's own alpha is
    // put back on return.
    auto shown = ink.withAlpha (1.0f);

    // Each step covers 15 per cent of what is left to the limit, so a channel at 100 heading for
    // 255 goes to about 123, then 143. An ink that already meets the ratio takes no step.
    for (int step = 0; step < 20 && contrastRatio (shown, background) < ratio; ++step)
        shown = shown.interpolatedWith (limit, 0.15f);

    // Twenty steps leave about 4 per cent of the way, so a ratio met only by pure white or black
    // needs the limit itself.
    return contrastRatio (shown, background) < ratio ? limit.withAlpha (ink.getFloatAlpha()) : shown.withAlpha (ink.getFloatAlpha());
}

void KavrelLookAndFeel::applyTheme (KavrelThemeId theme)
{
    const auto useLight = theme == KavrelThemeId::light;

    writeKavrelThemeRows (*this, kavrelThemeRowsBeforeMeters, useLight);
    // In the dark theme lmMeterGradientLowColour becomes 0xFF42E502 here and 0xFF8A6F1A in the
    // next call; the other way round the default would win.
    setupDefaultMeterColours();
    writeKavrelThemeRows (*this, kavrelThemeRowsAfterMeters, useLight);
}

// Run alone after applyTheme, this puts the defaults back over three of the theme's meter colours.
void KavrelLookAndFeel::setupDefaultMeterColours()
{
    for (const auto& entry : kavrelMeterDefaults)
        setColour (entry.colourId, juce::Colour (entry.colour));
}

void KavrelLookAndFeel::updateMeterGradients()
{
    // Only the old stops are removed; no new colours are added here, and applyTheme does not call
    // this.
    horizontalMeterGradient.clearColours();
    verticalMeterGradient.clearColours();
}
