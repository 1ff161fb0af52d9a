/*
 * Drives the settings page and the loop buttons of a real editor window on a prepared processor,
 * then checks what lands in the shared context, the parameters and the views. A test opens the
 * window first and then, where it needs one, the page, because the page is built from the context
 * and the window and reports back to the window as its listener. Control changes are sent
 * synchronously and checked at once. Closing the page is deferred, so those tests run the message
 * loop before they look at the result.
 */
#include "editor/PluginEditor.h"
#include "editor/SettingsPage.h"
#include "engine/PluginProcessor.h"
#include "look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Blocks for the given time while queued messages are delivered; work posted by a click, such as
// removing the page, happens only in here.
void pumpEditorMessages (int milliseconds = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A prepared processor with its window open; the first track has three loops when asked for.
class EditorSettingsCallbacks : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    EditorSettingsCallbacks()
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // The window goes while the processor it was opened on is still alive. The MIDI learn handler
    // is static and outlives the fixture, so it is cleared to keep one test from leaking into the
    // next.
    ~EditorSettingsCallbacks() override
    {
        editor.reset();
        CustomButton::midiLearnClickHandler = nullptr;
    }

    void openEditor()
    {
        editor.reset (static_cast<KavrelAudioProcessorEditor*> (processor.createEditor()));
    }

    // What the Settings command does: a new page from the current values, the window as its one
    // listener, the window's look and feel, Close kept out of MIDI learn, laid over the window.
    SettingsPage& openSettings()
    {
        auto& c = context();
        const auto rate = c.sampleRate.load();
        // Samples become whole milliseconds, rounded to the nearest: 2400 samples at 48 kHz are
        // 2400 / 48 = 50. A rate of zero gives 0 instead of a division by zero.
        const auto latencyMs = rate > 0 ? (int) std::lround ((float) c.latencySamples.load() / ((float) rate * 0.001f)) : 0;
        const auto bounceMode = (int) processor.parameters.getRawParameterValue ("bounceMode")->load();

        editor->settingsPage = std::make_shared<SettingsPage> (c.postMixMonitoring, c.loggingOn, c.maxUndo,
                                                               editor->strips.tracksPerRow, latencyMs, c.visibleLayers,
                                                               c.themeId, bounceMode);
        // The returned reference does not own the page. Once the window has dropped it, only a
        // test that holds its own shared_ptr may still use it.
        auto& page = *editor->settingsPage;
        page.addListener (editor.get());
        page.setLookAndFeel (&editor->getLookAndFeel());
        page.closeButton.excludedFromMidiLearn = true;
        editor->addAndMakeVisible (page);
        // Adding a child does not lay out its parent, so the layout is run by hand.
        editor->resized();
        return page;
    }

    KavrelContext& context() { return *processor.context; }

    // Reads the value in the parameter's own units, not the 0 to 1 range a host sees.
    float plainParameter (const juce::String& parameterID)
    {
        return processor.parameters.getRawParameterValue (parameterID)->load();
    }

    NavigationControlArea& navigation()
    {
        return editor->infoAndControlArea->controlArea.buttonControlArea.modeAndNavigationControlArea.navigationControlArea;
    }

    // Declared before the editor, so it is built first and destroyed last.
    KavrelAudioProcessor processor;
    std::unique_ptr<KavrelAudioProcessorEditor> editor;
};
} // namespace

