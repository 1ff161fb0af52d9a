/*
 * Checks the colours KavrelLookAndFeel holds after applyTheme, the order in which they are
 * written, its default typeface and its contrast helpers. Two tables carry the expected values:
 * one row per themed colour id, and the meter colours that stay the same in both themes.
 * expectTheme compares a look and feel with both tables, so the tests only differ in how they get
 * there. The order matters because applyTheme also writes the kit's meter defaults, and some theme
 * rows must override them.
 */
#include "look/KavrelLookAndFeel.h"
#include "look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Colours are 0xAARRGGBB, so a row such as 0x26D4AF37 also fixes the opacity.
struct ThemeExpectation
{
    int colourId;
    juce::uint32 dark;
    juce::uint32 light;
};

// Every colour applyTheme writes, with both themes' values.
const std::vector<ThemeExpectation> themeExpectations {
    { 0x1005700, 0xFF08080C, 0xFFFAF8F4 }, { 0x1000281, 0xFF8A877A, 0xFF5C584E },
    { 0x1000102, 0xFFE8E6DC, 0xFF1A1A22 }, { 0x1000103, 0xFFD4AF37, 0xFF3A3632 },
    { 0x1000100, 0xFF1C1C24, 0xFFFAF9F6 }, { 0x1000101, 0xFFD4AF37, 0xFF3A3632 },
    { 0x1004011, 0xFF1C1C24, 0xFFFAF9F6 }, { 0x1004012, 0xFF1C1C24, 0xFFFAF9F6 },
    { 0x2000101, 0xFF505059, 0xFFE8E4DC }, { 0x2000103, 0xFFD4AF37, 0xFF3A3632 },
    { 0x220000E, 0xFF8A6F1A, 0xFF6B6560 }, { 0x2200006, 0xFF08080C, 0xFFFAF8F4 },
    { 0x220000A, 0xFF16161C, 0xFFEDEAE3 }, { 0x1000B00, 0xFF1C1C24, 0xFFFAF9F6 },
    { 0x1000E00, 0xFF8A877A, 0xFF5C584E }, { 0x1000A00, 0xFFE8E6DC, 0xFF1A1A22 },
    { 0x1000F00, 0xFFD4AF37, 0xFF3A3632 }, { 0x1000D00, 0xFF1C1C24, 0xFFFAF9F6 },
    { 0x1000C00, 0x50D4AF37, 0x441A1A22 }, { 0x1000700, 0xFF222230, 0xFFEEE9E0 },
    { 0x1000900, 0x26D4AF37, 0x263A3632 }, { 0x1000600, 0xFFE8E6DC, 0xFF1A1A22 },
    { 0x1000800, 0xFFD4AF37, 0xFF3A3632 }, { 0x1001200, 0xFF1A1A22, 0xFFC8C3B8 },
    { 0x1001310, 0x66D4AF37, 0x663A3632 }, { 0x1001300, 0xFFD4AF37, 0xFF3A3632 },
    { 0x1001700, 0xFF1C1C24, 0xFFFAF9F6 }, { 0x1001900, 0xFF141420, 0xFFE0DBD0 },
    { 0x1001A00, 0xFFD4AF37, 0xFF3A3632 }, { 0x1000401, 0xFF141420, 0xFFE0DBD0 },
    { 0x1000400, 0x4C8A877A, 0x4C5C584E }, { 0x1000300, 0xFF08080C, 0xFFFAF8F4 },
    { 0x1001400, 0xFFE8E6DC, 0xFF1A1A22 }, { 0x1001500, 0x00000000, 0x00000000 },
};

// The kit's defaults that no theme row replaces.
const std::vector<std::pair<int, juce::uint32>> untouchedMeterDefaults {
    { 0x2200001, 0xFFD3D3D3 }, { 0x2200002, 0xFF555555 }, { 0x2200003, 0xFFFFFFFF }, { 0x2200004, 0xFFF5F5F5 },
    { 0x2200005, 0xFF161C26 }, { 0x2200007, 0xFFFF0000 }, { 0x2200008, 0xFF008000 }, { 0x2200009, 0xFF161C26 },
    { 0x220000B, 0xFFD3D3D3 }, { 0x220000C, 0xFFFFA500 }, { 0x220000D, 0xFF8B0000 }, { 0x220000F, 0xFFE5E102 },
    { 0x2200010, 0xFFF20000 }, { 0x2200011, 0xFFFFFF00 },
};

