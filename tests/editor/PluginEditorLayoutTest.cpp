/*
 * Checks where the editor places its children, how it writes positions and times, and what it
 * paints for a given engine state. Each test opens an editor through the shared bench with its
 * ticks stopped, then drives it by direct calls such as resized, timerCallback or
 * paintInfoSection. Engine state is written straight into the processor or its context before the
 * editor is refreshed. Texts are read back from the labels, while the banner and the drag tint are
 * judged by the pixels of a snapshot.
 */
#include "editor/EditorTestSupport.h"

using EditorTestSupport::EditorBench;
using Editor = KavrelAudioProcessorEditor;

class EditorLayoutTest : public EditorBench
{
protected:
    // With the ticks stopped, a test decides itself when timerCallback runs, so no refresh can
    // slip in between a change and its check.
    void SetUp() override { openEditor().ticks.stop(); }
};

TEST_F (EditorLayoutTest, ChildrenArePlacedByTheWindowSizeAndTheEffectsPanel)
{
    struct Case
    {
        int width, height;
        bool effects;
        juce::Rectangle<int> header, band, effectsPanel, viewport;
    };

    // Rectangles are x, y, width and height. The width is the window's less 20 on either side, and
    // the viewport starts 4 below the band and ends 18 above the bottom edge: at a height of 800,
    // 70 + 430 + 4 = 504 and 504 + 278 = 782. The 30 by 20 window is smaller than its margins, so
    // sizes stop at 0 and do not turn negative.
    const Case cases[] {
        { 1300, 800, false, { 20, 14, 1260, 56 }, { 20, 70, 1260, 430 }, {}, { 20, 504, 1260, 278 } },
        { 1300, 800, true, { 20, 14, 1260, 56 }, { 20, 70, 1260, 430 }, { 20, 70, 1260, 143 }, { 20, 504, 1260, 278 } },
        { 1000, 300, true, { 20, 14, 960, 56 }, { 20, 70, 960, 130 }, { 20, 70, 960, 100 }, { 20, 204, 960, 78 } },
        { 30, 20, false, { 20, 14, 0, 0 }, { 20, 14, 0, 0 }, {}, { 20, 18, 0, 0 } },
        { 2560, 1440, true, { 20, 14, 2520, 56 }, { 20, 70, 2520, 814 }, { 20, 70, 2520, 494 }, { 20, 888, 2520, 534 } },
    };

    for (const auto& c : cases)
    {
        editor->pluginChainEditor->setVisible (c.effects);
        editor->setSize (c.width, c.height);
        // setSize calls resized only when the size changes. The first two rows have the same size
        // and differ only in the effects panel, so the layout is asked for explicitly.
        editor->resized();
        const auto label = juce::String (c.width) + "x" + juce::String (c.height) + (c.effects ? " with effects" : "");

        EXPECT_EQ (editor->headerArea.getBounds(), c.header) << label;
        EXPECT_EQ (editor->infoAndControlArea->getBounds(), c.band) << label;
        EXPECT_EQ (editor->trackViewport.getBounds(), c.viewport) << label;
        // The large view and the effects panel share one place, so showing the panel must hide the
        // view.
        EXPECT_EQ (editor->infoAndControlArea->controlArea.thumbnailAndGroupArea.isVisible(), ! c.effects) << label;

        // The bounds of a hidden panel do not matter, so the empty rectangle in those rows is not
        // compared.
        if (c.effects)
            EXPECT_EQ (editor->pluginChainEditor->getBounds(), c.effectsPanel) << label;

        // The panels' buttons and boxes stop growing with the window; the effects panel covers
        // exactly the place of the large view.
        const auto& buttonPanel = editor->infoAndControlArea->controlArea.buttonControlArea;
        EXPECT_LE (buttonPanel.getHeight(), ControlArea::maximumButtonPanelHeight) << label;

        // The button panel sits deeper in the component tree, so its area is converted to editor
        // coordinates before the edges are compared. At 1300 by 800 the effects panel ends at 70 +
        // 143 = 213, where the buttons must begin.
        if (c.effects && c.height >= 300)
            EXPECT_EQ (editor->pluginChainEditor->getBottom(), editor->getLocalArea (&buttonPanel, buttonPanel.getLocalBounds()).getY())
                << label;
    }
}

