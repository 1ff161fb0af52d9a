/*
 * Checks the keyboard-shortcut window in three ways: its text against a full literal copy, its
 * state as an open desktop window, and its colours as pixels in a rendered picture. The tests
 * stand in for the window's owner, handing it a look-and-feel and a close callback. Each
 * look-and-feel is declared before the windows that use it, so it is destroyed after them.
 */
#include "editor/HelpWindow.h"
#include "look/KavrelLookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

// The keys name the modifier as Linux keyboards do.
TEST (HelpWindowTest, ShortcutTextIsFixedLineForLine)
{
    // After a two-space indent a key is padded to 16 characters. The longest, Ctrl+Shift+Down, has
    // 15 and so leaves one space; a longer key would mean moving the whole description column. The
    // newline after the last entry is part of the comparison too.
    const juce::String expected =
        "=== Kavrel Keyboard Shortcuts ===\n"
        "\n"
        "FILE\n"
        "  Ctrl+N          New Project\n"
        "  Ctrl+O          Open Project\n"
        "  Ctrl+S          Save\n"
        "  Ctrl+Shift+S    Save As\n"
        "\n"
        "TRANSPORT (Active Track)\n"
        "  Space           Play / Stop\n"
        "  R               Record\n"
        "  Ctrl+Z          Undo\n"
        "  Ctrl+Shift+Z    Redo\n"
        "  M               Mute\n"
        "  I               Monitor (Input)\n"
        "  Ctrl+R          Reverse\n"
        "  B               Bounce\n"
        "  Delete          Clear Track\n"
        "\n"
        "GLOBAL TRANSPORT\n"
        "  Shift+Space     Start All\n"
        "  Escape          Stop All\n"
        "  P               Pause All\n"
        "  Shift+M         Mute All\n"
        "\n"
        "NAVIGATION\n"
        "  Tab             Next Track\n"
        "  Shift+Tab       Previous Track\n"
        "  ]               Next Loop\n"
        "  [               Previous Loop\n"
        "  Ctrl+T          New Audio Track\n"
        "  Ctrl+Shift+T    New MIDI Track\n"
        "\n"
        "TEMPO / PITCH\n"
        "  Ctrl+Up         Tempo Up\n"
        "  Ctrl+Down       Tempo Down\n"
        "  Ctrl+Shift+Up   Pitch Up\n"
        "  Ctrl+Shift+Down Pitch Down\n"
        "\n"
        "VIEW\n"
        "  Ctrl+E          Effects Panel\n"
        "  Ctrl+L          Toggle Layout\n"
        "  Ctrl+,          Settings\n"
        "  Ctrl+/          Show This Help\n";

    EXPECT_EQ (HelpWindow::shortcutText(), expected);
}

TEST (HelpWindowTest, OpensOnTopWithItsTitleAndSizeAndEachWindowClosesAlone)
{
    // The editor's part: it owns the windows and deletes the one whose close button was pressed.
    KavrelLookAndFeel lookAndFeel;
    juce::OwnedArray<HelpWindow> windows;
    // removeObject also deletes what it removes, so a window is destroyed inside its own close
    // callback and must not use its members once that callback returns.
    const auto close = [&windows] (HelpWindow* window) { windows.removeObject (window); };

    windows.add (new HelpWindow (lookAndFeel, close));
    windows.add (new HelpWindow (lookAndFeel, close));

    for (auto* window : windows)
    {
        EXPECT_EQ (window->getName(), "Kavrel - Keyboard Shortcuts");
        EXPECT_TRUE (window->isAlwaysOnTop());
        EXPECT_TRUE (window->isOnDesktop());

        // The cast doubles as a check that the content is a text editor, and a null result ends
        // the test before the pointer is used.
        auto* text = dynamic_cast<juce::TextEditor*> (window->getContentComponent());
        ASSERT_NE (text, nullptr);
        EXPECT_TRUE (text->isReadOnly());
        EXPECT_EQ (text->getText(), HelpWindow::shortcutText());
        EXPECT_EQ (text->getWidth(), HelpWindow::contentWidth);
        // All six sections, the last one included, show without scrolling.
        EXPECT_GE (text->getHeight(), text->getTextHeight());
    }

    // Taken before the close, because removing the first window moves the second from index 1 to
    // index 0.
    auto* second = windows[1];
    windows[0]->closeButtonPressed();
    ASSERT_EQ (windows.size(), 1);
    EXPECT_EQ (windows[0], second);
    EXPECT_TRUE (second->isOnDesktop());
}

// In a picture of the window, its background is the theme's and its text stands out from it;
// a theme chosen while the window is open reaches it too.
TEST (HelpWindowTest, TakesTheColoursOfTheThemeAndFollowsAChange)
{
    KavrelLookAndFeel lookAndFeel;
    lookAndFeel.applyTheme (KavrelThemeId::dark);
    HelpWindow window (lookAndFeel, [] (HelpWindow*) {});

    // Dark is already set, so each of the three steps is a real change, and the return to light
    // would show a colour left over from dark.
    for (const auto theme : { KavrelThemeId::light, KavrelThemeId::dark, KavrelThemeId::light })
    {
        lookAndFeel.applyTheme (theme);
        window.sendLookAndFeelChange();
        const auto background = lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
        auto* text = window.getContentComponent();
        ASSERT_NE (text, nullptr);
        // The text's bounds are relative to the window, so the picture holds the content area
        // without the title bar.
        const auto picture = window.createComponentSnapshot (text->getBounds(), true, 1.0f);

        std::map<juce::uint32, int> counts;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                ++counts[picture.getPixelAt (x, y).getARGB()];

        // Letters cover far less area than what lies behind them, so the most frequent pixel
        // colour is taken as the background.
        const auto commonest = std::max_element (counts.begin(), counts.end(),
                                                 [] (auto& a, auto& b) { return a.second < b.second; });
        EXPECT_EQ (juce::Colour (commonest->first), background) << (int) theme;

        // Smoothed letter edges give many blends of text and background, so only the highest
        // contrast found is held to the limit.
        double strongest = 0.0;
        for (const auto& entry : counts)
            strongest = std::max (strongest, KavrelLookAndFeel::contrastRatio (juce::Colour (entry.first), background));

        EXPECT_GE (strongest, 7.0) << (int) theme;
    }
}
