/*
 * Tests the effects panel with real test plug-ins, a real host and captured dialogs. The fixture
 * owns a chain and its busy flag and shows them in the panel through showTrackChain. Plug-ins are
 * then chosen as a user would choose them: the slot menu is opened, DialogCapture keeps its
 * callback, and choose calls it with an item ID. The tests look at the chain itself, at the slot
 * buttons that mirror it, and at the alerts, editor windows and pixels that result. Button clicks
 * made with triggerClick arrive only when the message loop runs.
 */
#include "look/KavrelLookAndFeel.h"
#include "project/TestPlugins.h"
#include "tracks/TrackGroup.h"
#include "views/PanelTestSupport.h"
#include "views/PluginChainEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using PanelTestSupport::DialogCapture;
using PanelTestSupport::textsAt;

namespace PluginChainEditorTest
{
    constexpr double chainTestRate = 44100.0;
    constexpr int chainTestBlock = 256;

    class EffectsPanel : public ::testing::Test
    {
    protected:
        EffectsPanel()
        {
            // Both types must be in the host's list before a menu opens, because item IDs are
            // counted from positions in that list.
            gainType = TestPlugins::addKnownType (host, TestPlugins::gainBundle());
            toneType = TestPlugins::addKnownType (host, TestPlugins::toneBundle());
            panel.setBounds (0, 0, 400, 200);
        }

        ~EffectsPanel() override
        {
            // chain and busy are declared after the panel and so are destroyed before it.
            // Detaching here keeps the panel from holding pointers to them while it is torn down
            // itself.
            panel.setGroup (nullptr, 0.0, 0);
        }

        void showTrackChain (EffectChainTarget target = EffectChainTarget::audioTrack, double rate = chainTestRate)
        {
            // Does nothing if the panel already shows this chain, so a test that needs another
            // rate or target must pass it on the first call or change to another chain in between.
            panel.setTarget (target, &chain, &busy, "Track 1 Effects", rate, chainTestBlock, 2);
        }

        int indexOf (const juce::PluginDescription& type) const
        {
            const auto types = host.knownPlugins.getTypes();

            for (int k = 0; k < types.size(); ++k)
                if (types.getReference (k).isDuplicateOf (type))
                    return k;

            // With -1, choosePlugin would ask for the ID just below firstTypeItem, so it must be
            // given a type that the host lists.
            return -1;
        }

        // Picks a plug-in for a slot through the slot's menu.
        void choosePlugin (int slot, const juce::PluginDescription& type)
        {
            panel.showPluginMenu (slot);
            // Item IDs follow the host's list and not the order on screen: the type at index 1 has
            // the ID firstTypeItem + 1, whichever submenu shows it. The plug-in is loaded inside
            // this call, so the chain can be checked right after it.
            dialogs.choose (PluginChainEditor::firstTypeItem + indexOf (type));
        }

        void chooseFromSlotMenu (int slot, int itemId)
        {
            panel.showPluginMenu (slot);
            dialogs.choose (itemId);
        }

        juce::StringArray chainNames() const
        {
            juce::StringArray names;

            for (const auto& slot : chain)
                names.add (slot.description.name);

            return names;
        }

        // Declared first, so the captured dialog functions stay in place until the panel and the
        // host are gone.
        DialogCapture dialogs;
        // Must come before the panel, which is built with a reference to it and so has to be
        // destroyed first.
        PluginHost host;
        PluginChainEditor panel { host };
        juce::PluginDescription gainType, toneType;
        std::vector<PluginSlot> chain;
        std::atomic<bool> busy { false };
    };
}

using namespace PluginChainEditorTest;

TEST_F (EffectsPanel, BeforeAnyTargetEverySlotIsEmptyAndClickingOneOpensNoMenu)
{
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (panel.titleLabel.getText(), "");

    for (auto* slot : panel.slotButtons)
    {
        EXPECT_FALSE (slot->hasPlugin);
        // The handler is called directly, so the press reaches the slot even though the panel is
        // hidden.
        slot->mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                           slot, slot, juce::Time(), {}, juce::Time(), 1, false });
    }

    EXPECT_EQ (dialogs.menusShown, 0);
    EXPECT_EQ (panel.trackButton.getButtonText(), "Track");
    EXPECT_EQ (panel.groupButton.getButtonText(), "Group");
    EXPECT_EQ (panel.masterButton.getButtonText(), "Master");
    EXPECT_EQ (panel.addPluginButton.getButtonText(), "Add Plugin...");
    EXPECT_EQ (panel.addFolderButton.getButtonText(), "Add Folder...");
    EXPECT_EQ (panel.scanButton.getButtonText(), "Scan Folders");
}