// The viewport's scroll bar shows only while the strips are taller than it: a strip added or
// removed across that line must neither run under the bar nor leave its width unused.
TEST_F (EditorLayoutTest, StripsFillTheWidthInsideTheScrollBarAsItComesAndGoes)
{
    auto& viewport = editor->trackViewport;
    const auto expectStripsFillTheView = [&] (const juce::String& when)
    {
        // Read again on every call, because the visible width shrinks when the scroll bar appears
        // and grows when it goes. The strips keep 5 pixels free at its right edge.
        const auto viewWidth = viewport.getMaximumVisibleWidth();

        for (auto* strip : editor->strips.trackComponents)
            EXPECT_EQ (strip->getRight(), viewWidth - 5) << strip->getName() << " " << when;
    };

    // The count starts at 2 because the processor already has one track. The engine gets its track
    // first, then the editor is told, and the tick builds the strip.
    for (int count = 2; count <= 7; ++count)
    {
        processor.addTrack (false);
        editor->askToCreateTrack();
        editor->timerCallback();
        expectStripsFillTheView (juce::String (count) + " strips");
    }

    // Proves that the strips did outgrow the viewport; otherwise the loop above would have tested
    // only the case without a bar.
    ASSERT_TRUE (viewport.getVerticalScrollBar().isVisible());

    // Going down from the highest index keeps the remaining indices unchanged, and removing track
    // 6 leaves tracks 0 to 5, so the index is also the number of strips left.
    for (int index = 6; index >= 2; --index)
    {
        processor.removeTrack (index);
        editor->askToRemoveTrack (index);
        editor->timerCallback();
        expectStripsFillTheView (juce::String (index) + " strips left");
    }

    EXPECT_FALSE (viewport.getVerticalScrollBar().isVisible());
}

