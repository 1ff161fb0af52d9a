#include "editor/HelpWindow.h"

#include <gtest/gtest.h>

TEST (HelpWindowTest, ShortcutTextIsFixedLineForLine)
{
    const juce::String expected =
        "=== Kavrel Keyboard Shortcuts ===\n"
        "\n"
        "FILE\n"
        "  Cmd+N           New Project\n"
        "  Cmd+O           Open Project\n"
        "  Cmd+S           Save\n"
        "  Cmd+Shift+S     Save As\n"
        "\n"
        "TRANSPORT (Active Track)\n"
        "  Space           Play / Stop\n"
        "  R               Record\n"
        "  Cmd+Z           Undo\n"
        "  Cmd+Shift+Z     Redo\n"
        "  M               Mute\n"
        "  I               Monitor (Input)\n"
        "  Cmd+R           Reverse\n"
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
        "  Cmd+T           New Audio Track\n"
        "  Cmd+Shift+T     New MIDI Track\n"
        "\n"
        "TEMPO / PITCH\n"
        "  Cmd+Up          Tempo Up\n"
        "  Cmd+Down        Tempo Down\n"
        "  Cmd+Shift+Up    Pitch Up\n"
        "  Cmd+Shift+Down  Pitch Down\n"
        "\n"
        "VIEW\n"
        "  Cmd+E           Effects Panel\n"
        "  Cmd+L           Toggle Layout\n"
        "  Cmd+,           Settings\n"
        "  Cmd+/           Show This Help\n";

    EXPECT_EQ (HelpWindow::shortcutText(), expected);
}

TEST (HelpWindowTest, OpensOnTopWithItsTitleAndSizeAndEachWindowClosesAlone)
{
    // The editor's part: it owns the windows and deletes the one whose close button was pressed.
    juce::OwnedArray<HelpWindow> windows;
    const auto close = [&windows] (HelpWindow* window) { windows.removeObject (window); };

    windows.add (new HelpWindow (close));
    windows.add (new HelpWindow (close));

    for (auto* window : windows)
    {
        EXPECT_EQ (window->getName(), "Kavrel - Keyboard Shortcuts");
        EXPECT_EQ (window->getWidth(), 440);
        EXPECT_EQ (window->getHeight(), 540);
        EXPECT_TRUE (window->isAlwaysOnTop());
        EXPECT_TRUE (window->isOnDesktop());

        auto* text = dynamic_cast<juce::TextEditor*> (window->getContentComponent());
        ASSERT_NE (text, nullptr);
        EXPECT_TRUE (text->isReadOnly());
        EXPECT_EQ (text->getText(), HelpWindow::shortcutText());
    }

    auto* second = windows[1];
    windows[0]->closeButtonPressed();
    ASSERT_EQ (windows.size(), 1);
    EXPECT_EQ (windows[0], second);
    EXPECT_TRUE (second->isOnDesktop());
}
