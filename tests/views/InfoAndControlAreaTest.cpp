/*
 * Tests how the control band divides its height and who shows which control. The height rule is
 * checked first as a plain function; the fixture tests then resize the real band and compare the
 * thumbnail and button areas with it. Controls owned by the info and group holders are children of
 * the button strip, while the holders themselves have empty bounds. The last test follows the
 * click parameter to the metronome button and its two icons.
 */
#include "views/PanelTestSupport.h"

using PanelTestSupport::ControlBandBench;

using InfoAndControlAreaPanel = ControlBandBench;

// Above the button panel's maximum, the thumbnail takes all the rest.
TEST (InfoAndControlAreaLayout, TheThumbnailTakesAThirdButAtLeastAHundredPixelsWhileThereIsRoom)
{
    struct Case
    {
        int height;
        int thumbnailHeight;
    };

    // The rows fit the largest of a third, the height less 320 and 100, cut to the height itself.
    // 1200 gives 1200 - 320 = 880, 450 gives 150, and 240 gives 100 because a third would be only
    // 80. At 480 a third and the remainder are both 160, so the rules meet there without a jump.
    for (const auto& c : { Case { 1200, 880 }, Case { 814, 494 }, Case { 480, 160 }, Case { 450, 150 }, Case { 301, 100 },
                           Case { 240, 100 }, Case { 100, 100 }, Case { 60, 60 }, Case { 0, 0 } })
        EXPECT_EQ (ControlArea::thumbnailHeightFor (c.height), c.thumbnailHeight) << c.height;
}

TEST_F (InfoAndControlAreaPanel, TheBandSplitsIntoThumbnailAndButtonsAndTheHoldersStayEmpty)
{
    // The three heights cover the minimum of 100, a band too low for any buttons (60, where the
    // strip gets height 0) and the plain third (420 gives 140).
    for (const int height : { 240, 60, 420 })
    {
        band.setBounds (0, 0, 1000, height);
        // The split is taken from the function tested above, so this test checks only where the
        // areas are placed.
        const auto top = ControlArea::thumbnailHeightFor (height);
        SCOPED_TRACE (height);
        EXPECT_EQ (band.controlArea.getBounds(), juce::Rectangle<int> (0, 0, 1000, height));
        EXPECT_EQ (band.controlArea.thumbnailAndGroupArea.getBounds(), juce::Rectangle<int> (0, 0, 1000, top));
        EXPECT_EQ (buttons().getBounds(), juce::Rectangle<int> (0, top, 1000, height - top));
        EXPECT_TRUE (band.infoArea.getBounds().isEmpty());
        EXPECT_TRUE (groups().getBounds().isEmpty());
    }

    // The strip shows what the holders own; the level slider stays behind in its holder.
    EXPECT_EQ (band.infoArea.clickButton.getParentComponent(), &buttons());
    EXPECT_EQ (band.infoArea.clickLevelSlider.getParentComponent(), &band.infoArea);
    EXPECT_EQ (groups().gainSlider.getParentComponent(), &buttons());

    // The button control area is the topmost child.
    EXPECT_EQ (band.controlArea.getChildComponent (band.controlArea.getNumChildComponents() - 1), &buttons());
}

TEST_F (InfoAndControlAreaPanel, WhileTheEffectsPanelIsShownTheThumbnailHasNoRoomAndTheButtonsKeepTheirPlace)
{
    band.setBounds (0, 0, 1000, 240);
    band.controlArea.effectsPanelShown = true;
    band.controlArea.thumbnailAndGroupArea.setVisible (false);
    // The band keeps its size, so JUCE would not call resized by itself; the changed flag takes
    // effect only through this direct call.
    band.controlArea.resized();
    EXPECT_TRUE (band.controlArea.thumbnailAndGroupArea.getBounds().isEmpty());
    EXPECT_EQ (buttons().getY(), 100);

    // The thumbnail is still invisible here and yet gets its 100 pixels back, so the layout goes
    // by the flag and not by visibility.
    band.controlArea.effectsPanelShown = false;
    band.controlArea.resized();
    EXPECT_EQ (band.controlArea.thumbnailAndGroupArea.getHeight(), 100);
}

TEST_F (InfoAndControlAreaPanel, TheMetronomeButtonShowsItsStruckThroughIconWhileTheClickIsOff)
{
    auto& clickButton = band.infoArea.clickButton;
    EXPECT_EQ (clickButton.getTooltip(), "Enable/disable click");
    EXPECT_TRUE (clickButton.useIcon);
    EXPECT_TRUE (clickButton.useOffIcon);
    EXPECT_TRUE (clickButton.smallCorners);
    EXPECT_FALSE (clickButton.momentary);

    // The normal icon is fully transparent at this pixel, so paint found there in the off icon
    // must come from the stroke.
    const auto struckPixel = clickButton.offIcon.getPixelAt (4, 4);
    EXPECT_EQ (struckPixel.getAlpha() > 0, true) << "the red stroke crosses the corner";
    EXPECT_EQ (clickButton.icon.getPixelAt (4, 4).getAlpha(), 0);

    setParameter ("click", 0.0f);
    // Gives a posted update of the button time to arrive before the visible icon is read. Icons
    // are compared by address, which shows which of the two is used.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (&clickButton.getVisibleIcon(), &clickButton.offIcon);
    setParameter ("click", 1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (clickButton.getToggleState());
    EXPECT_EQ (&clickButton.getVisibleIcon(), &clickButton.icon);

    // The readouts take text although they are never shown.
    band.infoArea.tempoLabel.setText ("bpm: 120", juce::dontSendNotification);
    EXPECT_EQ (band.infoArea.tempoLabel.getText(), "bpm: 120");
    EXPECT_EQ (band.infoArea.clickLevelSlider.getTooltip(), "Click volume");
}
