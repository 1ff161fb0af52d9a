/*
 * Checks where ButtonControlArea puts its children by setting bounds and comparing the resulting
 * rectangles with fixed pixel values. The fixture wires the area first: it creates a click
 * witness, moves the controls into the strip and has the area adopt a commands panel. Resizing
 * then drives the layout, and the tests read what it left, at one full size, over a range of
 * widths and at sizes too low or too narrow. The last test needs no fixture: it lays out and
 * paints an area that was never wired.
 */
#include "views/PanelTestSupport.h"
#include "views/OpenGLClickWitness.h"

using PanelTestSupport::ControlBandBench;

namespace ButtonControlAreaTest
{
    class ButtonAreaPanel : public ControlBandBench
    {
    protected:
        // The witness is created before the controls move, because the slot test expects to find
        // it among the strip's children.
        ButtonAreaPanel()
        {
            band.infoArea.clickWitness = std::make_shared<OpenGLClickWitness> (beatPosition);
            ControlBandWiring::moveControlsIntoStrip (band);
            buttons().adoptCommandsPanel (commandsPanel);
        }

        ~ButtonAreaPanel() override
        {
            // infoArea holds the witness by shared_ptr while its parent is the strip, so the link
            // to the parent is cut here, before the fixture's members go.
            if (auto* parent = band.infoArea.clickWitness->getParentComponent())
                parent->removeChildComponent (band.infoArea.clickWitness.get());
        }

        std::atomic<float> beatPosition { 0.0f };
        juce::Component commandsPanel;
    };
}

using ButtonControlAreaTest::ButtonAreaPanel;

