/*
 * Lays out and paints the lower control band. resized() gives the panels a one-row grid and hands
 * the rest to layOutStrip(), which cuts slots off the strip from both sides and passes the room
 * between them to layOutGroupControls(). The strip's controls belong to other holders but are made
 * children of this area, so that all bounds share its coordinates. paint() draws the boxes behind
 * them and relies on the frame rectangle that the last layout stored.
 */
#include "views/ButtonControlArea.h"

namespace
{
    // Cuts slots off the strip's inner rectangle from either side.
    class StripSlots
    {
    public:
        explicit StripSlots (juce::Rectangle<int> inner) : area (inner), top (inner.getY()), height (inner.getHeight()) {}

        // Each call shrinks the remaining area, so the order of calls is the order on screen. The
        // width is capped at what is left: in a narrow strip the later slots shrink to nothing
        // instead of overlapping earlier ones.
        juce::Rectangle<int> left (int width) { return area.removeFromLeft (juce::jmin (width, area.getWidth())); }
        juce::Rectangle<int> right (int width) { return area.removeFromRight (juce::jmin (width, area.getWidth())); }

        static juce::Rectangle<int> forButton (juce::Rectangle<int> slot)
        {
            // A 36 by 36 slot gives a 34 by 32 button, so neighbouring buttons stand 2 pixels
            // apart. The size stops at zero when the slot is smaller than its insets.
            return { slot.getX() + 1, slot.getY() + 2, juce::jmax (0, slot.getWidth() - 2), juce::jmax (0, slot.getHeight() - 4) };
        }

        static juce::Rectangle<int> forLabel (juce::Rectangle<int> slot)
        {
            // Labels keep the slot's full width, leaving more room for text, and match the buttons
            // in height.
            return { slot.getX(), slot.getY() + 2, slot.getWidth(), juce::jmax (0, slot.getHeight() - 4) };
        }

        juce::Rectangle<int> area;
        int top;
        int height;
    };

    juce::Colour buttonAreaAlpha (juce::Colour colour, int alpha)
    {
        // The cast picks the overload that takes 0 to 255; the float one takes 0 to 1. The
        // colour's own alpha is replaced, not multiplied.
        return colour.withAlpha (static_cast<juce::uint8> (alpha));
    }
}

ButtonControlArea::ButtonControlArea()
{
    addAndMakeVisible (transportControlArea);
    addAndMakeVisible (modeAndNavigationControlArea);
    addAndMakeVisible (globalControlArea);
    addAndMakeVisible (inOutControlArea);

    auto& global = globalControlArea;

    // Making these direct children lets layOutStrip() place them in this area's coordinates, and
    // keeps them visible although resized() gives their holder empty bounds.
    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &global.layoutRowsButton, &global.layoutColumnsButton, &global.tempoDownButton, &global.tempoUpButton,
             &global.tempoLabel, &global.pitchDownButton, &global.pitchUpButton, &global.pitchLabel,
             &global.timeSigCaption, &global.numeratorStepButton, &global.subdivisionStepButton,
             &global.denominatorStepButton, &global.timeSigLabel, &global.midiLearnButton })
        addAndMakeVisible (control);
}

void ButtonControlArea::adoptGroupControls (GroupControlArea& groups)
{
    // Only the pointer is kept, so the holder must outlive its use in layout and painting. The
    // controls get their bounds at the next resized().
    groupArea = &groups;

    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &groups.previousGroupButton, &groups.groupNameLabel, &groups.nextGroupButton, &groups.addToGroupButton,
             &groups.removeFromGroupButton, &groups.gainLabel, &groups.gainSlider, &groups.panLabel, &groups.panSlider,
             &groups.muteButton, &groups.soloButton })
        addAndMakeVisible (control);
}

void ButtonControlArea::adoptCommandsPanel (juce::Component& panel)
{
    commandsPanel = &panel;
    addAndMakeVisible (panel);
    // The panel gets its grid column only in resized(), so the layout is run again at once.
    resized();
}

