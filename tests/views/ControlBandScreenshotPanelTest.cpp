/*
 * Renders the control band to PNG files in the dark and light themes, with the effects panel
 * hidden and shown. The fixture fills the band and a two-slot effect chain with presentable
 * content and puts both into one window. For each picture shoot() applies the theme, switches the
 * panel, lays the window out, takes a snapshot and writes it. The test then checks the image
 * width, one pixel that tells whether the panel is there, and that the file exists.
 */
#include "helpers/ScreenshotFiles.h"
#include "look/KavrelLookAndFeel.h"
#include "project/TestPlugins.h"
#include "views/OpenGLClickWitness.h"
#include "views/PanelTestSupport.h"
#include "views/PluginChainEditor.h"

using PanelTestSupport::ControlBandBench;

namespace ControlBandScreenshotPanelTest
{
    constexpr int shotWidth = 1300;
    constexpr int shotHeight = 420;

    // The band as the editor shows it, with the effects panel over its upper part when shown.
    class ScreenshotWindow : public juce::Component
    {
    public:
        // Both components are owned elsewhere; the window only refers to them. The panel is added
        // second, so it paints over the band, and it starts hidden.
        ScreenshotWindow (InfoAndControlArea& controlBand, PluginChainEditor& effects) : band (controlBand), panel (effects)
        {
            addAndMakeVisible (band);
            addChildComponent (panel);
        }

        void paint (juce::Graphics& g) override { g.fillAll (findColour (juce::ResizableWindow::backgroundColourId)); }

        void showEffectsPanel (bool shown)
        {
            panel.setVisible (shown);
            band.controlArea.effectsPanelShown = shown;
            band.controlArea.thumbnailAndGroupArea.setVisible (! shown);
            // Showing or hiding does not change the window's size, and setBounds() with unchanged
            // bounds triggers no layout. Both resized() calls are therefore made by hand, after
            // the flags they depend on are set.
            resized();
            band.controlArea.resized();
        }

        void resized() override
        {
            band.setBounds (getLocalBounds());
            // At the shot's height of 420 the panel gets 140; the floor of 100 applies to windows
            // lower than 300.
            panel.setBounds (0, 0, getWidth(), juce::jmax (100, getHeight() / 3));
        }

        InfoAndControlArea& band;
        PluginChainEditor& panel;
    };

    class BandSheet : public ControlBandBench
    {
    protected:
        BandSheet()
        {
            const auto gain = TestPlugins::addKnownType (processor.pluginHost, TestPlugins::gainBundle());
            effects.setTarget (EffectChainTarget::audioTrack, &processor.tracks[0]->effectChain,
                               &processor.tracks[0]->chainBusy, "Track 1 Effects", sampleRate, blockSize, 2);
            // The menu's answers are passed in directly, without opening a menu, and put the same
            // gain plugin into slots 0 and 1.
            effects.handlePluginMenuResult (0, PluginChainEditor::firstTypeItem,
                                            juce::Array<juce::PluginDescription> { gain });
            effects.handlePluginMenuResult (1, PluginChainEditor::firstTypeItem,
                                            juce::Array<juce::PluginDescription> { gain });
            // The flag is changed in the chain itself, behind the editor's back, so the slot
            // buttons have to be refreshed. The pictures then show one active and one bypassed
            // slot.
            processor.tracks[0]->effectChain[1].bypassed = true;
            effects.refreshSlotButtons();

            band.infoArea.clickWitness = std::make_shared<OpenGLClickWitness> (beatPosition);
            PanelTestSupport::adoptStripControls (band);
            // Only an OpenGL context draws the flash; a snapshot would show its slot blank white.
            band.infoArea.clickWitness->setVisible (false);

            auto& frame = band.controlArea.thumbnailAndGroupArea;
            frame.loopLengthSeconds = 8.0;
            frame.timeReadout.setText ("00:02:50 / 00:08:00", juce::dontSendNotification);
            window.setSize (shotWidth, shotHeight);
            window.setLookAndFeel (&lookAndFeel);
        }

        ~BandSheet() override
        {
            window.setLookAndFeel (nullptr);
            effects.setGroup (nullptr, 0.0, 0);
            // This only detaches the band and the panel; neither is deleted, as the window does
            // not own them.
            window.removeAllChildren();

            if (auto* parent = band.infoArea.clickWitness->getParentComponent())
                parent->removeChildComponent (band.infoArea.clickWitness.get());
        }

        juce::Image shoot (KavrelThemeId theme, bool effectsShown, const juce::String& name)
        {
            // The theme is applied before the change is announced, so components that take up
            // colours on the notification get the new ones.
            lookAndFeel.applyTheme (theme);
            window.sendLookAndFeelChange();
            window.showEffectsPanel (effectsShown);
            const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
            // A failed write is recorded, but the image is still returned, so the pixel check runs
            // anyway.
            EXPECT_TRUE (ScreenshotFiles::writePng (image, ScreenshotFiles::folder().getChildFile (name)));
            return image;
        }

        std::atomic<float> beatPosition { 0.0f };
        KavrelLookAndFeel lookAndFeel;
        PluginChainEditor effects { processor.pluginHost };
        // Declared last: it refers to effects and uses lookAndFeel, so it must be built after them
        // and destroyed before them.
        ScreenshotWindow window { band, effects };
    };
}

using ControlBandScreenshotPanelTest::BandSheet;

TEST_F (BandSheet, TheBandIsRenderedInBothThemesWithTheEffectsPanelShownAndHidden)
{
    struct Shot
    {
        KavrelThemeId theme;
        bool effectsShown;
        const char* name;
    };

    const Shot shots[] = {
        { KavrelThemeId::dark, false, "control-band-dark.png" },
        { KavrelThemeId::dark, true, "control-band-dark-effects.png" },
        { KavrelThemeId::light, false, "control-band-light.png" },
        { KavrelThemeId::light, true, "control-band-light-effects.png" },
    };

    for (const auto& shot : shots)
    {
        const auto image = shoot (shot.theme, shot.effectsShown, shot.name);
        ASSERT_EQ (image.getWidth(), 1300);

        // The effects panel's own colour covers the upper band exactly while it is shown.
        const auto top = image.getPixelAt (2, 60);
        // The pixel at (2, 60) lies within the panel's 140 rows. The comparison works both ways:
        // the colour must match while the panel is shown and differ while it is hidden. The
        // palette is read after shoot(), so it belongs to the theme just drawn.
        EXPECT_EQ (top == PluginChainEditor::paletteOf (lookAndFeel).panel, shot.effectsShown) << shot.name;
        EXPECT_TRUE (ScreenshotFiles::folder().getChildFile (shot.name).existsAsFile());
    }
}
