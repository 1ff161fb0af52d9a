// The pieces of the window tree the editor's constructor wires: the info panel, the scrolling
// input view of the thumbnail area and its feed from the engine, the piano roll's play head,
// the commands panel's editor pointer, and Clear emptying the active loop's views; and the
// app's window around the editor, which never shows less than the editor's smallest size.

#include "editor/CommandIds.h"
#include "editor/EditorTestSupport.h"
#include "engine/KavrelStandaloneWindow.h"
#include "helpers/DesktopWindowManager.h"

#include <cstdlib>

using EditorTestSupport::EditorBench;

namespace
{
    // Pixels of the view that its waveform colour has drawn on (its background is transparent).
    int drawnPixels (juce::Component& view)
    {
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), false);
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y).getAlpha() > 0x20 ? 1 : 0;

        return count;
    }
}

class WindowTree : public EditorBench
{
protected:
    void runBlocksWithInput (int count, float level)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < count; ++i)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int sample = 0; sample < blockSize; ++sample)
                    buffer.setSample (channel, sample, level * (float) std::sin (0.05 * (sample + i * blockSize)));

            midi.clear();
            processor.processBlock (buffer, midi);
        }
    }

    auto& thumbnailFrame() { return editor->infoAndControlArea->controlArea.thumbnailAndGroupArea; }
};

TEST_F (WindowTree, TheInfoPanelHoldsItsLabelsTooltipsAndLogoAndStaysOutOfSight)
{
    auto& window = openEditor();
    auto& info = window.infoAndControlArea->infoArea;

    const std::vector<vuno::Label*> labels { &info.projectNameLabel, &info.timeSignatureLabel, &info.tempoLabel,
                                             &info.positionLabel, &info.trackLabel, &info.loopLabel,
                                             &info.layerLabel, &info.groupInfoLabel };

    for (auto* label : labels)
    {
        EXPECT_EQ (label->getParentComponent(), &info);
        EXPECT_TRUE (label->isVisible());
    }

    EXPECT_FLOAT_EQ (info.projectNameLabel.getFont().getHeight(), 18.0f);
    EXPECT_TRUE (info.projectNameLabel.getFont().isBold());
    EXPECT_FALSE (info.timeSignatureLabel.getFont().isBold());
    EXPECT_EQ (info.timeSignatureLabel.getTooltip(), "Current time signature\nComes from the host");
    EXPECT_EQ (info.positionLabel.getTooltip(),
               "Shows the progress of the loop while playing\n Time progress is synced to the host");
    EXPECT_TRUE (info.tempoLabel.getTooltip().isEmpty());

    EXPECT_EQ (info.logo.getParentComponent(), &info);
    EXPECT_EQ (info.logo.getImage().getWidth(), 1162);
    EXPECT_EQ (info.logo.getImage().getHeight(), 531);
    EXPECT_EQ (info.logo.getTooltip(), "Kavrel 0.11.0\nBy vuno");
    EXPECT_EQ (juce::StringArray::fromLines (info.logo.getTooltip()).size(), 2);

    EXPECT_TRUE (info.isOpaque());
    EXPECT_TRUE (info.getBounds().isEmpty());

    for (const auto& size : { std::pair { 1300, 800 }, std::pair { 2560, 1440 } })
    {
        window.setSize (size.first, size.second);
        EXPECT_TRUE (info.getBounds().isEmpty());
    }

    // The readouts are written although nobody sees them.
    window.timerCallback();
    EXPECT_EQ (info.timeSignatureLabel.getText(), "4/4");
    EXPECT_EQ (info.trackLabel.getText(), "Track: 1");
}

TEST_F (WindowTree, TheInputViewTakesTheBlockSizeOrItsDefaults)
{
    EXPECT_EQ (ThumbnailAndGroupArea::inputViewColumns (0), 1024);
    EXPECT_EQ (ThumbnailAndGroupArea::inputViewColumns (-5), 1024);
    EXPECT_EQ (ThumbnailAndGroupArea::inputViewColumns (480), 480);
    EXPECT_EQ (ThumbnailAndGroupArea::inputViewSamplesPerColumn (0), 256);
    EXPECT_EQ (ThumbnailAndGroupArea::inputViewSamplesPerColumn (333), 333);

    openEditor();
    EXPECT_TRUE (thumbnailFrame().inputView.isVisible());
    // Named on its left, so it does not read as part of the loop's picture.
    const auto& caption = thumbnailFrame().inputCaption;
    EXPECT_TRUE (caption.isVisible());
    EXPECT_EQ (caption.getText(), "INPUT");
    EXPECT_EQ (caption.getRight(), thumbnailFrame().inputView.getX());
    EXPECT_EQ (caption.getY(), thumbnailFrame().inputView.getY());
    EXPECT_LE (caption.getFont().getStringWidthFloat ("INPUT"), (float) (caption.getWidth() - caption.getBorderSize().getLeftAndRight()));
    // It lies over the large view and must leave its right clicks to it.
    bool interceptsSelf = true, interceptsChildren = true;
    thumbnailFrame().inputView.getInterceptsMouseClicks (interceptsSelf, interceptsChildren);
    EXPECT_FALSE (interceptsSelf);
}

