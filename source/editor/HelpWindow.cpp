/*
 * Turns a fixed table of shortcuts into one string and shows it in a window sized to that string.
 * shortcutText walks the sections and puts in the platform's modifier name; it is static, so the
 * text can be had without a window. The constructor places the text in a read-only editor,
 * measures it, fits the window around it and shows it. A change of look and feel recolours the
 * window and its text together, and closing is left to the callback given at construction.
 */
#include "editor/HelpWindow.h"

#include "look/KavrelLookAndFeel.h"

namespace
{
// The command modifier as the platform's keyboards name it.
const juce::String& commandModifierName()
{
#if JUCE_MAC
    static const juce::String name ("Cmd");
#else
    static const juce::String name ("Ctrl");
#endif
    return name;
}

// Each row holds the key text first and the command's name second. Keys are written with "Cmd" on
// every platform; shortcutText swaps it.
struct ShortcutSection
{
    const char* heading;
    std::vector<std::pair<const char*, const char*>> rows;
};

// The rows are plain text and do not follow the key mappings, so a shortcut changed elsewhere has
// to be changed here too.
const std::vector<ShortcutSection>& shortcutSections()
{
    static const std::vector<ShortcutSection> sections {
        { "FILE", { { "Cmd+N", "New Project" }, { "Cmd+O", "Open Project" }, { "Cmd+S", "Save" }, { "Cmd+Shift+S", "Save As" } } },
        { "TRANSPORT (Active Track)",
          { { "Space", "Play / Stop" }, { "R", "Record" }, { "Cmd+Z", "Undo" }, { "Cmd+Shift+Z", "Redo" }, { "M", "Mute" },
            { "I", "Monitor (Input)" }, { "Cmd+R", "Reverse" }, { "B", "Bounce" }, { "Delete", "Clear Track" } } },
        { "GLOBAL TRANSPORT", { { "Shift+Space", "Start All" }, { "Escape", "Stop All" }, { "P", "Pause All" }, { "Shift+M", "Mute All" } } },
        { "NAVIGATION",
          { { "Tab", "Next Track" }, { "Shift+Tab", "Previous Track" }, { "]", "Next Loop" }, { "[", "Previous Loop" },
            { "Cmd+T", "New Audio Track" }, { "Cmd+Shift+T", "New MIDI Track" } } },
        { "TEMPO / PITCH",
          { { "Cmd+Up", "Tempo Up" }, { "Cmd+Down", "Tempo Down" }, { "Cmd+Shift+Up", "Pitch Up" }, { "Cmd+Shift+Down", "Pitch Down" } } },
        { "VIEW", { { "Cmd+E", "Effects Panel" }, { "Cmd+L", "Toggle Layout" }, { "Cmd+,", "Settings" }, { "Cmd+/", "Show This Help" } } },
    };
    return sections;
}
} // namespace

juce::String HelpWindow::shortcutText()
{
    juce::String text ("=== Kavrel Keyboard Shortcuts ===\n\n");
    const auto& sections = shortcutSections();

    for (size_t i = 0; i < sections.size(); ++i)
    {
        text << sections[i].heading << "\n";

        // Off macOS "Cmd+Shift+S" becomes "Ctrl+Shift+S", 12 characters, and gets 4 spaces to
        // reach column 16, where the names line up. The swap comes before the padding because the
        // two modifier names differ in length.
        for (const auto& [key, name] : sections[i].rows)
            text << "  " << juce::String (key).replace ("Cmd", commandModifierName()).paddedRight (' ', 16) << name
                 << "\n";

        if (i + 1 < sections.size())
            text << "\n";
    }

    return text;
}

HelpWindow::HelpWindow (juce::LookAndFeel& lookAndFeel, std::function<void (HelpWindow*)> onClose)
    : juce::DocumentWindow ("Kavrel - Keyboard Shortcuts",
                            lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton),
      onCloseRequested (std::move (onClose))
{
    auto text = std::make_unique<juce::TextEditor>();
    // Word wrap is off, so a long row is not broken and the columns hold.
    text->setMultiLine (true, false);
    text->setReadOnly (true);
    text->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), "Regular", 13.0f));
    text->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    // The width has to be set before the text is measured; the height of 100 lasts only until
    // then.
    text->setSize (contentWidth, 100);
    text->setText (shortcutText(), false);
    // Every section shows without scrolling, on any screen that is tall enough for the text.
    const auto screenHeight = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                                  ? juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getHeight()
                                  : 1080;
    const auto wholeTextHeight = text->getTextHeight() + textMargin;
    // With 1080 pixels of usable screen the editor gets at most 1040; a longer text scrolls inside
    // it.
    text->setSize (contentWidth, juce::jmin (wholeTextHeight, screenHeight - titleBarAllowance));

    // The window takes ownership of the editor and, through the true, resizes itself to fit it, so
    // getWidth and getHeight below give the final size.
    setContentOwned (text.release(), true);
    // This triggers lookAndFeelChanged, which colours the text only if the editor is already the
    // content component.
    setLookAndFeel (&lookAndFeel);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    setAlwaysOnTop (true);
    toFront (true);
}

// The text takes the theme's button text, which stands out from the window's background.
void HelpWindow::lookAndFeelChanged()
{
    juce::DocumentWindow::lookAndFeelChanged();
    // From the look and feel itself: the window keeps a background colour of its own.
    auto& lookAndFeel = getLookAndFeel();
    const auto background = lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
    setBackgroundColour (background);

    if (auto* text = dynamic_cast<juce::TextEditor*> (getContentComponent()))
    {
        text->setColour (juce::TextEditor::textColourId,
                         KavrelLookAndFeel::readableOn (lookAndFeel.findColour (juce::TextButton::textColourOffId), background));
        // Setting the colour affects only text added later, so the text already there is
        // recoloured separately.
        text->applyColourToAllText (text->findColour (juce::TextEditor::textColourId));
    }
}

void HelpWindow::closeButtonPressed()
{
    if (onCloseRequested != nullptr)
        onCloseRequested (this);
}