void ButtonControlArea::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The bottom margin is served first, then the strip, and the grid takes what remains. A height
    // of 200 gives 6, 44 and 150; a height of 30 gives 6, 24 and 0, so no part turns negative.
    const auto margin = juce::jmin (bottomMargin, h);
    const auto strip = juce::jmin (stripHeight, h - margin);
    const auto gridHeight = h - margin - strip;

    globalControlArea.setBounds (0, 0, 0, 0);

    juce::Grid grid;
    using Track = juce::Grid::TrackInfo;
    using Fr = juce::Grid::Fr;
    grid.templateRows = { Track (Fr (1)) };
    // The columns share what the three gaps leave: a width of 1062 less 42 is 1020, which splits
    // into 360, 420, 120 and 120.
    grid.templateColumns = { Track (Fr (6)), Track (Fr (7)), Track (Fr (2)), Track (Fr (2)) };
    grid.columnGap = juce::Grid::Px (14);
    grid.rowGap = juce::Grid::Px (0);
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    // Without a commands panel an empty item holds the third column, so the levels panel stays in
    // the fourth.
    grid.items = { juce::GridItem (transportControlArea), juce::GridItem (modeAndNavigationControlArea),
                   commandsPanel != nullptr ? juce::GridItem (*commandsPanel) : juce::GridItem(),
                   juce::GridItem (inOutControlArea) };
    grid.performLayout ({ 0, 0, w, gridHeight });

    layOutStrip ({ 0, gridHeight, w, strip }, gridHeight);
}

void ButtonControlArea::layOutStrip (juce::Rectangle<int> strip, int gridHeight)
{
    auto& global = globalControlArea;
    const juce::Rectangle<int> inner (strip.getX() + 10, strip.getY() + 4, juce::jmax (0, strip.getWidth() - 20),
                                      juce::jmax (0, strip.getHeight() - 8));
    StripSlots slots (inner);

    // A square slot as high as the inner strip, 36 pixels at full height, less 2 on each side.
    // When the view is not set no slot is cut, and everything after it moves left.
    if (beatFlashView != nullptr)
        beatFlashView->setBounds (slots.left (juce::jmin (inner.getWidth(), inner.getHeight())).reduced (2));

    if (metronomeButton != nullptr)
        metronomeButton->setBounds (StripSlots::forButton (slots.left (36)));

    // A slot whose result is dropped serves as a gap.
    slots.left (10);
    global.tempoDownButton.setBounds (StripSlots::forButton (slots.left (36)));
    global.tempoLabel.setBounds (StripSlots::forLabel (slots.left (52)));
    global.tempoUpButton.setBounds (StripSlots::forButton (slots.left (36)));
    slots.left (8);
    global.pitchDownButton.setBounds (StripSlots::forButton (slots.left (36)));
    global.pitchLabel.setBounds (StripSlots::forLabel (slots.left (44)));
    global.pitchUpButton.setBounds (StripSlots::forButton (slots.left (36)));
    slots.left (8);
    slots.left (10);

    const auto captionSlot = slots.left (24);
    global.timeSigCaption.setBounds (StripSlots::forLabel (captionSlot));
    slots.left (2);
    global.numeratorStepButton.setBounds (StripSlots::forButton (slots.left (36)));
    global.subdivisionStepButton.setBounds (StripSlots::forButton (slots.left (36)));
    global.timeSigLabel.setBounds (StripSlots::forLabel (slots.left (36)));
    const auto denominatorSlot = slots.left (36);
    global.denominatorStepButton.setBounds (StripSlots::forButton (denominatorSlot));

    const auto g0 = captionSlot.getX();
    const auto g1 = denominatorSlot.getRight();
    // The frame reaches 4 pixels past the caption and the denominator button on either side: with
    // enough room the slots span 170 pixels and the frame 178. It is kept for paint(), which draws
    // it behind the controls.
    timeSignatureFrame = { g0 - 4, gridHeight + 2, g1 - g0 + 8, strip.getHeight() - 4 };

    // Cut from the right edge inwards, after all the left slots, so these controls are the first
    // to lose width when the strip is narrow.
    global.midiLearnButton.setBounds (StripSlots::forButton (slots.right (66)));
    slots.right (6);
    global.layoutColumnsButton.setBounds (StripSlots::forButton (slots.right (36)));
    const auto rowsSlot = slots.right (36);
    global.layoutRowsButton.setBounds (StripSlots::forButton (rowsSlot));

    if (groupArea != nullptr)
        layOutGroupControls (g1, inner.getY() + 2, juce::jmax (0, inner.getHeight() - 4), rowsSlot.getX() - g1);
}