// The audio thread leaves each block's input; the window's tick shows it; Record, by the
// button or by its command, clears the history.
TEST_F (WindowTree, TheInputViewIsFedByTheEngineAndClearedByRecord)
{
    auto& window = openEditor();
    window.ticks.stop();
    auto& view = thumbnailFrame().inputView;
    auto& record = buttons().transportControlArea.recordButton;

    window.timerCallback();
    EXPECT_EQ (drawnPixels (view), 0);

    for (const auto& startRecording : std::vector<std::function<void()>> {
             [&] { record.triggerClick(); EditorTestSupport::runMessageLoop(); },
             [&] { window.headerArea.commandManager->invokeDirectly (CommandIds::record, false); } })
    {
        runBlocksWithInput (200, 0.8f);
        window.timerCallback();
        EXPECT_GT (drawnPixels (view), 50);

        startRecording();
        EXPECT_EQ (drawnPixels (view), 0);
        setParameter ("record", 0.0f);
        runBlocksWithInput (4, 0.0f);
        window.timerCallback();
    }

    // Silence scrolls in as a flat line, not as the last loud block.
    runBlocksWithInput (300, 0.0f);
    window.timerCallback();
    EXPECT_LT (drawnPixels (view), view.getWidth() * 3);
}

TEST_F (WindowTree, ThePianoRollAndTheCommandsPanelGetTheirPointers)
{
    auto& window = openEditor();
    EXPECT_EQ (thumbnailFrame().midiThumbnail.playheadPosition, &window.playheadPosition);
    EXPECT_EQ (window.customArea.editor, &window);

    // While MIDI map mode is on, the commands panel's buttons do nothing.
    int menus = 0;
    window.customArea.showMenu = [&menus] (const juce::PopupMenu&, juce::Component*, std::function<void (int)>) { ++menus; };
    window.midiLearnController.toggle();
    window.customArea.buttonClicked (&window.customArea.addButton);
    EXPECT_EQ (menus, 0);
    window.midiLearnController.toggle();
    window.customArea.buttonClicked (&window.customArea.addButton);
    EXPECT_EQ (menus, 1);
}

TEST_F (WindowTree, ClearEmptiesTheLargeViewAndTheActiveStripThumbnail)
{
    auto& window = openEditor();
    window.ticks.stop();
    setParameter ("snap", 0.0f);
    setParameter ("record", 1.0f);
    runBlocksWithInput (40, 0.5f);
    setParameter ("record", 0.0f);
    runBlocksWithInput (4, 0.0f);
    window.timerCallback();

    auto* strip = window.strips.trackComponents[0];
    ASSERT_NE (strip, nullptr);
    ASSERT_NE (window.mainThumbnail->loop.load(), nullptr);
    ASSERT_GT (window.mainThumbnail->totalLength.load(), 0.0f);
    ASSERT_NE (strip->stripThumbnail->loop.load(), nullptr);

    window.toggleClear();

    for (auto* thumbnail : { window.mainThumbnail.get(), strip->stripThumbnail.get() })
    {
        EXPECT_EQ (thumbnail->loop.load(), nullptr);
        EXPECT_EQ (thumbnail->totalLength.load(), 0.0f);
    }

    EXPECT_EQ (window.playheadPosition.load(), 0.0f);
    EXPECT_EQ (window.playbackForward.load(), 1);
    EXPECT_FALSE (buttons().transportControlArea.playButton.getToggleState());
}

//==============================================================================
namespace
{
    // What a command line tool prints; the window is read and resized from outside, through the
    // X server, as a window manager or xdotool does it.
    juce::String outputOf (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        return process.start (command) ? process.readAllProcessOutput() : juce::String();
    }

    juce::String windowId (juce::Component& window)
    {
        return juce::String ((juce::int64) (juce::pointer_sized_int) window.getPeer()->getNativeHandle());
    }

    // The window's size as the X server has it.
    juce::Rectangle<int> serverSize (juce::Component& window)
    {
        const auto lines = juce::StringArray::fromLines (outputOf ({ "xwininfo", "-id", windowId (window) }));
        const auto value = [&lines] (const juce::String& key) {
            for (const auto& line : lines)
                if (line.trim().startsWith (key))
                    return line.fromFirstOccurrenceOf (key, false, false).getIntValue();
            return -1;
        };
        return { value ("Width:"), value ("Height:") };
    }