TEST_F (EditorSettingsCallbacks, EachControlWritesItsSettingTruncated)
{
    openEditor();
    auto& page = openSettings();

    page.loggingButton.setToggleState (true, juce::sendNotification);
    page.postMixButton.setToggleState (true, juce::sendNotification);
    EXPECT_TRUE (context().loggingOn);
    EXPECT_TRUE (context().postMixMonitoring);

    struct Move
    {
        KavrelSlider& slider;
        double value;
    };

    // Fractions show the cut: rounding would turn 12.7 into 13, 2.6 into 3 and 7.9 into 8. The
    // latency is cut only after conversion, since cutting 10.5 ms to 10 first would give 480
    // samples instead of 504.
    const Move moves[] = {
        { page.maxUndoSlider, 12.7 },
        { page.latencySlider, 10.5 },
        { page.tracksPerRowSlider, 2.6 },
        { page.visibleLayersSlider, 7.9 },
    };

    for (const auto& move : moves)
        move.slider.setValue (move.value, juce::sendNotificationSync);

    EXPECT_EQ (context().maxUndo, 12);
    EXPECT_EQ (context().latencySamples, 504); // 10.5 ms at 48 kHz
    EXPECT_EQ (editor->strips.tracksPerRow, 2);
    EXPECT_EQ (context().visibleLayers, 7);
    EXPECT_EQ (editor->mainThumbnail->visibleLayers, 7);

    // The parameter keeps its own value: the page sets the context only.
    EXPECT_FLOAT_EQ (plainParameter ("latency"), 50.0f);

    // -3.99 ms times 48 is -191.52, and the cut goes towards zero; rounding down would give -192.
    page.latencySlider.setValue (-3.99, juce::sendNotificationSync);
    EXPECT_EQ (context().latencySamples, -191);

    // Controls that are not the page's change nothing.
    KavrelSlider stray ("stray");
    // The range has to include 40, or the slider would clamp it. 40 also differs from the stored
    // 12, so a mistaken write would show.
    stray.setRange (0.0, 99.0);
    stray.setValue (40.0, juce::dontSendNotification);
    editor->sliderChanged (&stray);
    EXPECT_EQ (context().maxUndo, 12);

    // Closing keeps what the page set.
    editor->clicked (&page.closeButton);
    pumpEditorMessages();
    EXPECT_TRUE (context().loggingOn);
    EXPECT_EQ (context().maxUndo, 12);
}

TEST_F (EditorSettingsCallbacks, OpeningTheSettingsWritesNothingBack)
{
    // 463 samples at 48 kHz are 9.65 ms: shown as 10 ms, they used to come back as 480.
    context().latencySamples = 463;
    context().visibleLayers = 5;
    openEditor();
    // The row count lives in the window's strips, not in the context, so it can be set only once
    // the window is open, and before the page reads it.
    editor->strips.tracksPerRow = 3;

    openSettings();
    // A change message posted while the page filled its controls would be delivered here, before
    // the values are checked.
    pumpEditorMessages (100);

    EXPECT_EQ (context().latencySamples, 463);
    EXPECT_EQ (context().maxUndo, -1);
    EXPECT_EQ (context().visibleLayers, 5);
    EXPECT_EQ (editor->strips.tracksPerRow, 3);
    EXPECT_FALSE (context().loggingOn);
}

TEST_F (EditorSettingsCallbacks, BounceModeComboSetsTheParameter)
{
    openEditor();
    auto& page = openSettings();

    // Each choice differs from the one before it, and ending on 0 proves that zero is written too,
    // not merely left over from the start.
    const std::pair<const char*, float> choices[] = { { "Export", 1.0f }, { "Both", 2.0f }, { "Internal", 0.0f } };

    for (const auto& [text, expected] : choices)
    {
        // Items are found by their text, so their order in the list does not matter. A missing
        // text selects nothing, and the check then sees the previous value.
        for (int i = 0; i < page.bounceModeCombo.getNumItems(); ++i)
            if (page.bounceModeCombo.getItemText (i) == text)
                page.bounceModeCombo.setSelectedItemIndex (i, juce::sendNotificationSync);

        EXPECT_FLOAT_EQ (plainParameter ("bounceMode"), expected) << text;
    }
}