void ButtonControlArea::layOutGroupControls (int x0, int y, int height, int freeWidth)
{
    // Besides the two sliders, the row needs 322 pixels, counting the 24 before the first button
    // and 4 after the last slider. A free width of 462 gives sliders of 70; they stop growing at
    // 100, from 522 on, and stay at 50 below 422.
    const auto sliderWidth = freeWidth >= 422 ? juce::jmin ((freeWidth - 322) / 2, 100) : 50;
    auto& groups = *groupArea;
    groups.previousGroupButton.setBounds (x0 + 24, y, 28, height);
    groups.groupNameLabel.setBounds (x0 + 52, y, 48, height);
    groups.nextGroupButton.setBounds (x0 + 100, y, 28, height);
    groups.addToGroupButton.setBounds (x0 + 134, y, 32, height);
    groups.removeFromGroupButton.setBounds (x0 + 166, y, 32, height);
    groups.muteButton.setBounds (x0 + 208, y, 22, height);
    groups.soloButton.setBounds (x0 + 232, y, 22, height);
    groups.gainLabel.setBounds (x0 + 260, y, 28, height);
    groups.gainSlider.setBounds (x0 + 288, y, sliderWidth, height);
    groups.panLabel.setBounds (x0 + 288 + sliderWidth + 4, y, 26, height);
    groups.panSlider.setBounds (x0 + 288 + sliderWidth + 30, y, sliderWidth, height);
}

void ButtonControlArea::paintPanelBox (juce::Graphics& g, juce::Component& panel, juce::Colour base, juce::Colour on)
{
    const auto bounds = panel.getBounds();

    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return;

    const auto box = bounds.reduced (4).toFloat();
    g.setColour (buttonAreaAlpha (base, 0x59));
    g.fillRoundedRectangle (box, 10.0f);
    g.setColour (buttonAreaAlpha (on, 0x1f));
    g.drawRoundedRectangle (box, 10.0f, 0.5f);
}

void ButtonControlArea::paint (juce::Graphics& g)
{
    const auto on = findColour (juce::TextButton::buttonOnColourId);
    const auto base = findColour (juce::TextButton::buttonColourId);

    if (groupArea != nullptr)
    {
        groupArea->gainLabel.needsPaint = true;
        groupArea->panLabel.needsPaint = true;
    }

    paintPanelBox (g, transportControlArea, base, on);
    paintPanelBox (g, modeAndNavigationControlArea, base, on);
    paintPanelBox (g, inOutControlArea, base, on);

    const auto w = getWidth();
    const auto h = getHeight();
    const auto transportBottom = transportControlArea.getBottom();

    // The box behind the strip hangs from the transport panel's bottom edge and ends 2 pixels
    // above the area's own: a height of 200 with the panel ending at 150 gives a box from 158 to
    // 198.
    if (h - (transportBottom + 6) > 0)
    {
        const juce::Rectangle<int> box (4, transportBottom + 8, juce::jmax (w - 8, 0), juce::jmax (h - transportBottom - 10, 0));
        g.setColour (buttonAreaAlpha (base, 0x2e));
        g.fillRoundedRectangle (box.toFloat(), 8.0f);
        g.setColour (buttonAreaAlpha (on, 0x0f));
        g.drawRoundedRectangle (box.toFloat(), 8.0f, 0.5f);
    }

    // The frame is empty until the first layout; the emblem inside it is then skipped too.
    if (timeSignatureFrame.getWidth() <= 0 || timeSignatureFrame.getHeight() <= 0)
        return;

    g.setColour (buttonAreaAlpha (base, 0x40));
    g.fillRoundedRectangle (timeSignatureFrame.toFloat(), 6.0f);
    g.setColour (buttonAreaAlpha (on, 0x26));
    g.drawRoundedRectangle (timeSignatureFrame.toFloat(), 6.0f, 0.5f);

    const auto& emblem = globalControlArea.timeSigEmblem;

    if (emblem.isValid())
    {
        const auto target = globalControlArea.timeSigCaption.getBounds().reduced (2).toFloat();
        g.setColour (buttonAreaAlpha (findColour (juce::TextButton::textColourOffId), 0xb2));
        // The emblem is scaled to fit the caption's bounds with its proportions kept. The final
        // true in the draw call uses its alpha as a mask for the current colour, so it follows the
        // text colour.
        const auto placement = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                   .getTransformToFit (emblem.getBounds().toFloat(), target);
        g.drawImageTransformed (emblem, placement, true);
    }
}