    // The smallest size the window's WM_NORMAL_HINTS give, as a window manager reads it (empty
    // when they give none).
    juce::Rectangle<int> publishedMinimum (juce::Component& window)
    {
        const auto hints = outputOf ({ "xprop", "-id", windowId (window), "WM_NORMAL_HINTS" });
        const auto size = hints.fromFirstOccurrenceOf ("minimum size:", false, false).upToFirstOccurrenceOf ("\n", false, false);

        if (! size.contains (" by "))
            return {};

        return { size.upToFirstOccurrenceOf (" by ", false, false).trim().getIntValue(),
                 size.fromFirstOccurrenceOf (" by ", false, false).trim().getIntValue() };
    }
}

// The app's own window on the desktop, built as the app builds it; its audio finds no device.
class AppWindow : public ::testing::Test
{
protected:
    explicit AppWindow (bool managed = false) : underWindowManager (managed) {}

    void SetUp() override
    {
        if (underWindowManager)
        {
            if (! DesktopWindowManager::isInstalled())
                GTEST_SKIP() << "openbox is not installed";

            windowManager = std::make_unique<DesktopWindowManager>();
            ASSERT_TRUE (windowManager->isManaging());
        }

        // No JACK server of another program's may take the window's audio.
        setenv ("JACK_DEFAULT_SERVER", ("kavrel-window-test-" + juce::String (juce::Time::currentTimeMillis())).toRawUTF8(), 1);
        settings.setValue ("shouldMuteInput", false);
        window = std::make_unique<KavrelStandaloneWindow> ("Kavrel", &settings);
        window->setVisible (true);
        EditorTestSupport::runMessageLoop (300);
    }

    void TearDown() override
    {
        window = nullptr;
        windowManager = nullptr;
    }

    juce::Component& editor() { return *window->getAudioProcessor()->getActiveEditor(); }

    // Resizes the window from outside, as xdotool does it with XResizeWindow.
    void resizeFromOutside (juce::Rectangle<int> requested)
    {
        outputOf ({ "xdotool", "windowsize", windowId (*window), juce::String (requested.getWidth()),
                    juce::String (requested.getHeight()) });
    }

    // Waits, on a busy machine for up to 20 s, until the X server and the window agree on a
    // size that is at least `expected`.
    void waitUntilSettled (juce::Rectangle<int> expected)
    {
        for (int attempt = 0; attempt < 400; ++attempt)
        {
            EditorTestSupport::runMessageLoop (50);
            const auto shown = serverSize (*window);

            if (shown == window->getLocalBounds() && shown.getWidth() >= expected.getWidth()
                && shown.getHeight() >= expected.getHeight())
                return;
        }
    }

    // The editor lies inside the window, at no less than its smallest size, and fills it.
    void expectEditorWhole (juce::Rectangle<int> expectedWindow, const juce::String& where)
    {
        EXPECT_EQ (serverSize (*window), expectedWindow) << where;
        EXPECT_EQ (window->getLocalBounds(), expectedWindow) << where;

        auto& shown = editor();
        const auto inWindow = window->getLocalArea (&shown, shown.getLocalBounds());
        EXPECT_TRUE (window->getLocalBounds().contains (inWindow)) << where << ": editor at " << inWindow.toString();
        EXPECT_GE (shown.getWidth(), KavrelAudioProcessorEditor::minimumWidth) << where;
        EXPECT_GE (shown.getHeight(), KavrelAudioProcessorEditor::minimumHeight) << where;

        const auto border = window->getContentComponentBorder();
        EXPECT_EQ (inWindow.getRight(), expectedWindow.getWidth() - border.getRight()) << where;
        EXPECT_EQ (inWindow.getBottom(), expectedWindow.getHeight() - border.getBottom()) << where;
    }

    // Waits, on a busy machine for up to 20 s, until the window's hints give the smallest size.
    void expectSmallestSizePublished (const juce::String& where)
    {
        const auto smallest = window->smallestWholeSize();

        for (int attempt = 0; attempt < 400 && publishedMinimum (*window) != smallest; ++attempt)
            EditorTestSupport::runMessageLoop (50);

        EXPECT_EQ (publishedMinimum (*window), smallest) << where;
    }

    const bool underWindowManager;
    std::unique_ptr<DesktopWindowManager> windowManager;
    const TemporaryHome home;
    juce::PropertySet settings;
    std::unique_ptr<KavrelStandaloneWindow> window;
};

class AppWindowUnderAWindowManager : public AppWindow
{
protected:
    AppWindowUnderAWindowManager() : AppWindow (true) {}
};

