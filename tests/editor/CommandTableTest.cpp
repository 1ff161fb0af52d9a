/*
 * Pins down the command table as seen through JUCE's command manager: identifiers, names,
 * categories, default keys and menu layout. TableCommandTarget registers the table's commands with
 * its own manager, which then answers lookups by identifier or key press and sends an invoked
 * command back to perform. expectedCommands() spells the table out by hand, in order, while the
 * later tests use the named constants. MainMenu is built over the same target and read back item
 * by item.
 */
#include "editor/CommandTable.h"
#include "editor/MainMenu.h"

#include <gtest/gtest.h>

namespace
{
// Stands in for the header bar: the command target and menu manager over the table.
class TableCommandTarget : public juce::ApplicationCommandTarget, public MenuManager
{
public:
    // Registering calls getAllCommands and getCommandInfo on this object, which works in the
    // constructor body because the manager member already exists and the overrides are this
    // class's own. It also seeds the key mappings with the default keys. Invoked commands then go
    // to the first target.
    TableCommandTarget()
    {
        commandManager.registerAllCommandsForTarget (this);
        commandManager.setFirstCommandTarget (this);
    }

    // The manager keeps a bare pointer to its first target, so it is cleared before the target
    // goes.
    ~TableCommandTarget() override { commandManager.setFirstCommandTarget (nullptr); }

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override { CommandTable::appendAllIds (commands); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& result) override { CommandTable::fillInfo (id, result); }

    // Only logs the command, in order of invocation; returning true reports it as handled.
    bool perform (const InvocationInfo& info) override
    {
        performed.push_back (info.commandID);
        return true;
    }

    // Passes on this target's own manager, the one the menu test expects to find in the command
    // items.
    void createMenu (juce::PopupMenu& menu, const juce::String& menuName) override
    {
        MainMenu::addCommandItems (menu, menuName, commandManager);
    }

    juce::ApplicationCommandManager commandManager;
    std::vector<juce::CommandID> performed;
};

// One row of the expected table. An invalid key, as in noKey, means the command has no default
// key.
struct ExpectedCommand
{
    // The rows give plain numbers instead of the CommandIds constants, so a changed constant makes
    // the test fail.
    juce::CommandID id;
    const char* name;
    const char* category;
    juce::KeyPress key;
};

// commandModifier is the Command key on macOS and Ctrl on other desktops, so the same rows hold on
// both.
const juce::ModifierKeys command { juce::ModifierKeys::commandModifier };
const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
const juce::ModifierKeys commandShift { juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier };
const juce::ModifierKeys none;
const juce::KeyPress noKey;

// Rows are compared by position, so they follow the table's order and not the numbers: Save,
// 0x300011, comes before Save As, 0x300010, and Toggle Layout, 0x300150, before Record, 0x300100.
std::vector<ExpectedCommand> expectedCommands()
{
    using K = juce::KeyPress;
    return {
        { 0x300000, "New Project", "General", K ('n', command, 0) },
        { 0x300003, "Open...", "General", K ('o', command, 0) },
        { 0x300011, "Save", "General", K ('s', command, 0) },
        { 0x300010, "Save As...", "General", K ('s', commandShift, 0) },
        { 0x300030, "Settings", "Settings", K (',', command, 0) },
        { 0x300040, "Effects Panel", "View", K ('e', command, 0) },
        { 0x300150, "Toggle Layout", "View", K ('l', command, 0) },
        { 0x300100, "Record", "Transport", K ('r', none, 0) },
        { 0x300101, "Play / Stop", "Transport", K (K::spaceKey, none, 0) },
        { 0x300102, "Stop", "Transport", noKey },
        { 0x300103, "Clear Track", "Transport", K (K::deleteKey, none, 0) },
        { 0x300104, "Reverse", "Transport", K ('r', command, 0) },
        { 0x300105, "Mute", "Transport", K ('m', none, 0) },
        { 0x300106, "Solo", "Transport", K ('s', none, 0) },
        { 0x300107, "Monitor", "Transport", K ('i', none, 0) },
        { 0x300108, "Bounce", "Transport", K ('b', none, 0) },
        { 0x300110, "Undo", "Transport", K ('z', command, 0) },
        { 0x300111, "Redo", "Transport", K ('z', commandShift, 0) },
        { 0x300120, "Start All", "Transport", K (K::spaceKey, shift, 0) },
        { 0x300121, "Stop All", "Transport", K (K::escapeKey, none, 0) },
        { 0x300122, "Pause All", "Transport", K ('p', none, 0) },
        { 0x300123, "Mute All", "Transport", K ('m', shift, 0) },
        { 0x300124, "Clear All", "Transport", noKey },
        { 0x300130, "Next Track", "Navigation", K (K::tabKey, none, 0) },
        { 0x300131, "Previous Track", "Navigation", K (K::tabKey, shift, 0) },
        { 0x300132, "Next Loop", "Navigation", K (']', none, 0) },
        { 0x300133, "Previous Loop", "Navigation", K ('[', none, 0) },
        { 0x300134, "New Audio Track", "Navigation", K ('t', command, 0) },
        { 0x300135, "New MIDI Track", "Navigation", K ('t', commandShift, 0) },
        { 0x300140, "Tempo Up", "Transport", K (K::upKey, command, 0) },
        { 0x300141, "Tempo Down", "Transport", K (K::downKey, command, 0) },
        { 0x300142, "Pitch Up", "Transport", K (K::upKey, commandShift, 0) },
        { 0x300143, "Pitch Down", "Transport", K (K::downKey, commandShift, 0) },
        { 0x300200, "Keyboard Shortcuts", "General", K ('/', command, 0) },
        { 0x300201, "User Guide (PDF)", "General", noKey },
    };
}
} // namespace

