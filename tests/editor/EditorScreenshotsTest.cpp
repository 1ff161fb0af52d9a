// Renders the whole window, mid-session, in both themes to PNG files for a person to look at:
// into KAVREL_SCREENSHOT_DIR when scripts/screenshots.sh sets it, else into the build's
// screenshot folder. The OpenGL views are drawn by their render thread, not in these snapshots.

#include "editor/CommandIds.h"
#include "editor/EditorTestSupport.h"
#include "editor/WindowSession.h"
#include "helpers/ScreenshotFiles.h"

#include <cstdlib>


using EditorTestSupport::EditorBench;

class EditorScreenshots : public EditorBench
{
protected:
    static void writeSnapshot (KavrelAudioProcessorEditor& window, const juce::String& name)
    {
        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), 1300);

        EXPECT_TRUE (ScreenshotFiles::writePng (image, ScreenshotFiles::folder().getChildFile (name)));
    }
};

TEST_F (EditorScreenshots, TheWindowWithFourTracksInBothThemes)
{
    for (const auto& [theme, name] : { std::pair { 0, "window-dark.png" }, std::pair { 1, "window-light.png" } })
    {
        processor.context->themeId = theme;

        while (processor.tracks.size() < 4)
            processor.addTrack (false);

        auto& window = openEditor();
        window.ticks.stop();
        processor.tracks[1]->AddLoop();
        window.strips.doCreateTrack (1);
        window.projectManager.projectName = "Night Set";
        setParameter ("addToGroup", 1.0f);
        runBlocks (2);
        window.timerCallback();
        window.resized();

        writeSnapshot (window, name);

        window.midiLearnController.toggle();
        window.midiLearnController.selectedSlider = &window.headerArea.volumeSlider;
        writeSnapshot (window, juce::String ("map-mode-") + name);
        window.midiLearnController.toggle();
        closeEditor();
    }
}

// The grid of strips with a taller strip of three loops and a selected MIDI strip.
TEST_F (EditorScreenshots, TheWindowInColumnsWithMidiStrips)
{
    while (processor.tracks.size() < 6)
        processor.addTrack (false);

    processor.processNewMidiTrack();
    processor.processNewMidiTrack();
    processor.tracks[2]->AddLoop();
    processor.tracks[2]->AddLoop();

    auto& window = openEditor();
    window.ticks.stop();
    window.strips.doCreateTrack (2);
    auto& global = buttons().globalControlArea;
    global.buttonClicked (&global.layoutColumnsButton);
    processor.selectMidiTrack (1);
    EditorTestSupport::runMessageLoop();
    window.timerCallback();
    writeSnapshot (window, "window-columns-dark.png");
}

// The session of four tracks with takes at every size the window is looked at in, both themes,
// rows and columns, and the settings page and the effects panel at the smallest size. Asked for
// by scripts/screenshots.sh (on a display large enough), the window is put on the display and
// its OpenGL views are drawn by their render thread, and the display's pixels are saved;
// otherwise the pictures are component snapshots.
class SessionScreenshots : public WindowSession
{
protected:
    void shoot (KavrelAudioProcessorEditor& window, const juce::String& name)
    {
        tick();
        const auto file = ScreenshotFiles::folder().getChildFile (name + ".png");

        if (ScreenshotFiles::requestedFolder() != juce::File() && displayHolds (window))
        {
            window.renderLoop.updatePlacements();
            EditorTestSupport::runMessageLoop (1500);
            file.deleteFile();
            const auto command = "import -window root -crop " + juce::String (window.getWidth()) + "x"
                                 + juce::String (window.getHeight()) + "+0+0 " + file.getFullPathName().quoted();
            EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
            return;
        }

        EXPECT_TRUE (ScreenshotFiles::writePng (window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f), file));
    }

    static bool displayHolds (juce::Component& window)
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        return display != nullptr && display->totalArea.getWidth() >= window.getWidth()
               && display->totalArea.getHeight() >= window.getHeight();
    }

    void putOnDisplay (KavrelAudioProcessorEditor& window)
    {
        if (ScreenshotFiles::requestedFolder() == juce::File())
            return;

        window.setTopLeftPosition (0, 0);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    void invoke (KavrelAudioProcessorEditor& window, int command)
    {
        window.headerArea.commandManager->invokeDirectly (command, false);
        EditorTestSupport::runMessageLoop (10);
    }
};

// Each theme on a session of its own.
class SessionScreenshotsInTheme : public SessionScreenshots, public ::testing::WithParamInterface<int>
{
};

TEST_P (SessionScreenshotsInTheme, AtEverySizeInBothLayouts)
{
    const auto theme = GetParam();
    {
        const juce::String themeName = theme == 1 ? "light" : "dark";
        auto& window = openSession (theme);
        putOnDisplay (window);
        setParameter ("play", 1.0f);

        for (const auto& size : sizesToCheck())
        {
            window.setSize (size.width, size.height);
            runBlocksWithInput (20, 1);
            shoot (window, "session-" + themeName + "-" + juce::String (size.width) + "x" + juce::String (size.height));
        }

        window.setHorizontalLayout (false);
        window.relayoutTracks();
        window.setSize (1300, 800);
        shoot (window, "session-" + themeName + "-columns");
        window.setHorizontalLayout (true);
        window.relayoutTracks();

        const auto smallest = sizesToCheck().front();
        window.setSize (smallest.width, smallest.height);
        invoke (window, CommandIds::toggleEffectsPanel);
        shoot (window, "session-" + themeName + "-effects-smallest");
        invoke (window, CommandIds::toggleEffectsPanel);
        invoke (window, CommandIds::showSettings);
        shoot (window, "session-" + themeName + "-settings-smallest");
    }
}

INSTANTIATE_TEST_SUITE_P (BothThemes, SessionScreenshotsInTheme, ::testing::Values (0, 1),
                          [] (const ::testing::TestParamInfo<int>& info) { return std::string (info.param == 1 ? "light" : "dark"); });