TEST_F (EditorSettingsCallbacks, ThemeChoiceRetintsTheWindowThePageTheMainThumbnailAndTheBeatFlash)
{
    openEditor();
    auto& page = openSettings();
    const juce::Colour darkBackground (0xff08080c), lightBackground (0xfffaf8f4);

    // (5, 5) is the window's own background under the page's dimmed margin; (265, 500) is the
    // page's panel left of its sections (the window is 1300 by 800, the panel starts at 260, 160).
    const auto pixels = [this]
    {
        // At scale 1 the pixels of the image match window coordinates.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        return std::make_pair (image.getPixelAt (5, 5), image.getPixelAt (265, 500));
    };

    // The item ids are one above the theme ids, because a combo box keeps 0 for "nothing
    // selected". Light comes first so that both steps are real changes and the second one shows
    // the way back to dark.
    const struct
    {
        int itemId;
        int themeId;
        juce::Colour background;
        juce::uint32 surround;
        juce::uint32 mainTint;
    } steps[] = {
        { 2, 1, lightBackground, SettingsPage::lightSurroundColour, 0xffd0cbc0 },
        { 1, 0, darkBackground, SettingsPage::darkSurroundColour, 0xff010103 },
    };

    for (const auto& step : steps)
    {
        page.themeCombo.setSelectedId (step.itemId, juce::sendNotificationSync);
        EXPECT_EQ (context().themeId, step.themeId);
        EXPECT_EQ (editor->mainThumbnail->tint.load(), step.mainTint);
        EXPECT_EQ (editor->clickWitness->backgroundColour.load(), step.background.getARGB());

        // The surround is laid over the window's background, so the margin is compared with the
        // blend of both, while the panel must show the plain background.
        const auto [margin, panel] = pixels();
        EXPECT_TRUE (looktest::coloursNear (margin, step.background.overlaidWith (juce::Colour (step.surround))))
            << "theme " << step.themeId;
        EXPECT_TRUE (looktest::coloursNear (panel, step.background)) << "theme " << step.themeId;
    }
}

TEST_F (EditorSettingsCallbacks, ThemeChoiceWithAForeignLookAndFeelOnlyStoresTheTheme)
{
    openEditor();
    auto& page = openSettings();
    juce::LookAndFeel_V4 foreign;
    editor->setLookAndFeel (&foreign);
    const auto tintBefore = editor->mainThumbnail->tint.load();

    page.themeCombo.setSelectedId (2, juce::sendNotificationSync);

    EXPECT_EQ (context().themeId, 1);
    EXPECT_EQ (editor->mainThumbnail->tint.load(), tintBefore);
    EXPECT_EQ (editor->lookAndFeel->findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xff08080c));
    // The foreign look and feel is a local and dies before the fixture closes the window, so the
    // window gets its own back first.
    editor->setLookAndFeel (editor->lookAndFeel.get());
}

TEST_F (EditorSettingsCallbacks, CloseRemovesThePageOnALaterPassAndTwiceIsSafe)
{
    openEditor();
    auto& page = openSettings();
    // A second owner keeps the page alive after the window lets go, so it can still be examined. A
    // use count of 1 later shows that neither the window nor a pending callback holds it.
    const auto held = editor->settingsPage;

    // Both clicks arrive before the first removal runs; the page stays while its click is handled.
    page.closeButton.triggerClick();
    page.closeButton.triggerClick();
    pumpEditorMessages (5);
    pumpEditorMessages();

    EXPECT_EQ (editor->settingsPage, nullptr);
    EXPECT_EQ (editor->getIndexOfChildComponent (held.get()), -1);
    EXPECT_EQ (held.use_count(), 1);

    // A click reported straight away leaves the page in place until the message loop runs.
    auto& second = openSettings();
    editor->clicked (&second.closeButton);
    EXPECT_NE (editor->settingsPage, nullptr);
    EXPECT_TRUE (second.isVisible());
    pumpEditorMessages();
    EXPECT_EQ (editor->settingsPage, nullptr);

    // With no page shown no control matches.
    editor->clicked (&held->loggingButton);
    // Switched on silently, so only the direct call below reports it; if the window still matched
    // this button, logging would turn on.
    held->loggingButton.setToggleState (true, juce::dontSendNotification);
    editor->clicked (&held->loggingButton);
    EXPECT_FALSE (context().loggingOn);
}

TEST_F (EditorSettingsCallbacks, CloseAfterTheWindowIsGoneDoesNothing)
{
    openEditor();
    auto& page = openSettings();
    editor->clicked (&page.closeButton);
    editor.reset();
    // The removal posted by the click comes due when its window no longer exists; the test passes
    // if running it does no harm.
    pumpEditorMessages();
    SUCCEED();
}