TEST_F (EffectsPanel, TargetsSetTheTitleTheSettingsAndTheColourOfTheirButton)
{
    const auto colourOf = [] (juce::TextButton& button) { return button.findColour (juce::TextButton::buttonColourId); };
    const auto colours = PluginChainEditor::paletteOf (panel.getLookAndFeel());
    // If the two colours were equal, the checks below could not tell the current button from the
    // others.
    ASSERT_NE (colours.currentTarget, colours.target);

    showTrackChain (EffectChainTarget::midiTrack);
    EXPECT_EQ (panel.titleLabel.getText(), "Track 1 Effects");
    EXPECT_EQ (panel.shownChain, &chain);
    // Audio and MIDI tracks share one button, so a MIDI target lights the Track button too.
    EXPECT_EQ (colourOf (panel.trackButton), colours.currentTarget);
    EXPECT_EQ (colourOf (panel.groupButton), colours.target);

    // The chain already on show changes nothing, not even the stored settings.
    panel.setTarget (EffectChainTarget::midiTrack, &chain, &busy, "Other", 96000.0, 64, 8);
    EXPECT_EQ (panel.titleLabel.getText(), "Track 1 Effects");
    EXPECT_EQ (panel.sampleRate, chainTestRate);
    EXPECT_EQ (panel.numChannels, 2);

    TrackGroup group (2, "C");
    panel.setGroup (&group, 48000.0, 128);
    EXPECT_EQ (panel.titleLabel.getText(), "Group C Effects");
    EXPECT_EQ (panel.target, EffectChainTarget::group);
    EXPECT_EQ (panel.shownChain, &group.pluginChain);
    EXPECT_EQ (panel.shownChainBusy, &group.chainBusy);
    EXPECT_EQ (panel.group, &group);
    EXPECT_EQ (panel.numChannels, 2) << "no bus yet";
    EXPECT_EQ (colourOf (panel.groupButton), colours.currentTarget);
    EXPECT_EQ (colourOf (panel.trackButton), colours.target);

    TrackGroup wideGroup (3, "D");
    // The channel count comes from the group's bus buffer if it has one; without it, as for the
    // group before, it is 2.
    wideGroup.busBuffer = std::make_unique<juce::AudioBuffer<float>> (6, 128);
    panel.setGroup (&wideGroup, 48000.0, 128);
    EXPECT_EQ (panel.numChannels, 6);

    // A null group is how a target is cleared: the chain and group pointers go, but the button
    // colours are left as they were.
    panel.setGroup (nullptr, 48000.0, 128);
    EXPECT_EQ (panel.titleLabel.getText(), "No Target Selected");
    EXPECT_EQ (panel.target, EffectChainTarget::none);
    EXPECT_EQ (panel.shownChain, nullptr);
    EXPECT_EQ (panel.group, nullptr);
    EXPECT_EQ (colourOf (panel.groupButton), colours.currentTarget) << "the colours stay";

    std::vector<EffectChainTarget> asked;
    // Only the request for the master is answered with a chain. The clicks on Group and Track are
    // merely reported, so the title and the colours must still be the master's after all three.
    panel.onTargetSelected = [&] (EffectChainTarget target)
    {
        asked.push_back (target);

        if (target == EffectChainTarget::master)
            panel.setTarget (target, &chain, &busy, "Master Effects", chainTestRate, chainTestBlock, 2);
    };

    panel.masterButton.triggerClick();
    panel.groupButton.triggerClick();
    panel.trackButton.triggerClick();
    // triggerClick only posts the click; without this loop the list of requests would still be
    // empty.
    PanelTestSupport::runMessageLoop();
    // The Track button asks for audioTrack; it is up to the receiver of the callback to show a
    // MIDI track's chain instead.
    EXPECT_EQ (asked, (std::vector<EffectChainTarget> { EffectChainTarget::master, EffectChainTarget::group,
                                                        EffectChainTarget::audioTrack }));
    EXPECT_EQ (panel.titleLabel.getText(), "Master Effects");
    EXPECT_EQ (colourOf (panel.masterButton), colours.currentTarget);
    EXPECT_EQ (colourOf (panel.groupButton), colours.target);
}