TEST_F (EditorLayoutTest, ThePositionTextCountsBarsBeatsAndQuartersOfABeat)
{
    struct Case
    {
        double seconds;
        int numerator, denominator;
        const char* text;
    };

    // At 120 beats a minute a quarter note lasts 0.5 s. So 4.5 s is 9 beats, two full bars of 4/4
    // and one beat more, "3.2.1", and 0.25 s is half a beat, the third quarter of beat 1. In 6/8
    // the beat is an eighth: 1.5 s is 6 eighths, one whole bar. A denominator of 0 gives the start
    // position.
    const Case cases[] {
        { 0.0, 4, 4, "1.1.1" }, { 0.25, 4, 4, "1.1.3" }, { 0.5, 4, 4, "1.2.1" }, { 2.0, 4, 4, "2.1.1" },
        { 4.5, 4, 4, "3.2.1" }, { 1.5, 6, 8, "2.1.1" }, { 3.0, 4, 0, "1.1.1" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Editor::formatPosition ((int) (c.seconds * 48000), 120.0, 48000.0 * 60.0, c.numerator, c.denominator),
                   c.text)
            << c.seconds << " s in " << c.numerator << "/" << c.denominator;
}

TEST_F (EditorLayoutTest, TimesAreMinutesSecondsAndHundredths)
{
    // 4344000 samples at 48000 are 90.5 s, hence "01:30:50". Minutes do not roll over into hours,
    // so 6000 s reads "100:00:00", and a sample rate of 0 gives zero time where a division would
    // fail.
    for (const auto& [samples, rate, text] : { std::tuple { 48000, 48000, "00:01:00" }, std::tuple { 4344000, 48000, "01:30:50" },
                                               std::tuple { 288000000, 48000, "100:00:00" }, std::tuple { 0, 48000, "00:00:00" },
                                               std::tuple { 48000, 0, "00:00:00" } })
        EXPECT_EQ (Editor::formatTime (samples, rate), text) << samples << " at " << rate;
}

TEST_F (EditorLayoutTest, TheInfoSectionFillsTheHeaderAndTheReadouts)
{
    auto& context = *processor.context;
    // An empty host position carries neither tempo nor signature, so the engine's own values are
    // shown. Its signature of 0/0 must then appear as 4/4.
    context.setHostPosition ({});
    context.numerator = 0;
    context.denominator = 0;
    context.bpm = 96.0;
    // A pitch scale is a frequency ratio, and a semitone is a factor of 2 to the power 1/12, so
    // this one reads "+3 st".
    processor.tracks[0]->pitchScale = std::pow (2.0f, 3.0f / 12.0f);
    editor->projectManager.projectName = "Night Set";

    editor->paintInfoSection();

    auto& header = editor->headerArea;
    EXPECT_EQ (header.meterLabel.getText(), "4/4");
    EXPECT_EQ (header.tempoLabel.getText(), "96.0");
    EXPECT_EQ (header.positionLabel.getText(), "1.1.1");
    EXPECT_EQ (header.projectNameLabel.getText(), "Night Set");

    auto& global = buttons().globalControlArea;
    EXPECT_EQ (global.pitchLabel.getText(), "+3 st");

    auto& info = band().infoArea;
    // Track and loop are shown counted from 1, while the layer is shown as the engine has it, here
    // 0.
    EXPECT_EQ (info.trackLabel.getText(), "Track: 1");
    EXPECT_EQ (info.loopLabel.getText(), "Loop: 1");
    EXPECT_EQ (info.layerLabel.getText(), "Layer: 0");
    EXPECT_EQ (info.groupInfoLabel.getText(), "Group: ");
    EXPECT_EQ (buttons().transportControlArea.subtitleLabel.getText(), "Track:1  Loop:1  Layer:0");

    // A scale of 0 has no logarithm and must read as no shift. No shift still carries a plus sign.
    for (const auto& [scale, text] : { std::pair { 1.0f, "+0 st" }, std::pair { 0.0f, "+0 st" },
                                       std::pair { std::pow (2.0f, -2.0f / 12.0f), "-2 st" } })
    {
        processor.tracks[0]->pitchScale = scale;
        editor->paintInfoSection();
        EXPECT_EQ (global.pitchLabel.getText(), text) << scale;
    }
}

// The position counts the beats of the signature the window shows: a host's 6/8 is not read
// with the engine's own quarter-note denominator.
TEST_F (EditorLayoutTest, ThePositionFollowsTheSignatureItIsShownWith)
{
    auto& context = *processor.context;
    context.numerator = 4;
    context.denominator = 4;
    context.bpm = 120.0;
    juce::AudioPlayHead::PositionInfo host;
    host.setBpm (120.0);
    host.setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
    context.setHostPosition (host);
    // 1.5 s at 120 beats a minute are 3 quarter notes or 6 eighths: bar 2 in the host's 6/8, but
    // "1.4.1" if counted in the engine's 4/4.
    processor.tracks[0]->currentLoop->publishedPlayhead = (int) (1.5 * sampleRate);

    editor->paintInfoSection();

    EXPECT_EQ (editor->headerArea.meterLabel.getText(), "6/8");
    EXPECT_EQ (editor->headerArea.positionLabel.getText(), "2.1.1");
    EXPECT_EQ (band().infoArea.positionLabel.getText(), "2.1.1");
}

TEST_F (EditorLayoutTest, TheActiveTracksGroupIsNamedInItsColour)
{
    setParameter ("addToGroup", 1.0f);
    // The parameter takes effect in the engine's audio blocks, so they must run before the readout
    // is painted.
    runBlocks (2);
    editor->paintInfoSection();

    auto& info = band().infoArea;
    EXPECT_EQ (info.groupInfoLabel.getText(), "Group: A");
    EXPECT_EQ (info.groupInfoLabel.findColour (juce::Label::textColourId), juce::Colour (0xff00ffff));
    EXPECT_TRUE (buttons().transportControlArea.subtitleLabel.getText().endsWith ("  Group:A"));
}

TEST_F (EditorLayoutTest, MidiMapModeShowsItsBannerAndOutlinesTheLearnableSliders)
{
    // A scale of 1 makes image pixels equal to editor coordinates. The point (3, 12) used below
    // lies above and to the left of the header, so no header pixel covers the banner there.
    const auto accentAt = [this] (juce::Point<int> at)
    {
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f);
        return image.getPixelAt (at.x, at.y);
    };

    const auto before = accentAt ({ 3, 12 });
    editor->midiLearnController.toggle();
    editor->repaint();

    // The gold accent at 85 % over the dark background.
    const auto banner = accentAt ({ 3, 12 });
    EXPECT_NE (banner, before);
    EXPECT_GT (banner.getRed(), 150);
    EXPECT_GT (banner.getGreen(), 120);
    EXPECT_LT (banner.getBlue(), 100);

    editor->midiLearnController.toggle();
    EXPECT_EQ (accentAt ({ 3, 12 }), before);
}

