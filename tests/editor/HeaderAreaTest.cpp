/*
 * Checks the header bar's layout, drawing, starting state and command wiring by building a real
 * HeaderArea and reading back bounds, pixels and menu items. The tests share one fixture, rebuilt
 * for each test, whose header starts without the global panel's buttons. A test that needs those
 * buttons calls lendGlobalButtons first, which hands over the panel and lays the header out again.
 * Expected positions are absolute pixels for the fixture's size of 1260 by 56, so a change to the
 * header's layout has to be matched here.
 */
#include "editor/CommandIds.h"
#include "editor/HeaderArea.h"
#include "look/KavrelLookAndFeel.h"
#include "views/GlobalControlArea.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace
{
    // The header as the editor builds it: its look and feel set, and the global panel's five
    // buttons lent to it once the panel is known.
    struct HeaderBench : public ::testing::Test
    {
        // The theme is applied before the header takes the look and feel, and the size comes last.
        // The first layout therefore runs with no global panel set.
        HeaderBench()
        {
            lookAndFeel.applyTheme (KavrelThemeId::dark);
            header.setLookAndFeel (&lookAndFeel);
            header.setSize (1260, 56);
        }

        // This body runs before the members are destroyed, so the header lets go of the look and
        // feel while both still exist.
        ~HeaderBench() override { header.setLookAndFeel (nullptr); }

        void lendGlobalButtons()
        {
            header.globalControls = &global;

            for (auto* button : globalButtons())
                header.addAndMakeVisible (*button);

            // Adding children does not trigger a layout in JUCE, so without this call the buttons
            // would keep their old bounds.
            header.resized();
        }

        std::array<juce::Button*, 5> globalButtons()
        {
            // The order is left to right as the header places them; the layout test pairs this
            // array with its x positions by index.
            return { &global.pauseAllButton, &global.startAllButton, &global.stopAllButton, &global.muteAllButton,
                     &global.clearAllButton };
        }

        // At scale 1.0 one image pixel is one header pixel, so component bounds can be used
        // directly as image coordinates.
        juce::Image snapshot() { return header.createComponentSnapshot (header.getLocalBounds(), true, 1.0f); }

        // Looked up on each call, so it follows whichever theme was applied last.
        juce::Colour background() const { return lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId); }

        // Pixels in an area that differ clearly from the background: the text of a label there.
        int inkIn (const juce::Image& image, juce::Rectangle<int> area) const
        {
            int ink = 0;

            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto pixel = image.getPixelAt (x, y);
                    const auto bg = background();
                    // The sum of the three channel differences must exceed 60: a pixel 20 off in
                    // each channel gives 60 and is not counted, 21 off gives 63 and is.
                    ink += std::abs (pixel.getRed() - bg.getRed()) + std::abs (pixel.getGreen() - bg.getGreen())
                                       + std::abs (pixel.getBlue() - bg.getBlue()) > 60 ? 1 : 0;
                }

            return ink;
        }

        // Declaration order matters: members are destroyed in reverse, so the header goes first,
        // while the buttons it holds as children and the look and feel are still alive.
        KavrelLookAndFeel lookAndFeel;
        GlobalControlArea global;
        HeaderArea header;
    };

    using Bounds = juce::Rectangle<int>;
}