// The panel, its slots and its buttons take the theme's colours: light on the light theme, and
// every text stands out from what it is drawn on.
TEST_F (EffectsPanel, FollowsTheThemeAndKeepsItsTextsReadable)
{
    KavrelLookAndFeel lookAndFeel;
    panel.setLookAndFeel (&lookAndFeel);
    showTrackChain();
    choosePlugin (0, gainType);
    choosePlugin (1, gainType);
    // Set on the chain behind the panel's back, so the buttons learn of it only through
    // refreshSlotButtons.
    chain[1].bypassed = true;
    panel.refreshSlotButtons();

    for (const auto theme : { KavrelThemeId::dark, KavrelThemeId::light })
    {
        lookAndFeel.applyTheme (theme);
        // Applying a theme changes colours inside the look and feel; this broadcast makes the
        // panel and its children take them up before they are drawn.
        panel.sendLookAndFeelChange();
        const auto colours = PluginChainEditor::paletteOf (lookAndFeel);
        const auto background = lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
        const auto light = theme == KavrelThemeId::light;

        const auto picture = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        // The slots end at x = 396, so the pixel at 397 lies in the margin and shows the panel's
        // own ground.
        EXPECT_EQ (picture.getPixelAt (panel.getWidth() - 3, panel.getHeight() / 2), colours.panel) << (int) theme;
        EXPECT_EQ (colours.panel.getPerceivedBrightness() > 0.5f, light);
        EXPECT_EQ (background.getPerceivedBrightness() > 0.5f, light);

        // Each pair is a text colour and the ground it is drawn on. The Track button is paired
        // with the current colour because showTrackChain selected an audio track; the Group button
        // stands for the idle ones.
        const std::pair<juce::Colour, juce::Colour> textsOnGrounds[] {
            { panel.titleLabel.findColour (juce::Label::textColourId), colours.panel },
            { panel.trackButton.findColour (juce::TextButton::textColourOffId), colours.currentTarget },
            { panel.groupButton.findColour (juce::TextButton::textColourOffId), colours.target },
            { colours.text, colours.currentTarget },
            { colours.bypassedText, colours.bypassed },
            { colours.bypassBadge, colours.bypassed },
        };

        for (const auto& [text, ground] : textsOnGrounds)
            EXPECT_GE (KavrelLookAndFeel::contrastRatio (text, ground), 4.5)
                << (int) theme << ": " << text.toDisplayString (true) << " on " << ground.toDisplayString (true);
    }

    // The look and feel is local and is destroyed before the fixture's panel, so the panel has to
    // let go of it first.
    panel.setLookAndFeel (nullptr);
}

TEST_F (EffectsPanel, TheSlotMenuListsEffectsBeforeInstrumentsAndNoInstrumentsForAudioTracksOrTheMaster)
{
    struct Case
    {
        EffectChainTarget target;
        juce::StringArray topLevel;
        bool listsInstrument;
    };

    const Case cases[] = {
        { EffectChainTarget::audioTrack, { "Effects" }, false },
        { EffectChainTarget::master, { "Effects" }, false },
        { EffectChainTarget::midiTrack, { "Effects", "Instruments" }, true },
        { EffectChainTarget::group, { "Effects", "Instruments" }, true },
    };

    for (const auto& c : cases)
    {
        // Sets the target field directly and shows no chain, so the menu has only its plug-in
        // submenus and no items for an occupied slot.
        const auto menu = PanelTestSupport::menuEntries (
            [&] { panel.target = c.target; return panel.buildPluginMenu (0, host.knownPlugins.getTypes()); }());
        EXPECT_EQ (textsAt (menu, {}), c.topLevel) << static_cast<int> (c.target);
        EXPECT_EQ (textsAt (menu, "Effects"), juce::StringArray (gainType.name + " (VST3)"));
        // Where the Instruments submenu is absent, textsAt returns an empty list and contains is
        // false, so one check serves both kinds of target.
        EXPECT_EQ (textsAt (menu, "Instruments").contains (toneType.name + " (VST3)"), c.listsInstrument);
    }

    // An empty list of types must still give a menu that says what to do, with its single item
    // disabled so that it cannot be chosen.
    const auto empty = PanelTestSupport::menuEntries (panel.buildPluginMenu (0, {}));
    ASSERT_EQ (empty.size(), 1u);
    EXPECT_EQ (empty[0].id, PluginChainEditor::noPluginsItem);
    EXPECT_EQ (empty[0].text, "No plugins - use Add Plugin or Scan Folders");
    EXPECT_FALSE (empty[0].enabled);
}

