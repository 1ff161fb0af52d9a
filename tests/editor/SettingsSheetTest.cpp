// Renders the settings page over a stand-in window in both themes to PNG files, for a person to
// look at: scripts/screenshots.sh runs it with KAVREL_SCREENSHOT_DIR set; without it the test is skipped.

#include "editor/SettingsPage.h"
#include "helpers/ScreenshotFiles.h"
#include "look/KavrelLookAndFeel.h"

#include <gtest/gtest.h>


namespace
{
// Rows of strip-like boxes with captions, so the dimmed margins show what they cover.
class SettingsSheetBackdrop : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
        g.setFont (juce::Font (13.0f, juce::Font::bold));

        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 4; ++column)
            {
                const juce::Rectangle<float> strip ((float) (20 + column * 245), (float) (20 + row * 136), 230.0f, 120.0f);
                g.setColour (findColour (trackBackgroundColourId));
                g.fillRoundedRectangle (strip, 6.0f);
                g.setColour (findColour (juce::TextButton::buttonOnColourId));
                g.drawText ("Track " + juce::String (row * 4 + column + 1), strip.reduced (10.0f), juce::Justification::topLeft);
            }
    }
};
} // namespace

TEST (SettingsSheet, WritesThePageInBothThemes)
{
    const auto folder = ScreenshotFiles::requestedFolder();

    if (folder == juce::File())
        GTEST_SKIP() << "set KAVREL_SCREENSHOT_DIR (scripts/screenshots.sh) to write the sheet";

    for (const auto theme : { KavrelThemeId::dark, KavrelThemeId::light })
    {
        KavrelLookAndFeel lookAndFeel;
        lookAndFeel.applyTheme (theme);

        SettingsSheetBackdrop window;
        window.setLookAndFeel (&lookAndFeel);
        window.setSize (1000, 700);

        SettingsPage page (true, false, 20, 4, 12, 5, (int) theme, 1);
        window.addAndMakeVisible (page);
        page.setBounds (window.getLocalBounds());

        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile (theme == KavrelThemeId::light ? "settings-light.png" : "settings-dark.png");
        ASSERT_TRUE (ScreenshotFiles::writePng (image, file));
        window.setLookAndFeel (nullptr);
    }
}
