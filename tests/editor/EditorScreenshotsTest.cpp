// Renders the whole window, mid-session, in both themes to PNG files for a person to look at:
// into KAVREL_SCREENSHOT_DIR when scripts/screenshots.sh sets it, else into the build's
// screenshot folder. The OpenGL views are drawn by their render thread, not in these snapshots.

#include "editor/EditorTestSupport.h"
#include "helpers/ScreenshotFiles.h"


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
        window.stopTimer();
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
    window.stopTimer();
    window.strips.doCreateTrack (2);
    auto& global = buttons().globalControlArea;
    global.buttonClicked (&global.layoutColumnsButton);
    processor.selectMidiTrack (1);
    EditorTestSupport::runMessageLoop();
    window.timerCallback();
    writeSnapshot (window, "window-columns-dark.png");
}