TEST_F (EffectsPanel, AnOccupiedSlotAddsRemoveBypassAndOpenEditorAndBypassFlips)
{
    showTrackChain();
    choosePlugin (0, gainType);
    ASSERT_EQ (chain.size(), 1u);

    panel.showPluginMenu (0);
    auto entries = dialogs.entries();
    EXPECT_EQ (textsAt (entries, {}), juce::StringArray ("Effects", "Remove Plugin", "Bypass", "Open Editor"));
    std::vector<PanelTestSupport::MenuEntry> topLevel;
    std::copy_if (entries.begin(), entries.end(), std::back_inserter (topLevel), [] (const auto& e) { return e.path.isEmpty(); });
    // Five entries against the four texts above, because textsAt skips the separator: Effects is
    // at 0, the separator at 1 and the three commands at 2 to 4.
    ASSERT_EQ (topLevel.size(), 5u);
    EXPECT_TRUE (topLevel[1].isSeparator);
    EXPECT_EQ (topLevel[2].id, PluginChainEditor::removeItem);
    EXPECT_EQ (topLevel[3].id, PluginChainEditor::bypassItem);
    EXPECT_EQ (topLevel[4].id, PluginChainEditor::openEditorItem);
    dialogs.choose (PluginChainEditor::bypassItem);
    EXPECT_TRUE (chain[0].bypassed.load());
    // The button follows without a call to refreshSlotButtons from the test, so the menu handler
    // has updated it.
    EXPECT_TRUE (panel.slotButtons[0]->bypassed);

    panel.showPluginMenu (0);
    // The bypass item changes its text to "Enable" while the plug-in is bypassed.
    EXPECT_TRUE (textsAt (dialogs.entries(), {}).contains ("Enable"));
    // Dismisses the menu and leaves the plug-in bypassed.
    dialogs.choose (0);

    panel.showPluginMenu (1);
    EXPECT_EQ (textsAt (dialogs.entries(), {}), juce::StringArray ("Effects")) << "an empty slot offers plug-ins only";
    dialogs.choose (0);
}

TEST_F (EffectsPanel, ChosenPluginsAppendContiguouslyReplaceInPlaceAndRemovalMovesTheRestUp)
{
    showTrackChain (EffectChainTarget::group);

    choosePlugin (3, gainType);
    ASSERT_EQ (chain.size(), 1u) << "slot 4 of an empty chain lands in slot 1";
    EXPECT_TRUE (panel.slotButtons[0]->hasPlugin);
    EXPECT_FALSE (panel.slotButtons[3]->hasPlugin);
    // The new instance has the rate, block size and channel count that were given to setTarget, so
    // wrong settings there would reach each plug-in loaded afterwards.
    EXPECT_EQ (chain[0].instance->getSampleRate(), chainTestRate);
    EXPECT_EQ (chain[0].instance->getBlockSize(), chainTestBlock);
    EXPECT_EQ (chain[0].instance->getTotalNumInputChannels(), 2);

    // The chain has no gaps: with one plug-in in it, a choice for slot index 2 lands at index 1,
    // and the next choice, for index 3, lands at index 2.
    choosePlugin (2, toneType);
    choosePlugin (3, gainType);
    EXPECT_EQ (chainNames(), juce::StringArray (gainType.name, toneType.name, gainType.name));

    // Replacing keeps the length and clears the bypass flag.
    chain[1].bypassed = true;
    // Kept for comparison only; the instance is destroyed when it is replaced, so the pointer must
    // not be followed afterwards.
    auto* replaced = chain[1].instance.get();
    choosePlugin (1, gainType);
    EXPECT_EQ (chain.size(), 3u);
    EXPECT_NE (chain[1].instance.get(), replaced);
    EXPECT_FALSE (chain[1].bypassed.load());
    EXPECT_EQ (chainNames(), juce::StringArray (gainType.name, gainType.name, gainType.name));

    // Removing slot 2 of three moves the third up.
    chain[2].bypassed = true;
    auto* third = chain[2].instance.get();
    // Index 1 goes and index 2 takes its place. The instance pointer and the bypass flag must move
    // together, or the wrong plug-in would be bypassed.
    chooseFromSlotMenu (1, PluginChainEditor::removeItem);
    ASSERT_EQ (chain.size(), 2u);
    EXPECT_EQ (chain[1].instance.get(), third);
    EXPECT_TRUE (panel.slotButtons[1]->bypassed);
    EXPECT_FALSE (panel.slotButtons[2]->hasPlugin);
    EXPECT_FALSE (busy.load()) << "the busy window is closed again";
}