TEST_F (EditorSettingsCallbacks, RowCountTakesEffectAtTheNextLayout)
{
    // Three more tracks beside the one the processor starts with make four strips.
    for (int i = 0; i < 3; ++i)
        processor.addTrack (false);

    openEditor();
    editor->setHorizontalLayout (false);
    editor->relayoutTracks();
    auto& stripList = editor->strips.trackComponents;
    ASSERT_EQ (stripList.size(), 4);
    EXPECT_EQ (stripList[2]->getY(), stripList[0]->getY());

    auto& page = openSettings();
    // Taken after the page has opened, because opening it runs a layout of its own.
    const auto before = stripList[2]->getBounds();
    page.tracksPerRowSlider.setValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ (editor->strips.tracksPerRow, 2);
    EXPECT_EQ (stripList[2]->getBounds(), before);

    // The width must really change from 1300, since setting the same size triggers no layout. Two
    // per row then puts strips 0 and 1 above strips 2 and 3.
    editor->setSize (1280, 800);
    EXPECT_EQ (stripList[2]->getX(), stripList[0]->getX());
    EXPECT_GT (stripList[2]->getY(), stripList[0]->getY());
    EXPECT_EQ (stripList[1]->getY(), stripList[0]->getY());
}

TEST_F (EditorSettingsCallbacks, LoopButtonsMoveTheBecomingActiveHighlight)
{
    processor.tracks[0]->AddLoop();
    processor.tracks[0]->AddLoop();
    openEditor();
    auto* strip = editor->strips.trackComponents[0];
    ASSERT_NE (strip, nullptr);
    ASSERT_EQ (strip->loops.size(), 3);

    const auto inactive = LoopComponent::darkInactiveTint.getARGB();
    // A loop about to become active is tinted halfway between the inactive and active colours.
    const auto highlighted = LoopComponent::darkInactiveTint.interpolatedWith (LoopComponent::darkActiveTint, 0.5f).getARGB();
    const auto tintOf = [strip] (int tile) { return strip->loops[tile]->thumbnail->tint.load(); };

    // Stepping starts from the selected tile, so three presses from 1 give 2, then wrap to 0, then
    // 1.
    strip->selectLoopTile (1);
    std::vector<int> seen;

    for (int press = 0; press < 3; ++press)
    {
        editor->buttonClicked (&navigation().nextLoopButton);
        seen.push_back (editor->loopBecomingActive);
        EXPECT_EQ (tintOf (editor->loopBecomingActive), highlighted) << press;
    }

    EXPECT_EQ (seen, (std::vector<int> { 2, 0, 1 }));
    EXPECT_EQ (tintOf (2), inactive);
    EXPECT_EQ (tintOf (0), inactive);

    // A fresh start from loop 0 goes back round to the last tile.
    editor->loopBecomingActive = -1;
    strip->selectLoopTile (0);
    editor->buttonClicked (&navigation().previousLoopButton);
    EXPECT_EQ (editor->loopBecomingActive, 2);
    EXPECT_EQ (tintOf (2), highlighted);
    editor->buttonClicked (&navigation().previousLoopButton);
    editor->buttonClicked (&navigation().previousLoopButton);
    EXPECT_EQ (editor->loopBecomingActive, 0);

    // The track buttons, and every button while MIDI learn is on, leave it where it is.
    editor->buttonClicked (&navigation().nextTrackButton);
    editor->buttonClicked (&navigation().previousTrackButton);
    EXPECT_EQ (editor->loopBecomingActive, 0);
    editor->midiLearnController.mapModeActive = true;
    editor->buttonClicked (&navigation().nextLoopButton);
    EXPECT_EQ (editor->loopBecomingActive, 0);
    editor->midiLearnController.mapModeActive = false;

    // Without a valid active strip nothing moves.
    editor->strips.activeTrackIndex = 5;
    editor->buttonClicked (&navigation().nextLoopButton);
    EXPECT_EQ (editor->loopBecomingActive, 0);
}

TEST_F (EditorSettingsCallbacks, WithOneLoopBothLoopButtonsHighlightIt)
{
    openEditor();
    auto* strip = editor->strips.trackComponents[0];
    ASSERT_NE (strip, nullptr);
    ASSERT_EQ (strip->loops.size(), 1);
    const auto highlighted = LoopComponent::darkInactiveTint.interpolatedWith (LoopComponent::darkActiveTint, 0.5f).getARGB();

    for (auto* button : { &navigation().previousLoopButton, &navigation().nextLoopButton })
    {
        // Cleared before each press, so that the 0 checked below comes from this button: a step
        // either way from the only tile wraps back to it.
        editor->loopBecomingActive = -1;
        editor->buttonClicked (button);
        EXPECT_EQ (editor->loopBecomingActive, 0);
        EXPECT_EQ (strip->loops[0]->thumbnail->tint.load(), highlighted);
    }
}