// The banner is drawn over the children: it must leave the menu bar below it alone, and its text
// must stand out from it in the light theme, whose accent is dark, as in the dark one.
TEST_F (EditorLayoutTest, TheMapModeBannerIsReadableInBothThemesAndLeavesTheMenuBarAlone)
{
    for (const auto theme : { 0, 1 })
    {
        // The editor is closed before the theme changes, so that each pass inspects a window
        // opened with the theme under test.
        closeEditor();
        processor.context->themeId = theme;
        openEditor().ticks.stop();
        const auto snapshot = [this] { return editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f); };
        // The menu bar's bounds are relative to the header, so the header's position is added to
        // get editor coordinates.
        const auto menuBar = editor->headerArea.menuBar->getBounds() + editor->headerArea.getPosition();
        const auto menuBefore = snapshot().getClippedImage (menuBar);

        editor->midiLearnController.toggle();
        const auto image = snapshot();
        const auto bannerHeight = editor->headerArea.getY();
        // The banner fills the space above the header. Its plain colour is sampled near the left
        // edge, away from the columns searched for text.
        const auto background = image.getPixelAt (8, bannerHeight / 2).getPerceivedBrightness();
        float strongestContrast = 0.0f;

        // The largest brightness difference from the plain colour is the text's contrast, as
        // antialiased edge pixels differ less than full strokes.
        for (int y = 0; y < bannerHeight; ++y)
            for (int x = 300; x < 1000; ++x)
                strongestContrast = juce::jmax (strongestContrast,
                                                std::abs (image.getPixelAt (x, y).getPerceivedBrightness() - background));

        EXPECT_GT (strongestContrast, 0.5f) << "theme " << theme;

        const auto menuInMapMode = image.getClippedImage (menuBar);
        int changedPixels = 0;

        for (int y = 0; y < menuBar.getHeight(); ++y)
            for (int x = 0; x < menuBar.getWidth(); ++x)
                changedPixels += menuInMapMode.getPixelAt (x, y) != menuBefore.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (changedPixels, 0) << "theme " << theme;
        editor->midiLearnController.toggle();
    }
}

TEST_F (EditorLayoutTest, WithNoCurrentTrackARepaintSwitchesThePlayButtonOff)
{
    auto& play = buttons().transportControlArea.playButton;
    play.setToggleState (true, juce::dontSendNotification);
    {
        // The lock covers only the change of the pointer and is released before painting.
        const juce::ScopedLock lock (processor.tracks.getLock());
        processor.activeTrack = nullptr;
    }

    // Painting is what updates the button, so a tiny image is enough to trigger it.
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (image);
    editor->paint (g);

    EXPECT_FALSE (play.getToggleState());
    // Gives the processor a current track again before the fixture is torn down.
    processor.changeTrack (0);
}

TEST_F (EditorLayoutTest, AFileDragOverTheWindowTintsIt)
{
    const auto pixel = [this]
    {
        // At x = 5 the pixel lies in the margin left of the children, which start at 20, so it
        // shows the window itself.
        return editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f).getPixelAt (5, 300);
    };

    const auto plain = pixel();
    editor->fileDragEnter ({ "/tmp/take.wav" }, 5, 300);
    EXPECT_NE (pixel(), plain);
    editor->fileDragExit ({ "/tmp/take.wav" });
    EXPECT_EQ (pixel(), plain);
}