TEST_F (HeaderBench, LaysOutItsRowAtTheStartSizeAndTheGlobalButtonsOnlyOnceTheyAreLent)
{
    header.resized();

    const std::pair<juce::Component*, Bounds> placed[] = {
        { header.menuBar.get(), { 0, 0, 1260, 22 } },
        { &header.logo, { 0, 23, 200, 32 } },
        { &header.projectNameLabel, { 202, 40, 76, 16 } },
        { &header.tempoCaption, { 288, 22, 60, 17 } },
        { &header.tempoLabel, { 288, 39, 60, 17 } },
        { &header.meterCaption, { 356, 22, 60, 17 } },
        { &header.meterLabel, { 356, 39, 60, 17 } },
        { &header.positionCaption, { 424, 22, 60, 17 } },
        { &header.positionLabel, { 424, 39, 60, 17 } },
        { &header.outputMeter, { 1240, 24, 20, 30 } },
        { &header.volumeSlider, { 1136, 28, 100, 22 } },
        { &header.volumeLabel, { 1106, 28, 28, 22 } },
    };

    for (const auto& [component, bounds] : placed)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    for (auto* button : globalButtons())
        EXPECT_TRUE (button->getBounds().isEmpty()) << "placed before the panel was lent: " << button->getName();

    // One pixel inside the frame's left edge at 915 and short of the first button at 919, so it
    // shows the frame and not a button.
    const auto framePixel = juce::Point<int> (916, 40);
    EXPECT_EQ (snapshot().getPixelAt (framePixel.x, framePixel.y), background()) << "no frame before the panel is lent";

    lendGlobalButtons();

    // Cells are 36 px apart and each button is 34 wide, which leaves a 2 px gap: 919 + 36 = 955.
    const int expectedX[] = { 919, 955, 991, 1027, 1063 };
    const auto buttons = globalButtons();

    for (size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ (buttons[i]->getBounds(), Bounds (expectedX[i], 24, 34, 30)) << buttons[i]->getName();

    // The frame (915, 22, 186, 34) shows round the buttons; outside it the background stays.
    const auto image = snapshot();
    EXPECT_NE (image.getPixelAt (framePixel.x, framePixel.y), background());
    EXPECT_EQ (image.getPixelAt (912, 40), background());
    // The frame ends at 915 + 186 = 1101, so 1103 lies just past its right edge.
    EXPECT_EQ (image.getPixelAt (1103, 40), background());
}

TEST_F (HeaderBench, ShortAndNarrowHeadersCollapseTheirParts)
{
    // Pause and Clear are the first and last of the five buttons, so their distance gives the cell
    // width: at 700 px, (534 - 514) / 4 = 5, and each button is 2 px narrower than its cell.
    struct Case
    {
        int width, height;
        Bounds menuBar, projectName, tempoLabel, volumeSlider, pause, clear;
    };

    const Case cases[] = {
        // Shorter than the menu bar: the row has no height, the name still sits on the bottom 16 px.
        { 1260, 16, { 0, 0, 1260, 16 }, { 202, 0, 76, 16 }, { 288, 16, 60, 0 }, { 1136, 22, 100, 0 }, { 919, 18, 34, 0 }, { 1063, 18, 34, 0 } },
        // 48 px left for the buttons: cells of 48 / 9 = 5 px.
        { 700, 56, { 0, 0, 700, 22 }, { 202, 40, 76, 16 }, { 288, 39, 60, 17 }, { 576, 28, 100, 22 }, { 514, 24, 3, 30 }, { 534, 24, 3, 30 } },
        // Nothing left beside the readouts: the cells shrink to nothing.
        { 500, 56, { 0, 0, 500, 22 }, { 202, 40, 76, 16 }, { 288, 39, 60, 17 }, { 490, 28, 0, 22 }, { 491, 24, 0, 30 }, { 491, 24, 0, 30 } },
    };

    lendGlobalButtons();

    for (const auto& c : cases)
    {
        header.setSize (c.width, c.height);
        header.resized();
        const auto size = juce::String (c.width) + "x" + juce::String (c.height);

        EXPECT_EQ (header.menuBar->getBounds(), c.menuBar) << size;
        EXPECT_EQ (header.projectNameLabel.getBounds(), c.projectName) << size;
        EXPECT_EQ (header.tempoLabel.getBounds(), c.tempoLabel) << size;
        EXPECT_EQ (header.volumeSlider.getBounds(), c.volumeSlider) << size;
        // The caption's own bounds are not in the table; it must collapse in height together with
        // the slider.
        EXPECT_EQ (header.volumeLabel.getHeight(), c.volumeSlider.getHeight()) << size;
        EXPECT_EQ (global.pauseAllButton.getBounds(), c.pause) << size;
        EXPECT_EQ (global.clearAllButton.getBounds(), c.clear) << size;
    }
}

TEST_F (HeaderBench, TheVolCaptionDrawsInEveryRepaintOfTheHeader)
{
    header.resized();
    const auto caption = header.volumeLabel.getBounds();

    // Several passes are needed because painting uses up the label's needsPaint flag; a header
    // that armed it just once would pass the first round and fail the second.
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_GT (inkIn (snapshot(), caption), 10) << "pass " << pass;

    // The header re-arms it; the label alone keeps its guard: outside a header pass it draws nothing.
    EXPECT_FALSE (header.volumeLabel.needsPaint);
    // The image starts fully transparent, so a non-zero alpha afterwards can come only from the
    // label.
    juce::Image alone (juce::Image::ARGB, caption.getWidth(), caption.getHeight(), true);
    {
        juce::Graphics g (alone);
        header.volumeLabel.paint (g);
    }

    for (int y = 0; y < alone.getHeight(); ++y)
        for (int x = 0; x < alone.getWidth(); ++x)
            ASSERT_EQ (alone.getPixelAt (x, y).getAlpha(), 0) << "an unarmed label drew at " << x << "," << y;
}

TEST_F (HeaderBench, StartsWithItsTextsTheVolumeRangeAndTheLogoScaledIntoItsSlot)
{
    const std::pair<juce::Label*, const char*> texts[] = {
        { &header.projectNameLabel, "Untitled" }, { &header.tempoCaption, "TEMPO" },
        { &header.tempoLabel, "120.0" },          { &header.meterCaption, "METER" },
        { &header.meterLabel, "4/4" },            { &header.positionCaption, "POSITION" },
        { &header.positionLabel, "1.1.1" },       { &header.volumeLabel, "Vol" },
    };

    for (const auto& [label, text] : texts)
        EXPECT_EQ (label->getText(), text);

    EXPECT_EQ (header.volumeLabel.getJustificationType(), juce::Justification::centredRight);
    // Faint, but the small name stands out from the header in both themes.
    for (const auto theme : { KavrelThemeId::dark, KavrelThemeId::light })
    {
        lookAndFeel.applyTheme (theme);
        // Changing the theme does not by itself notify components; this call lets the header and
        // its children pick up the new colours before they are read. The loop leaves the light
        // theme in place for the rest of the test.
        header.sendLookAndFeelChange();
        const auto background = lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
        EXPECT_GE (KavrelLookAndFeel::contrastRatio (header.projectNameLabel.findColour (juce::Label::textColourId), background),
                   KavrelLookAndFeel::readableSmallTextContrast - 0.01);
    }

    EXPECT_FLOAT_EQ (header.projectNameLabel.getFont().getHeight(), 9.0f);

    auto& volume = header.volumeSlider;
    EXPECT_EQ (volume.getName(), "Global Volume");
    EXPECT_EQ (volume.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_DOUBLE_EQ (volume.getMinimum(), -60.0);
    EXPECT_DOUBLE_EQ (volume.getMaximum(), 12.0);
    EXPECT_DOUBLE_EQ (volume.getValue(), 0.0);
    EXPECT_EQ (volume.getTextFromValue (-60.0), "-60.00 db");
    EXPECT_TRUE (volume.isDoubleClickReturnEnabled());

    header.resized();
    const auto image = header.logo.getImage();
    // Stops the test on a mismatch, since the drawn size below follows from these dimensions: 32 /
    // 531 scales the width of 1162 to about 70, centred in the 200 px slot.
    ASSERT_EQ (image.getBounds(), Bounds (0, 0, 1162, 531));
    const auto drawn = header.logo.getImagePlacement().appliedTo (image.getBounds().toFloat(),
                                                                 header.logo.getLocalBounds().toFloat());
    EXPECT_NEAR (drawn.getHeight(), 32.0f, 0.01f);
    EXPECT_NEAR (drawn.getWidth(), 70.0f, 0.5f);
    EXPECT_NEAR (drawn.getCentreX(), 100.0f, 0.01f);
    for (juce::Component* deaf : { (juce::Component*) &header.logo, (juce::Component*) &header.projectNameLabel })
    {
        // Both start true, so a false result must have been written by the call below.
        bool self = true, children = true;
        deaf->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children);
    }
}

TEST_F (HeaderBench, IsTheCommandTargetOfItsManagerAndFillsTheMenusThroughIt)
{
    auto& manager = *header.commandManager;
    // An exact count, so adding or removing a command means updating it.
    EXPECT_EQ (manager.getNumCommands(), 35);
    EXPECT_EQ (manager.getFirstCommandTarget (CommandIds::record), &header);
    EXPECT_EQ (header.getNextCommandTarget(), nullptr);
    EXPECT_EQ (header.menuBar->getModel(), header.mainMenu.get());

    auto* keys = manager.getKeyMappings();
    EXPECT_EQ (keys->findCommandForKeyPress (juce::KeyPress ('M', juce::ModifierKeys::shiftModifier, 0)), CommandIds::muteAll);
    EXPECT_EQ (keys->findCommandForKeyPress (juce::KeyPress (juce::KeyPress::deleteKey)), CommandIds::clearTrack);
    // JUCE returns 0 when no command is mapped to the key: Delete clears a track, Backspace does
    // nothing.
    EXPECT_EQ (keys->findCommandForKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey)), 0);

    const auto view = header.mainMenu->getMenuForIndex (7, "View");
    std::vector<juce::CommandID> ids;
    juce::StringArray texts;

    // The iterator starts before the first item, so getItem is valid only after next has returned
    // true.
    for (juce::PopupMenu::MenuItemIterator it (view); it.next();)
    {
        EXPECT_EQ (it.getItem().commandManager, &manager);
        ids.push_back (it.getItem().itemID);
        texts.add (it.getItem().text);
    }

    EXPECT_EQ (ids, (std::vector<juce::CommandID> { CommandIds::showSettings, CommandIds::toggleEffectsPanel, CommandIds::toggleLayout }));
    EXPECT_EQ (texts, juce::StringArray ({ "Settings", "Effects Panel", "Toggle Layout" }));

    // "view" differs from the real menu name only in case and still yields an empty menu.
    for (const auto* name : { "view", "Edit", "" })
        EXPECT_EQ (header.mainMenu->getMenuForIndex (3, name).getNumItems(), 0) << name;
}
