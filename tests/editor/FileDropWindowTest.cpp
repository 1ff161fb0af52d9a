// Drops a WAV file through the window's own file-drop entry, as the framework would, and takes a
// screenshot of the window on the (Xvfb) desktop for a person to look at: into
// KAVREL_SCREENSHOT_DIR when scripts/screenshots.sh sets it, else into the build's screenshot
// folder. The strip's tile and thumbnail are drawn with OpenGL, so the picture comes from the X
// server, not from a component snapshot.

#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "helpers/PollUntil.h"
#include "helpers/ScreenshotFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace FileDropWindowTestHelpers
{
    // Two seconds of a tone whose level swells and falls twice, so the waveform has a shape.
    juce::File writeSwell (const juce::File& file, double sampleRate)
    {
        const auto samples = (int) (2.0 * sampleRate);
        juce::AudioBuffer<float> audio (2, samples);

        for (int i = 0; i < samples; ++i)
        {
            const auto t = i / sampleRate;
            const auto level = 0.9 * std::abs (std::sin (juce::MathConstants<double>::pi * t));
            const auto sample = (float) (level * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t));
            audio.setSample (0, i, sample);
            audio.setSample (1, i, sample);
        }

        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 24, {}, 0));

        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, samples))
            return {};

        return file;
    }

    void runMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // The window as the X server shows it, raised first: other tests may open windows on the
    // same display.
    juce::Image captureWindow (juce::Component& window, const juce::File& png)
    {
        window.toFront (false);
        runMessages (50);
        png.deleteFile();
        const auto windowId = juce::String::toHexString ((juce::pointer_sized_int) window.getPeer()->getNativeHandle());
        juce::ChildProcess import;

        if (! import.start (juce::StringArray { "import", "-window", "0x" + windowId, png.getFullPathName() })
            || ! import.waitForProcessToFinish (20000) || import.getExitCode() != 0)
            return {};

        return juce::ImageFileFormat::loadFrom (png);
    }

    // Pixels of an area that differ clearly from its most common colour: the lines drawn on it.
    int countDrawnPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        std::map<juce::uint32, int> counts;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];

        if (counts.empty())
            return 0;

        const auto background = juce::Colour (std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) {
                                                  return a.second < b.second;
                                              })->first);
        int drawn = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                const auto distance = std::abs (pixel.getRed() - background.getRed())
                                      + std::abs (pixel.getGreen() - background.getGreen())
                                      + std::abs (pixel.getBlue() - background.getBlue());
                drawn += distance > 40 ? 1 : 0;
            }

        return drawn;
    }
}

using namespace FileDropWindowTestHelpers;

// The window on the desktop over a prepared engine with its spare layers in stock; it fits the
// smallest screen the tests run on (1280 x 800).
class FileDropWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (pollUntil ([&] { return processor.context->rings->spareLayers.size() >= 2; }));

        editor.reset (processor.createEditor());
        window = dynamic_cast<KavrelAudioProcessorEditor*> (editor.get());
        ASSERT_NE (window, nullptr);
        // Away from the pointer: the test is about the drop, and no mouse event reaches the window.
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition ({ 1270.0f, 790.0f });
        window->setBounds (0, 0, 1150, 700);
        window->addToDesktop (0);
        window->setVisible (true);
        runMessages (600);
    }

    void TearDown() override
    {
        if (editor != nullptr)
            editor->removeFromDesktop();

        editor.reset();
        processor.editorOpen = false;
    }

    KavrelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    KavrelAudioProcessorEditor* window = nullptr;
};

TEST_F (FileDropWindow, AFileDroppedOnAStripShowsItsWaveformInTheStripsTile)
{
    const auto folder = ScreenshotFiles::folder();
    ASSERT_TRUE (folder.isDirectory());
    const juce::TemporaryFile swell (".wav");
    const auto wav = writeSwell (swell.getFile(), 44100.0);
    ASSERT_TRUE (wav.existsAsFile());

    ASSERT_EQ (window->strips.trackComponents.size(), 1);
    auto& strip = *window->strips.trackComponents[0];
    ASSERT_EQ (strip.loops.size(), 1);
    const auto tile = window->getLocalArea (strip.loops[0], strip.loops[0]->getLocalBounds());
    const auto thumbnail = window->getLocalArea (strip.stripThumbnail.get(), strip.stripThumbnail->getLocalBounds());
    const auto before = captureWindow (*window, folder.getChildFile ("file-drop-before.png"));
    ASSERT_TRUE (before.isValid());

    const auto target = window->getLocalPoint (&strip, strip.getLocalBounds().getCentre());
    ASSERT_TRUE (window->isInterestedInFileDrag ({ wav.getFullPathName() }));
    processor.context->contentChanged = false;
    ASSERT_FALSE (window->projectManager.hasWorkToLose());
    window->fileDragEnter ({ wav.getFullPathName() }, target.x, target.y);
    window->filesDropped ({ wav.getFullPathName() }, target.x, target.y);

    for (int i = 0; i < 2000 && window->fileDrop.isImporting(); ++i)
        runMessages (5);

    ASSERT_FALSE (window->fileDrop.isImporting());

    // The render thread and the X server catch up in their own time, slowly under sanitizers.
    juce::Image after;

    for (int attempt = 0; attempt < 30; ++attempt)
    {
        runMessages (500);
        after = captureWindow (*window, folder.getChildFile ("file-drop-waveform.png"));

        if (after.isValid() && countDrawnPixels (after, tile) > countDrawnPixels (before, tile) + tile.getWidth() / 4
            && countDrawnPixels (after, thumbnail) > countDrawnPixels (before, thumbnail) + thumbnail.getWidth() / 2)
            break;
    }

    ASSERT_TRUE (after.isValid());

    // The loop took the file at the engine's rate, and the tile and the strip draw it.
    const auto& track = *processor.tracks[0];
    EXPECT_EQ (track.loops[0]->length, 96000);
    EXPECT_EQ (track.loops[0]->layers->size(), 1u);
    EXPECT_FALSE (window->fileDrop.isHighlighted());
    EXPECT_TRUE (window->projectManager.hasWorkToLose());
    EXPECT_GT (countDrawnPixels (after, tile), countDrawnPixels (before, tile) + tile.getWidth() / 4);
    EXPECT_GT (countDrawnPixels (after, thumbnail), countDrawnPixels (before, thumbnail) + thumbnail.getWidth() / 2);

    const auto stripImage = after.getClippedImage (window->getLocalArea (&strip, strip.getLocalBounds()));
    const auto stripFile = folder.getChildFile ("file-drop-strip.png");
    EXPECT_TRUE (ScreenshotFiles::writePng (stripImage, stripFile));
}