TEST_F (ButtonAreaPanel, TheStripPlacesTheAdoptedControlsSlotBySlot)
{
    // Sizing the whole band also checks its split: of 420 pixels the upper 140 go elsewhere and
    // the area gets 280. The rectangles below are relative to the area, so a control at y 236 lies
    // at 376 in the band.
    band.setBounds (0, 0, 1260, 420);
    auto& area = buttons();
    ASSERT_EQ (area.getBounds(), juce::Rectangle<int> (0, 140, 1260, 280));
    auto& g = global();
    auto& groupControls = groups();

    struct Case
    {
        juce::Component& control;
        juce::Rectangle<int> bounds;
    };

    const Case cases[] = {
        { *band.infoArea.clickWitness, { 12, 236, 32, 32 } },
        { band.infoArea.clickButton, { 47, 236, 34, 32 } },
        { g.tempoDownButton, { 93, 236, 34, 32 } },
        { g.tempoLabel, { 128, 236, 52, 32 } },
        { g.tempoUpButton, { 181, 236, 34, 32 } },
        { g.pitchDownButton, { 225, 236, 34, 32 } },
        { g.pitchLabel, { 260, 236, 44, 32 } },
        { g.pitchUpButton, { 305, 236, 34, 32 } },
        { g.timeSigCaption, { 358, 236, 24, 32 } },
        { g.numeratorStepButton, { 385, 236, 34, 32 } },
        { g.subdivisionStepButton, { 421, 236, 34, 32 } },
        { g.timeSigLabel, { 456, 236, 36, 32 } },
        { g.denominatorStepButton, { 493, 236, 34, 32 } },
        { g.midiLearnButton, { 1185, 236, 64, 32 } },
        { g.layoutColumnsButton, { 1143, 236, 34, 32 } },
        { g.layoutRowsButton, { 1107, 236, 34, 32 } },
        { groupControls.previousGroupButton, { 552, 236, 28, 32 } },
        { groupControls.groupNameLabel, { 580, 236, 48, 32 } },
        { groupControls.nextGroupButton, { 628, 236, 28, 32 } },
        { groupControls.addToGroupButton, { 662, 236, 32, 32 } },
        { groupControls.removeFromGroupButton, { 694, 236, 32, 32 } },
        { groupControls.muteButton, { 736, 236, 22, 32 } },
        { groupControls.soloButton, { 760, 236, 22, 32 } },
        { groupControls.gainLabel, { 788, 236, 28, 32 } },
        { groupControls.gainSlider, { 816, 236, 100, 32 } },
        { groupControls.panLabel, { 920, 236, 26, 32 } },
        { groupControls.panSlider, { 946, 236, 100, 32 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.control.getBounds(), c.bounds) << c.control.getName() << " " << c.control.getBounds().toString();
        // Bounds are relative to the parent, so the rectangles only mean the same thing while the
        // area itself is the parent.
        EXPECT_EQ (c.control.getParentComponent(), &area);
        EXPECT_TRUE (c.control.isVisible());
    }

    // The frame surrounds the slots from the caption (x 358) to the denominator button (ends at
    // 527), with 4 pixels to spare above and below: 232 to 272 around 236 to 268.
    EXPECT_EQ (area.timeSignatureFrame, juce::Rectangle<int> (354, 232, 178, 40));
    // The strip now holds the controls themselves, so their former holder takes up no room.
    EXPECT_TRUE (g.getBounds().isEmpty());
}

TEST_F (ButtonAreaPanel, ThePanelsShareTheGridAboveTheStripInTheirOrder)
{
    auto& area = buttons();
    area.setBounds (0, 0, 1260, 280);
    const auto& transportBounds = area.transportControlArea.getBounds();
    const auto& modeBounds = area.modeAndNavigationControlArea.getBounds();
    const auto& commandsBounds = commandsPanel.getBounds();
    const auto& levelsBounds = area.inOutControlArea.getBounds();

    for (const auto& bounds : { transportBounds, modeBounds, commandsBounds, levelsBounds })
    {
        EXPECT_EQ (bounds.getY(), 0);
        EXPECT_EQ (bounds.getHeight(), 230);
    }

    // The outer edges must be exact; rounding of the widths may show only at the inner gaps.
    EXPECT_EQ (transportBounds.getX(), 0);
    EXPECT_NEAR (modeBounds.getX() - transportBounds.getRight(), 14, 1);
    EXPECT_NEAR (commandsBounds.getX() - modeBounds.getRight(), 14, 1);
    EXPECT_NEAR (levelsBounds.getX() - commandsBounds.getRight(), 14, 1);
    EXPECT_EQ (levelsBounds.getRight(), 1260);
    // 6 : 7 : 2 : 2 of the width less the gaps.
    EXPECT_NEAR (transportBounds.getWidth(), 1218 * 6 / 17, 3);
    // Three gaps of 14 leave 1260 - 42 = 1218, so the shares are 429, 501 and 143 in integer
    // arithmetic.
    EXPECT_NEAR (modeBounds.getWidth(), 1218 * 7 / 17, 3);
    EXPECT_NEAR (levelsBounds.getWidth(), 1218 * 2 / 17, 3);
}

TEST_F (ButtonAreaPanel, TheBusSlidersWidthDependsOnTheFreeWidthOfTheStrip)
{
    // The free width runs from the last time-signature slot (528) to the rows button (width - 154).
    struct Case
    {
        int freeWidth;
        int sliderWidth;
    };

    // The four cases fit (freeWidth - 322) / 2 held between 50 and 100: 500 gives 89, while 600
    // would give 139 and stops at 100.
    for (const auto& c : { Case { 421, 50 }, Case { 422, 50 }, Case { 500, 89 }, Case { 600, 100 } })
    {
        buttons().setBounds (0, 0, 528 + 154 + c.freeWidth, 280);
        EXPECT_EQ (groups().gainSlider.getWidth(), c.sliderWidth) << c.freeWidth;
        // The pan slider follows the gain slider's width: with 500 free it starts at 528 + 288 +
        // 89 + 30 = 935.
        EXPECT_EQ (groups().panSlider.getX(), 528 + 288 + c.sliderWidth + 30);
    }
}

TEST_F (ButtonAreaPanel, ALowAreaHasNoGridAndShortStripControlsAndANarrowOneShrinksItsSlots)
{
    buttons().setBounds (0, 0, 1260, 40);
    EXPECT_EQ (buttons().transportControlArea.getHeight(), 0);
    EXPECT_EQ (global().tempoUpButton.getHeight(), 22);
    EXPECT_EQ (global().tempoUpButton.getY(), 6);

    buttons().setBounds (0, 0, 150, 280);
    EXPECT_EQ (global().denominatorStepButton.getWidth(), 0);
    EXPECT_EQ (global().midiLearnButton.getWidth(), 0);
    EXPECT_EQ (groups().previousGroupButton.getWidth(), 28) << "the group controls keep their fixed offsets";
}

TEST (ButtonControlAreaAlone, BeforeTheEditorWiresItNothingOfTheGroupHolderOrTheCommandsPanelIsPlaced)
{
    ButtonControlArea area;
    area.setBounds (0, 0, 1260, 280);
    EXPECT_EQ (area.groupArea, nullptr);
    EXPECT_EQ (area.commandsPanel, nullptr);
    EXPECT_EQ (area.getNumChildComponents(), 4 + 14);
    EXPECT_TRUE (area.globalControlArea.getBounds().isEmpty());

    juce::Image image (juce::Image::ARGB, 1260, 280, true);
    juce::Graphics g (image);
    // Painting has no expectation of its own; it runs the drawing code while groupArea and
    // commandsPanel are still null.
    area.paintEntireComponent (g, false);
}