TEST (CommandTableTest, ListsTheThirtyFiveCommandsWithTheirNamesCategoriesAndDefaultKeys)
{
    TableCommandTarget target;
    juce::Array<juce::CommandID> ids;
    target.getAllCommands (ids);
    const auto expected = expectedCommands();
    // The loop below indexes ids by the expected rows, so a length mismatch has to end the test
    // here.
    ASSERT_EQ (ids.size(), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& row = expected[i];
        SCOPED_TRACE (row.name);
        EXPECT_EQ (ids[(int) i], row.id);

        const auto* info = target.commandManager.getCommandForID (row.id);
        ASSERT_NE (info, nullptr);
        EXPECT_EQ (info->shortName, row.name);
        EXPECT_EQ (info->categoryName, row.category);
        // No flags means neither disabled nor ticked, which agrees with the enabled, unticked
        // items in the menu test.
        EXPECT_EQ (info->flags, 0);
        EXPECT_FALSE (info->description.isEmpty());

        // Asks the mappings, which registration filled from the default keys, so this checks the
        // keys in force.
        const auto keys = target.commandManager.getKeyMappings()->getKeyPressesAssignedToCommand (row.id);
        if (row.key.isValid())
        {
            ASSERT_EQ (keys.size(), 1);
            EXPECT_EQ (keys[0].getKeyCode(), row.key.getKeyCode());
            EXPECT_EQ (keys[0].getModifiers(), row.key.getModifiers());
            // JUCE treats character 0 as matching any character, so a stored shift + 'm' also
            // matches a press that carries 'M'.
            EXPECT_EQ (keys[0].getTextCharacter(), 0);
        }
        else
        {
            EXPECT_TRUE (keys.isEmpty());
        }
    }
}

TEST (CommandTableTest, AppendsToWhatTheArrayHoldsAndLeavesUnknownIdsUntouched)
{
    juce::Array<juce::CommandID> ids { 7, 8 };
    CommandTable::appendAllIds (ids);
    // Two entries already there plus 35 commands; the first command lands behind them at index 2.
    ASSERT_EQ (ids.size(), 37);
    EXPECT_EQ (ids[0], 7);
    EXPECT_EQ (ids[2], CommandIds::newProject);

    // A number in the gap between New Project and Open, the one just past User Guide, and 0, which
    // JUCE uses for no command.
    for (juce::CommandID unknown : { 0x300001, 0x300202, 0 })
    {
        juce::ApplicationCommandInfo info (unknown);
        info.shortName = "untouched";
        CommandTable::fillInfo (unknown, info);
        EXPECT_EQ (info.shortName, "untouched");
        EXPECT_TRUE (info.defaultKeypresses.isEmpty());
    }
}