TEST_F (EffectsPanel, RefusedLoadsShowTheirWarningAndLeaveTheChainAlone)
{
    // A rate of 0 stands for audio that has not been set up: the load is refused with a warning
    // before the chain is touched.
    showTrackChain (EffectChainTarget::audioTrack, 0.0);
    choosePlugin (0, gainType);
    ASSERT_EQ (dialogs.alerts.size(), 1u);
    EXPECT_EQ (dialogs.alerts[0].title, "Audio not ready");
    EXPECT_EQ (dialogs.alerts[0].message, "Start playback or set up an audio device, then try again.");
    EXPECT_EQ (dialogs.alerts[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (chain.empty());

    // These are local and die before the fixture does, which is why the test ends by clearing the
    // panel's target.
    std::vector<PluginSlot> fullChain;
    std::atomic<bool> fullBusy { false };
    panel.setTarget (EffectChainTarget::master, &fullChain, &fullBusy, "Master Effects", chainTestRate, chainTestBlock, 2);

    for (int slot = 0; slot < 4; ++slot)
        choosePlugin (slot, gainType);

    ASSERT_EQ (fullChain.size(), 4u);
    // Index 3 is occupied, so this replaces a plug-in and does not run into the limit.
    choosePlugin (3, gainType);
    EXPECT_EQ (fullChain.size(), 4u) << "a full chain still takes a replacement";

    // With the limit at 3 and one plug-in taken off, index 3 is now an empty slot in a chain that
    // is already full. Choosing it would append a fourth, so it is refused.
    panel.slotLimit = 3;
    fullChain.pop_back();
    choosePlugin (3, gainType);
    ASSERT_EQ (dialogs.alerts.size(), 2u);
    EXPECT_EQ (dialogs.alerts[1].title, "Effect chain is full");
    EXPECT_EQ (dialogs.alerts[1].message, "Remove an existing plugin first.");
    EXPECT_EQ (fullChain.size(), 3u);

    // A type that no format can make.
    auto missing = gainType;
    missing.name = "Vanished";
    missing.fileOrIdentifier = "/nonexistent/Vanished.vst3";
    // Calls the menu's handler with a list of its own, so firstTypeItem picks the missing type
    // from index 0. Slot 0 is occupied, and the failed load must not cost the chain its plug-in
    // there.
    panel.handlePluginMenuResult (0, PluginChainEditor::firstTypeItem, juce::Array<juce::PluginDescription> { missing });
    ASSERT_EQ (dialogs.alerts.size(), 3u);
    EXPECT_EQ (dialogs.alerts[2].title, "Failed to load plugin");
    EXPECT_TRUE (dialogs.alerts[2].message.startsWith ("Vanished"));
    EXPECT_EQ (fullChain.size(), 3u);
    // The shown chain is a local variable, so the panel must release it before the test returns.
    panel.setGroup (nullptr, 0.0, 0);
}

TEST_F (EffectsPanel, EditorWindowsOpenPerRequestHideOnATargetChangeAndGoBeforeTheirPlugin)
{
    showTrackChain();
    choosePlugin (0, gainType);
    choosePlugin (1, gainType);

    // Slot 0 is opened twice, directly and through its menu, slot 1 once, and slot 3 is empty.
    // That makes three windows, the first two for slot 0 and the last for slot 1.
    panel.openPluginEditor (0);
    chooseFromSlotMenu (0, PluginChainEditor::openEditorItem);
    panel.openPluginEditor (1);
    panel.openPluginEditor (3);
    auto windows = panel.getEditorWindows();
    ASSERT_EQ (windows.size(), 3) << "each request opens another window; an empty slot opens none";
    EXPECT_EQ (windows[0]->getName(), gainType.name);
    EXPECT_TRUE (windows[0]->isVisible());
    EXPECT_TRUE (windows[0]->isAlwaysOnTop());
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (windows[0]->getContentComponent()), nullptr);

    // The window stays in the panel's list after closing, so the count tells how many exist, not
    // how many can be seen.
    windows[2]->closeButtonPressed();
    EXPECT_FALSE (windows[2]->isVisible());
    EXPECT_EQ (panel.getEditorWindows().size(), 3) << "closing only hides";

    TrackGroup group (0, "A");
    // Changing the target hides the windows but must not remove the plug-ins they belong to, which
    // are still in the track's chain.
    panel.setGroup (&group, chainTestRate, chainTestBlock);

    for (auto* window : panel.getEditorWindows())
        EXPECT_FALSE (window->isVisible());

    showTrackChain();
    // Of the three windows, two belong to the plug-in removed here; the one left belongs to the
    // plug-in that moves up to slot 0.
    chooseFromSlotMenu (0, PluginChainEditor::removeItem);
    EXPECT_EQ (panel.getEditorWindows().size(), 1) << "the removed plug-in's two windows are gone with it";

    // Replaces that moved plug-in, so its window has to follow it to the new slot for the count to
    // reach 0.
    choosePlugin (0, toneType);
    EXPECT_EQ (panel.getEditorWindows().size(), 0) << "replacing deletes the old plug-in's window first";

    panel.openPluginEditor (0);
    // Clears the vector without telling the panel. An editor refers to its processor, so the
    // window has to go as part of the plug-in's own destruction and cannot wait for a call to the
    // panel.
    chain.clear();
    EXPECT_EQ (panel.getEditorWindows().size(), 0) << "a chain deleted whole takes its windows along";
}

TEST_F (EffectsPanel, AddPluginListsTheChosenBundleAndAddFolderOnlyRemembersTheFolder)
{
    // The fixture has listed both test types already; from an empty list, a count of 1 proves that
    // the chosen bundle was added.
    host.knownPlugins.clear();
    // The captured chooser answers at once, so the file has to be set before the click is
    // delivered.
    dialogs.chooserAnswer = TestPlugins::gainBundle();
    panel.addPluginButton.triggerClick();
    PanelTestSupport::runMessageLoop();
    ASSERT_EQ (dialogs.chooserRequests.size(), 1u);
    EXPECT_EQ (dialogs.chooserRequests[0].title, "Select Plugin File");
    EXPECT_EQ (dialogs.chooserRequests[0].patterns, "*.vst3;*.component");
    ASSERT_EQ (host.knownPlugins.getNumTypes(), 1);
    EXPECT_EQ (host.knownPlugins.getTypes()[0].name, gainType.name);
    EXPECT_TRUE (host.getPluginListFile().existsAsFile());
    EXPECT_TRUE (chain.empty()) << "no slot is filled";

    // A file that does not exist adds nothing, and the type listed before stays.
    dialogs.chooserAnswer = juce::File ("/nonexistent/Missing.vst3");
    panel.addPluginFile();
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 1);

    const auto folder = TestPlugins::folderOf (TestPlugins::gainBundle());
    dialogs.chooserAnswer = folder;
    panel.addSearchFolder();
    EXPECT_EQ (dialogs.chooserRequests.back().title, "Select Plugin Directory");
    EXPECT_TRUE (dialogs.chooserRequests.back().chooseDirectories);
    // The folder is stored by its full path, and no scan begins on its own: that takes the Scan
    // button or startScan.
    EXPECT_EQ (host.customPaths, juce::StringArray (folder.getFullPathName()));
    EXPECT_FALSE (host.isScanning());

    // A folder that does not exist is not remembered, so the list keeps its one path.
    dialogs.chooserAnswer = juce::File ("/nonexistent/folder");
    panel.addSearchFolder();
    EXPECT_EQ (host.customPaths.size(), 1);
}

