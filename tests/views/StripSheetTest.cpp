// Renders five audio strips and two MIDI strips, in rows and in a grid, in both themes, to PNG
// files for a person to look at: scripts/screenshots.sh runs it with KAVREL_SCREENSHOT_DIR set;
// without it the test is skipped. The thumbnails are drawn by OpenGL, so the window is shown on
// the (virtual) display and captured from there.

#include "engine/ManagedProcessorBench.h"
#include "helpers/ScreenshotFiles.h"
#include "look/KavrelLookAndFeel.h"
#include "tracks/Layer.h"
#include "tracks/MidiLayer.h"
#include "views/OpenGLRenderLoop.h"
#include "views/TrackStripList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace
{
    // The window under the strips, painted as the editor paints itself: its backdrop, then the
    // render loop told where the layer changed.
    class StripSheetWindow : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override { g.fillAll (findColour (juce::ResizableWindow::backgroundColourId)); }

        void paintOverChildren (juce::Graphics& g) override
        {
            if (renderLoop != nullptr)
                renderLoop->componentsPainted (g, *this);
        }

        OpenGLRenderLoop* renderLoop = nullptr;
    };

    void fillStripSheetLoop (Loop& loop, int seed)
    {
        loop.length = 48000 * (2 + seed % 3);
        loop.layers->push_back (std::make_shared<Layer> (1, 16));
        loop.currentLayer = 0;
        loop.progress = 0.15f + 0.17f * (float) seed;

        Waveform::Points picture;

        for (int i = 0; i < LayerBase::visualizationPoints; ++i)
        {
            const auto t = (float) i / (float) LayerBase::visualizationPoints;
            const auto envelope = std::pow (std::sin (juce::MathConstants<float>::pi * std::fmod (t * (2 + seed), 1.0f)), 2.0f);
            picture[(size_t) i] = 0.15f + 0.8f * envelope * (0.6f + 0.4f * std::sin (t * 90.0f + (float) seed));
        }

        loop.flattenedVisualizationBuffer.publish (picture.data());
    }
}

class StripSheet : public ManagedProcessorBench
{
protected:
    void SetUp() override
    {
        if (ScreenshotFiles::requestedFolder() == juce::File())
            GTEST_SKIP() << "KAVREL_SCREENSHOT_DIR is not set";
    }

    void buildTracks()
    {
        addAudioTracks (4);

        for (int i = 0; i < 5; ++i)
        {
            auto& track = audioTrack (i);

            for (int extra = 0; extra < i % 3; ++extra)
                track.AddLoop();

            for (int l = 0; l < track.loops.size(); ++l)
                fillStripSheetLoop (*track.loops[l], i + l);
        }

        addMidiTracks (2);

        for (int k = 0; k < 2; ++k)
        {
            auto& track = midiTrack (k);
            track.currentLoop->length = 96000;
            track.currentLoop->AddLayer (true, processor.context);
            std::vector<MidiNote> notes;

            for (int n = 0; n < 16; ++n)
                notes.push_back ({ 48 + (n * 5 + k * 3) % 14, 0.8f, n * 6000, 4000 });

            track.layers->back()->replaceNotes (notes);
            *track.playhead = 30000 + 40000 * k;
            track.isPlaying = k == 0;
        }

        const juce::ScopedLock lock (processor.tracks.getLock());
        group ('A').members.push_back (&audioTrack (1));
        group ('C').members.push_back (&audioTrack (3));
        group ('B').midiMembers.push_back (&midiTrack (1));
    }

    void render (KavrelThemeId theme, bool inRows, const juce::String& fileName)
    {
        KavrelLookAndFeel look;
        look.applyTheme (theme);
        processor.context->themeId = (int) theme;

        StripSheetWindow window;
        window.setLookAndFeel (&look);
        window.setSize (1200, inRows ? 440 : 260);

        OpenGLRenderLoop renderLoop;
        auto context = std::make_shared<juce::OpenGLContext>();
        TrackStripList strips (processor, renderLoop);
        strips.openGLContext = context;
        strips.horizontalLayout = inRows;
        strips.stripContainer.setBounds (0, 0, 1200, 0);

        const juce::uint32 groupColours[] { 0xff00ffff, 0xffff7f50, 0xff9acd32, 0xffda70d6, 0xffffd700,
                                            0xff1e90ff, 0xffff69b4, 0xff7fffd4, 0xffffa500, 0xffadff2f };

        for (auto colour : groupColours)
            strips.groupColours.add (juce::Colour (colour));

        window.addAndMakeVisible (strips.stripContainer);
        strips.createStripsForExistingTracks();
        strips.doChangeTrack (1);
        strips.makeTracks();
        decorateStrips (strips);

        window.setTopLeftPosition (0, 0);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        window.renderLoop = &renderLoop;
        context->setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        // The editor's own way: the render loop is the renderer and asks for frames on changes.
        context->setRenderer (&renderLoop);
        renderLoop.updatePlacements();
        context->attachTo (window);
        renderLoop.startFramesOnChange (*context, window);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
        renderLoop.updatePlacements();
        window.repaint();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
        capture (window, fileName);

        renderLoop.stopFramesOnChange();
        context->detach();
        window.renderLoop = nullptr;
        strips.trackComponents.clear();
        strips.midiTrackComponents.clear();
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    // The states a performer sees at once: recording, playing, armed, muted, soloed.
    static void decorateStrips (TrackStripList& strips)
    {
        auto& audio = strips.trackComponents;
        audio[0]->playing = true;
        audio[1]->recording = true;
        audio[2]->muted = true;
        audio[2]->playArmed = true;
        audio[3]->soloed = true;
        audio[4]->recordArmed = true;
        strips.midiTrackComponents[0]->playing = true;
        strips.midiTrackComponents[1]->selected = true;
        strips.midiTrackComponents[1]->muteArmed = true;

        for (auto* strip : audio)
            strip->repaint();
    }

    // From the display's pixels: a window that an OpenGL context draws into reads back from
    // the X server as its blank backdrop.
    static void capture (juce::Component& window, const juce::String& fileName)
    {
        const auto target = ScreenshotFiles::requestedFolder().getChildFile (fileName);
        target.deleteFile();
        const auto area = window.getScreenBounds();
        juce::ChildProcess grab;
        juce::StringArray command { "import", "-window", "root", "-crop" };
        command.add (juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                     + juce::String (area.getX()) + "+" + juce::String (area.getY()));
        command.add (target.getFullPathName());
        ASSERT_TRUE (grab.start (command));
        grab.waitForProcessToFinish (20000);
        ASSERT_TRUE (target.existsAsFile()) << target.getFullPathName();

        // The strips' labels, buttons, lights and waveforms: far more than a backdrop's colour.
        const auto picture = juce::ImageFileFormat::loadFrom (target);
        ASSERT_TRUE (picture.isValid()) << fileName;
        std::set<juce::uint32> colours;

        for (int y = 0; y < picture.getHeight(); y += 2)
            for (int x = 0; x < picture.getWidth(); x += 2)
                colours.insert (picture.getPixelAt (x, y).getARGB());

        EXPECT_GT (colours.size(), 50u) << fileName;
    }
};

TEST_F (StripSheet, FiveAudioAndTwoMidiStripsInRowsAndInAGrid)
{
    buildTracks();

    render (KavrelThemeId::dark, true, "strips-rows-dark.png");
    render (KavrelThemeId::dark, false, "strips-grid-dark.png");
    render (KavrelThemeId::light, true, "strips-rows-light.png");
    render (KavrelThemeId::light, false, "strips-grid-light.png");
}