TEST (CommandTableTest, KeyPressesFindTheirCommandThroughTheModifiers)
{
    TableCommandTarget target;
    auto& mappings = *target.commandManager.getKeyMappings();
    using K = juce::KeyPress;

    // An expected 0 means that no command is found. Delete clears a track but backspace must not,
    // and r or s leads to another command once a modifier is added.
    const std::vector<std::pair<K, juce::CommandID>> cases {
        { K ('r', none, 0), CommandIds::record },
        { K ('r', command, 0), CommandIds::reverse },
        { K ('s', none, 0), CommandIds::solo },
        { K ('s', command, 0), CommandIds::saveProject },
        { K ('s', commandShift, 0), CommandIds::saveProjectAs },
        { K ('m', shift, 0), CommandIds::muteAll },
        { K ('M', shift, 'M'), CommandIds::muteAll },
        { K (K::tabKey, shift, 0), CommandIds::previousTrack },
        { K (K::deleteKey, none, 0), CommandIds::clearTrack },
        { K (K::spaceKey, shift, 0), CommandIds::startAll },
        { K ('z', commandShift, 0), CommandIds::redo },
        { K (K::upKey, commandShift, 0), CommandIds::pitchUp },
        { K (K::backspaceKey, none, 0), 0 },
        { K ('x', none, 0), 0 },
    };

    for (const auto& [key, id] : cases)
        EXPECT_EQ (mappings.findCommandForKeyPress (key), id) << key.getTextDescription();
}

TEST (CommandTableTest, AKeyPressInvokesItsCommandAtOnceAndAnUnmappedOneIsNotConsumed)
{
    TableCommandTarget target;
    juce::Component window;
    auto& mappings = *target.commandManager.getKeyMappings();

    // No message loop runs here, so the command has to reach perform during the call itself. The
    // false for backspace leaves that key to other handlers.
    EXPECT_TRUE (mappings.keyPressed (juce::KeyPress ('r', none, 'r'), &window));
    EXPECT_FALSE (mappings.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey), &window));
    // Braces make a vector holding this one identifier; parentheses would make one of that many
    // zeros.
    EXPECT_EQ (target.performed, std::vector<juce::CommandID> { CommandIds::record });
}

TEST (MainMenuTest, EachMenuListsItsCommandsWithSeparatorsByNameAlone)
{
    TableCommandTarget target;
    MainMenu model (&target);
    EXPECT_EQ (model.getMenuBarNames(), juce::StringArray ({ "File", "Transport", "Navigation", "View", "Help" }));

    // The last two rows expect nothing: "view" shows that names match by case, and "Edit" that an
    // unknown name gives an empty menu.
    const std::vector<std::pair<juce::String, juce::StringArray>> menus {
        { "File", { "New Project", "Open...", "Save", "Save As..." } },
        { "Transport", { "Record", "Play / Stop", "Stop", "Mute", "Solo", "Monitor", "Reverse", "Bounce", "Clear Track",
                         "---", "Undo", "Redo", "---", "Start All", "Stop All", "Pause All", "Mute All", "Clear All",
                         "---", "Tempo Up", "Tempo Down", "Pitch Up", "Pitch Down" } },
        { "Navigation", { "Next Track", "Previous Track", "Next Loop", "Previous Loop", "---", "New Audio Track", "New MIDI Track" } },
        { "View", { "Settings", "Effects Panel", "Toggle Layout" } },
        { "Help", { "Keyboard Shortcuts", "User Guide (PDF)" } },
        { "view", {} },
        { "Edit", {} },
    };

    // Shared by the menus, so a command listed in two of them is caught as well as one repeated
    // within a menu.
    std::set<juce::CommandID> listed;
    for (const auto& [name, items] : menus)
    {
        SCOPED_TRACE (name);
        // 99 lies outside the five menus, so a lookup by index could not find the right items.
        const auto menu = model.getMenuForIndex (99, name);
        juce::StringArray shown;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            shown.add (item.isSeparator ? "---" : item.text);

            if (! item.isSeparator)
            {
                EXPECT_TRUE (item.isEnabled);
                EXPECT_FALSE (item.isTicked);
                // The menu draws the shortcut from the manager's mappings, so it follows them.
                EXPECT_EQ (item.commandManager, &target.commandManager);
                EXPECT_TRUE (listed.insert (item.itemID).second) << "listed twice: " << item.text;
            }
        }

        EXPECT_EQ (shown, items);
    }

    // 4 + 20 + 6 + 3 + 2 from File to Help. As no identifier repeats, each of the 35 registered
    // commands sits in exactly one menu.
    EXPECT_EQ (listed.size(), 35u);
}