// Compares full ARGB values and keeps going after a mismatch, so one run reports each wrong id in
// hex. The meter defaults are checked as well, because applying a theme has to write them too.
void expectTheme (KavrelLookAndFeel& lookAndFeel, bool light)
{
    for (const auto& row : themeExpectations)
        EXPECT_EQ (lookAndFeel.findColour (row.colourId).getARGB(), light ? row.light : row.dark)
            << "colour id 0x" << juce::String::toHexString (row.colourId) << (light ? " light" : " dark");

    for (const auto& [colourId, colour] : untouchedMeterDefaults)
        EXPECT_EQ (lookAndFeel.findColour (colourId).getARGB(), colour) << "meter id 0x" << juce::String::toHexString (colourId);
}

// Notes what the table holds when the kit's defaults are written, then writes them.
class OrderWitnessLookAndFeel : public KavrelLookAndFeel
{
public:
    // Reached through virtual dispatch from applyTheme. The two colours must be read before the
    // base call, since they record what had been written by that moment. Calls made while the base
    // constructor runs would not arrive here, so defaultsWritten counts only those on the finished
    // object.
    void setupDefaultMeterColours() override
    {
        highlightAtDefaults = findColour (activeTrackHighlightColourId).getARGB();
        comboBackgroundAtDefaults = findColour (juce::ComboBox::backgroundColourId).getARGB();
        ++defaultsWritten;
        KavrelLookAndFeel::setupDefaultMeterColours();
    }

    juce::uint32 highlightAtDefaults = 0;
    juce::uint32 comboBackgroundAtDefaults = 0;
    int defaultsWritten = 0;
};
} // namespace

TEST (KavrelLookAndFeelTheme, EachThemeValueWritesItsTableAndTheKitDefaults)
{
    // Only 1 selects the light theme; 2, -1 and 7 must fall back to the dark one instead of
    // leaving colours unset.
    const std::vector<std::pair<int, bool>> cases { { 0, false }, { 1, true }, { 2, false }, { -1, false }, { 7, false } };

    for (const auto& [value, light] : cases)
    {
        SCOPED_TRACE ("theme value " + std::to_string (value));
        // A fresh object for each value, so no colour left by the previous case can hide a missing
        // one.
        KavrelLookAndFeel lookAndFeel;
        lookAndFeel.applyTheme (static_cast<KavrelThemeId> (value));
        expectTheme (lookAndFeel, light);
    }
}

TEST (KavrelLookAndFeelTheme, SwitchingBackAndReapplyingLeavesExactlyTheThemeValues)
{
    KavrelLookAndFeel lookAndFeel;
    lookAndFeel.applyTheme (KavrelThemeId::light);
    // Any id that only the light theme wrote would keep its light value here and fail the
    // comparison with the dark column.
    lookAndFeel.applyTheme (KavrelThemeId::dark);
    expectTheme (lookAndFeel, false);

    lookAndFeel.applyTheme (KavrelThemeId::light);
    lookAndFeel.applyTheme (KavrelThemeId::light);
    expectTheme (lookAndFeel, true);
}

TEST (KavrelLookAndFeelTheme, KitDefaultsRunBetweenTheStripRowsAndTheMeterRows)
{
    OrderWitnessLookAndFeel lookAndFeel;
    // Taken before any theme is applied: finding the same value when the defaults are written
    // proves that the combo box row had not been reached yet.
    const auto comboBeforeTheme = lookAndFeel.findColour (juce::ComboBox::backgroundColourId).getARGB();
    lookAndFeel.applyTheme (KavrelThemeId::light);

    // Rows are counted from one in themeExpectations: row 10 is id 0x2000103, row 14 is 0x1000B00,
    // and rows 11 to 13 are the meter ids checked at the end.
    EXPECT_EQ (lookAndFeel.defaultsWritten, 1);
    EXPECT_EQ (lookAndFeel.highlightAtDefaults, 0xFF3A3632u) << "row 10 is written before the defaults";
    EXPECT_EQ (lookAndFeel.comboBackgroundAtDefaults, comboBeforeTheme) << "row 14 is written after them";
    // Rows 11 to 13 come after the defaults and win over them.
    EXPECT_EQ (lookAndFeel.findColour (0x2200006).getARGB(), 0xFFFAF8F4u);
    EXPECT_EQ (lookAndFeel.findColour (0x220000A).getARGB(), 0xFFEDEAE3u);
    EXPECT_EQ (lookAndFeel.findColour (0x220000E).getARGB(), 0xFF6B6560u);
}