TEST_F (EffectsPanel, AScanShowsTheOverlayWithProgressUntilItEnds)
{
    host.knownPlugins.clear();
    // Gives the scan a folder where the gain bundle can be found, as the list of known types has
    // just been emptied.
    host.addCustomPath (TestPlugins::folderOf (TestPlugins::gainBundle()).getFullPathName());
    host.startScan();
    ASSERT_TRUE (host.isScanning());

    // Reports the progress by hand, so the bar is exactly half full when the picture is taken,
    // however far the real scan has come.
    panel.pluginScanProgress ("Scanning VST3 plugins...", 0.5f);
    EXPECT_EQ (panel.scanMessage, "Scanning VST3 plugins...");
    EXPECT_TRUE (panel.spinnerImage.isValid());
    const auto during = panel.createComponentSnapshot (panel.getLocalBounds());
    const auto progressColour = panel.findColour (juce::ProgressBar::foregroundColourId);
    // Both sample points have y = 114, inside the second slot's row from 92 to 125. x = 170 lies
    // left of the panel's middle at 200, in the filled half of the bar; x = 20 lies clear of the
    // bar, where only the veil changes the slot's colour.
    const auto slotColour = PluginChainEditor::paletteOf (panel.getLookAndFeel()).target;
    // The filled half of the progress bar, below the spinner; the veil over the slots.
    EXPECT_EQ (during.getPixelAt (170, 114), progressColour);
    EXPECT_NE (during.getPixelAt (20, 114), slotColour);

    TestPlugins::runScanToEnd (host);
    EXPECT_FALSE (host.isScanning());
    // The end of the scan must reset the message and the progress as well, or the next overlay
    // would begin with old values.
    EXPECT_EQ (panel.scanMessage, "");
    EXPECT_EQ (panel.scanProgress, 0.0f);
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 1);
    const auto after = panel.createComponentSnapshot (panel.getLocalBounds());
    EXPECT_EQ (after.getPixelAt (20, 114), slotColour) << "back to the slots";
    EXPECT_NE (after.getPixelAt (170, 114), progressColour);

    // The button starts the same scan.
    host.knownPlugins.clear();
    panel.scanButton.triggerClick();
    // Lets the posted click arrive and start the scan, which runScanToEnd then completes. The
    // custom folder added above is still set, so the gain bundle is found again.
    PanelTestSupport::runMessageLoop (5);
    TestPlugins::runScanToEnd (host);
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 1);
}

