// Renders the whole window, mid-session, in both themes to PNG files for a person to look at:
// into KAVREL_SCREENSHOT_DIR when scripts/screenshots.sh sets it, else into the build's
// screenshot folder. The OpenGL views are drawn by their render thread, not in these snapshots.

#include "editor/EditorTestSupport.h"

#include <cstdlib>

using EditorTestSupport::EditorBench;

namespace
{
    juce::File editorScreenshotFolder()
    {
        const auto* fromScript = std::getenv ("KAVREL_SCREENSHOT_DIR");
        return juce::File (fromScript != nullptr ? juce::String (fromScript) : juce::String (KAVREL_SCREENSHOT_FOLDER));
    }
}

class EditorScreenshots : public EditorBench
{
protected:
    static void writeSnapshot (KavrelAudioProcessorEditor& window, const juce::String& name)
    {
        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), 1300);

        auto folder = editorScreenshotFolder();
        folder.createDirectory();
        auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream stream (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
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