TEST (KavrelLookAndFeelTheme, KitDefaultsAloneKeepTheKitsOwnMeterColours)
{
    KavrelLookAndFeel lookAndFeel;
    lookAndFeel.setupDefaultMeterColours();

    // These are the three meter ids that theme rows 11 to 13 replace; without applyTheme they keep
    // the kit's values, for example 0xFF050A29 instead of 0xFF08080C.
    EXPECT_EQ (lookAndFeel.findColour (0x2200006).getARGB(), 0xFF050A29u);
    EXPECT_EQ (lookAndFeel.findColour (0x220000A).getARGB(), 0xFF555555u);
    EXPECT_EQ (lookAndFeel.findColour (0x220000E).getARGB(), 0xFF42E502u);
}

TEST (KavrelLookAndFeelTheme, WidgetsTakeThemeColoursUnlessTheySetTheirOwn)
{
    KavrelLookAndFeel lookAndFeel;
    juce::Label themed, ownColour;
    ownColour.setColour (juce::Label::textColourId, juce::Colours::red);
    themed.setLookAndFeel (&lookAndFeel);
    ownColour.setLookAndFeel (&lookAndFeel);

    // The labels were attached before this call. findColour looks the colour up each time, first
    // on the component and then in its look and feel, so a theme switch reaches them without
    // attaching again.
    lookAndFeel.applyTheme (KavrelThemeId::light);
    EXPECT_EQ (themed.findColour (juce::Label::textColourId).getARGB(), 0xFF5C584Eu);
    EXPECT_EQ (ownColour.findColour (juce::Label::textColourId), juce::Colours::red);

    lookAndFeel.applyTheme (KavrelThemeId::dark);
    EXPECT_EQ (themed.findColour (juce::Label::textColourId).getARGB(), 0xFF8A877Au);

    themed.setLookAndFeel (nullptr);
    ownColour.setLookAndFeel (nullptr);
}

TEST (KavrelLookAndFeelTheme, DefaultFontFallsBackToAnInstalledFaceWhereBahnschriftIsMissing)
{
    KavrelLookAndFeel lookAndFeel;
    const auto named = juce::Typeface::createSystemTypefaceFor (juce::Font (KavrelLookAndFeel::defaultTypefaceName, 14.0f,
                                                                           juce::Font::plain));
    const auto typeface = lookAndFeel.getTypefaceForFont (juce::Font (14.0f));
    ASSERT_NE (typeface, nullptr);

    // Whether the font is installed depends on the machine, so both outcomes are accepted: an
    // empty name marks it as missing, and then some other named face has to be returned.
    if (named->getName().isEmpty())
        EXPECT_TRUE (typeface->getName().isNotEmpty()) << "a face that draws glyphs stands in";
    else
        EXPECT_EQ (typeface->getName(), KavrelLookAndFeel::defaultTypefaceName);

    EXPECT_EQ (juce::String (KavrelLookAndFeel::defaultTypefaceName), "Bahnschrift");
    EXPECT_EQ (KavrelLookAndFeel::themeNames(), juce::StringArray ({ "Obsidian & Gold", "Porcelain & Ink" }));
}

TEST (KavrelLookAndFeelReadableInk, InkIsStrengthenedOnlyWhereItWouldNotStandOut)
{
    struct Case
    {
        juce::uint32 ink, background;
        bool changes;
    };

    const Case cases[] {
        { 0xffd4af37, 0xfffaf8f4, true },  // gold on the light window
        { 0xfffffacd, 0xffe8e4dc, true },  // lemon chiffon on a light strip
        { 0xffdc143c, 0xff505059, true },  // crimson on a dark strip
        { 0xffe8e6dc, 0xff08080c, false }, // the dark theme's text
        { 0xff1a1a22, 0xfffaf8f4, false }, // the light theme's text
    };

    for (const auto& c : cases)
    {
        const juce::Colour ink (c.ink), background (c.background);
        const auto shown = KavrelLookAndFeel::readableOn (ink, background);
        // 4.5 is the WCAG minimum for normal text. Gold on the light window starts at about 2.0
        // and has to be changed, while ink that already passes must come back exactly as it was.
        EXPECT_GE (KavrelLookAndFeel::contrastRatio (shown, background), 4.5) << ink.toDisplayString (false);
        EXPECT_EQ (shown != ink, c.changes) << ink.toDisplayString (false);
    }

    // The two ends of the scale: black on white gives (1 + 0.05) / (0 + 0.05) = 21, and equal
    // colours give 1.
    EXPECT_NEAR (KavrelLookAndFeel::contrastRatio (juce::Colours::black, juce::Colours::white), 21.0, 0.01);
    EXPECT_NEAR (KavrelLookAndFeel::contrastRatio (juce::Colour (0xff777777), juce::Colour (0xff777777)), 1.0, 0.001);
}