TEST_F (EffectsPanel, TheLayoutStacksTargetsCommandsAndSlots)
{
    // The margins of 4 leave 392 of the 400 pixels. Three equal parts would be 130.67 each, so two
    // buttons get 130 and the last takes the remaining 132, ending at 396.
    EXPECT_EQ (panel.trackButton.getBounds(), juce::Rectangle<int> (4, 4, 130, 22));
    EXPECT_EQ (panel.groupButton.getBounds(), juce::Rectangle<int> (134, 4, 130, 22));
    EXPECT_EQ (panel.masterButton.getBounds(), juce::Rectangle<int> (264, 4, 132, 22));
    // The title takes half of the 392 pixels; the three commands share the other 196 as 65, 65 and
    // 66.
    EXPECT_EQ (panel.titleLabel.getBounds(), juce::Rectangle<int> (4, 28, 196, 24));
    EXPECT_EQ (panel.addPluginButton.getBounds(), juce::Rectangle<int> (200, 28, 65, 24));
    EXPECT_EQ (panel.addFolderButton.getBounds(), juce::Rectangle<int> (265, 28, 65, 24));
    EXPECT_EQ (panel.scanButton.getBounds(), juce::Rectangle<int> (330, 28, 66, 24));

    // Rows are 35 apart and 33 high, so the last of the four ends at 57 + 105 + 33 = 195, just
    // inside the bottom margin.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (panel.slotButtons[i]->getBounds(), juce::Rectangle<int> (4, 57 + 35 * i, 392, 33)) << i;

    panel.setBounds (0, 0, 400, 600);
    // In a panel three times as high the second row starts at 57 + 36 = 93: the step has grown by
    // one pixel only, and the rest of the height stays free below the slots.
    EXPECT_EQ (panel.slotButtons[1]->getBounds(), juce::Rectangle<int> (4, 93, 392, 34)) << "rows stop at 36";
}