// Sizes from 400 x 300 up: too narrow, too low, both, just below and at the smallest size, and larger.
const std::vector<juce::Rectangle<int>> requestedSizes {
    { 400, 300 }, { 508, 384 }, { 700, 500 }, { 1000, 384 }, { 1000, 900 }, { 1500, 384 }, { 1159, 900 },
    { 1400, 719 }, { 1160, 720 }, { 1300, 800 }, { 1600, 1000 },
};

TEST_F (AppWindow, ItsSmallestSizeShowsTheWholeEditorAtItsSmallest)
{
    const auto smallest = window->smallestWholeSize();
    const auto border = window->getContentComponentBorder();
    EXPECT_EQ (smallest.getWidth(), KavrelAudioProcessorEditor::minimumWidth + border.getLeftAndRight());
    EXPECT_EQ (smallest.getHeight(), KavrelAudioProcessorEditor::minimumHeight + border.getTopAndBottom());
}

// Without a window manager the X server gives the window any size it is asked for: the window
// takes back what would clip the editor, whatever it was before.
TEST_F (AppWindow, TakesBackASizeForcedOnItFromOutside)
{
    const auto smallest = window->smallestWholeSize();

    for (const auto& before : { juce::Rectangle<int> { 1300, 800 }, smallest })
    {
        for (const auto& requested : requestedSizes)
        {
            // The X server must have the size first: a resize of ours still under way when the
            // outside one comes is a different case.
            window->setSize (before.getWidth(), before.getHeight());
            waitUntilSettled (before);

            const juce::Rectangle<int> expected { juce::jmax (requested.getWidth(), smallest.getWidth()),
                                                  juce::jmax (requested.getHeight(), smallest.getHeight()) };
            resizeFromOutside (requested);
            waitUntilSettled (expected);
            expectEditorWhole (expected, "from " + before.toString() + " to " + requested.toString());
        }
    }
}

// A window manager that holds the window to its smallest size: the window takes each size it
// grants, and set from inside it keeps the same limit.
TEST_F (AppWindow, TakesWhatAWindowManagerGrantsAndKeepsTheLimitFromInside)
{
    for (const auto& requested : requestedSizes)
    {
        const auto minimum = window->smallestWholeSize();
        const juce::Rectangle<int> granted { juce::jmax (requested.getWidth(), minimum.getWidth()),
                                             juce::jmax (requested.getHeight(), minimum.getHeight()) };
        resizeFromOutside (granted);
        waitUntilSettled (granted);
        expectEditorWhole (granted, "granted " + granted.toString());

        window->setSize (requested.getWidth(), requested.getHeight());
        waitUntilSettled (granted);
        expectEditorWhole (granted, "set from inside to " + requested.toString());
    }
}

// JUCE writes the window's hints anew, without a minimum, whenever it moves or sizes the window:
// the smallest size is in them again after each of those, wherever the change came from.
TEST_F (AppWindow, TellsAWindowManagerItsSmallestSizeAfterEveryMoveAndResize)
{
    const std::vector<std::pair<juce::String, std::function<void()>>> changes {
        { "opened", [] {} },
        { "sized from inside", [this] { window->setSize (1300, 800); } },
        { "moved", [this] { window->setTopLeftPosition (40, 30); } },
        { "moved and sized", [this] { window->setBounds (10, 20, 1400, 780); } },
        { "sized from outside", [this] { resizeFromOutside ({ 1000, 384 }); } },
        { "sized from outside above the smallest", [this] { resizeFromOutside ({ 1250, 790 }); } },
    };

    for (const auto& [where, change] : changes)
    {
        change();
        waitUntilSettled (window->smallestWholeSize());
        expectSmallestSizePublished (where);
    }
}

// A real window manager reads the smallest size from the hints and holds the window to it; what
// it grants is what the window shows.
TEST_F (AppWindowUnderAWindowManager, IsHeldToTheEditorsSmallestSize)
{
    expectSmallestSizePublished ("opened");
    const auto smallest = window->smallestWholeSize();

    // The test screen is 1280 x 800: a window manager keeps a window on it.
    for (const auto& requested : { juce::Rectangle<int> { 400, 300 }, { 700, 500 }, { 1000, 384 }, { 1240, 400 },
                                   { 1159, 760 }, { 1240, 780 }, { 1200, 719 } })
    {
        const juce::Rectangle<int> expected { juce::jmax (requested.getWidth(), smallest.getWidth()),
                                              juce::jmax (requested.getHeight(), smallest.getHeight()) };
        resizeFromOutside (requested);
        waitUntilSettled (expected);
        expectEditorWhole (expected, "asked for " + requested.toString());
        expectSmallestSizePublished ("asked for " + requested.toString());
    }
}
