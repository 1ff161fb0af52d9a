// The pieces of the window tree the editor's constructor wires: the info panel, the scrolling
// input view of the thumbnail area and its feed from the engine, the piano roll's play head,
// the commands panel's editor pointer, and Clear emptying the active loop's views.

#include "editor/CommandIds.h"
#include "editor/EditorTestSupport.h"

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
