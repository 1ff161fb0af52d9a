// Renders the header bar at the window's start width in both themes to PNG files, for a person
// to look at: into KAVREL_SCREENSHOT_DIR when scripts/screenshots.sh sets it, else into the
// build's screenshot folder.

#include "editor/HeaderArea.h"
#include "helpers/ScreenshotFiles.h"
#include "look/KavrelLookAndFeel.h"
#include "views/GlobalControlArea.h"

#include <gtest/gtest.h>


namespace
{
    // The header as a performer sees it mid-session: a named project, a running position and the
    // global panel's buttons in place.
    juce::Image renderHeaderSheet (KavrelThemeId theme, const juce::String& fileName)
    {
        KavrelLookAndFeel lookAndFeel;
        lookAndFeel.applyTheme (theme);
        GlobalControlArea global;
        HeaderArea header;
        header.setLookAndFeel (&lookAndFeel);
        header.globalControls = &global;

        for (auto* button : { &global.pauseAllButton, &global.startAllButton, &global.stopAllButton,
                              &global.muteAllButton, &global.clearAllButton })
            header.addAndMakeVisible (*button);

        global.muteAllButton.setToggleState (true, juce::dontSendNotification);
        header.projectNameLabel.setText ("Night Set", juce::dontSendNotification);
        header.tempoLabel.setText ("96.0", juce::dontSendNotification);
        header.meterLabel.setText ("7/8", juce::dontSendNotification);
        header.positionLabel.setText ("12.3.2", juce::dontSendNotification);
        header.volumeSlider.setValue (-6.0, juce::dontSendNotification);
        header.setSize (1260, 56);

        const auto image = header.createComponentSnapshot (header.getLocalBounds(), true, 1.0f);
        header.setLookAndFeel (nullptr);

        EXPECT_TRUE (ScreenshotFiles::writePng (image, ScreenshotFiles::folder().getChildFile (fileName)));
        return image;
    }
}

TEST (HeaderSheet, TheHeaderIsRenderedInBothThemesWithItsCaptionAndButtonFrame)
{
    for (const auto& [theme, name] : { std::pair { KavrelThemeId::dark, "header-dark.png" },
                                       std::pair { KavrelThemeId::light, "header-light.png" } })
    {
        const auto image = renderHeaderSheet (theme, name);
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1260, 56));
        EXPECT_TRUE (ScreenshotFiles::folder().getChildFile (name).existsAsFile()) << name;

        KavrelLookAndFeel reference;
        reference.applyTheme (theme);
        const auto background = reference.findColour (juce::ResizableWindow::backgroundColourId);
        // Inside the frame beside the Pause button, and the background just left of the frame.
        EXPECT_NE (image.getPixelAt (916, 40), background) << name;
        EXPECT_EQ (image.getPixelAt (912, 40), background) << name;
    }
}
