/*
 * Paints a piano roll in layers: background, keyboard column, grid and notes, then the playhead
 * and record line on top. The pitch range is refreshed first and one view of the loop is taken,
 * because the later steps place everything from that range and read that view. Notes are clipped
 * to the note area; the position lines are drawn after the clip is lifted.
 */
#include "views/MidiThumbnail.h"

#include "tracks/MidiLayer.h"
#include "tracks/MidiTrack.h"

namespace PianoRollPaint
{
    const juce::Colour background { 0xff070709 };
    const juce::Colour keyboardFill { 0xff111118 };
    const juce::Colour blackKey { 0xff0a0a10 };
    const juce::Colour noteColour { 0xff55aaff };
    const juce::Colour hoveredColour { 0xff77bbff };
    const juce::Colour selectedColour { 0xffffcc44 };
    const juce::Colour recordLine { 0xd9ff4444 };

    bool isBlackKey (int pitch)
    {
        // In C++ the remainder of a negative number is negative, so 12 is added and the remainder
        // taken again: -2 gives 10, a black key, instead of missing every case.
        switch (((pitch % 12) + 12) % 12)
        {
            case 1: case 3: case 6: case 8: case 10: return true;
            default:                                 return false;
        }
    }

    juce::uint8 alphaOf (float opacity)
    {
        // Both ends are clamped because a value outside 0 to 255 would wrap in the 8-bit cast. In
        // between, 0.4 gives 102.
        if (opacity <= 0.0f)
            return 0;

        if (opacity >= 1.0f)
            return 0xff;

        return (juce::uint8) juce::roundToInt (opacity * 255.0f);
    }
}

void MidiThumbnail::paint (juce::Graphics& g)
{
    g.fillAll (PianoRollPaint::background);

    if (track == nullptr)
        return;

    updateNoteRange();
    const auto view = readLoop();

    if (keyboardWidth() > 0)
        paintKeyboard (g);

    const auto area = noteArea();

    // Without a positive length there is no time scale to place notes on. The saved state ends
    // with this block, so the clip does not reach the playhead.
    if (area.getWidth() > 10.0f && viewLength > 0 && ! view.layers.empty())
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (area.toNearestInt());
        paintNotes (g, view);
    }

    // Called even when there are no layers, so a recording with none yet can still show its line.
    paintPlayhead (g, view);
}

void MidiThumbnail::paintKeyboard (juce::Graphics& g)
{
    using namespace PianoRollPaint;

    const auto k = (float) keyboardWidth();
    const auto area = noteArea();
    // At least one row, so the division below cannot be by zero if the range is inverted. Pitches
    // 60 to 71 give 12 rows, each 10 high in an area of 120 at zoom 1.
    const auto rows = (float) (juce::jmax (highNote - lowNote, 0) + 1);
    const auto rowHeight = zoomY * area.getHeight() / rows;

    g.setColour (keyboardFill);
    g.fillRect (6.0f, 4.0f, k, area.getHeight());

    for (int pitch = lowNote; pitch <= highNote; ++pitch)
    {
        const auto top = yOfPitch (pitch);

        // No clip is set here, so rows that zooming moves wholly out of the area are skipped by
        // hand.
        if (top + rowHeight < area.getY() || top > area.getBottom())
            continue;

        const auto black = isBlackKey (pitch);

        if (black)
        {
            g.setColour (blackKey);
            g.fillRect (6.0f, top, k, rowHeight);
        }

        if (rowHeight >= 8.0f)
        {
            // The cast picks the 0 to 255 overload of withAlpha over the float one.
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (black ? 0x80 : 0xb2)));
            g.setFont (juce::jmin (rowHeight - 1.0f, 10.0f));
            g.drawText (noteNumberToName (pitch), juce::Rectangle<float> (8.0f, top, k - 2.0f, rowHeight),
                        juce::Justification::centredLeft, false);
        }
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.fillRect (k + 6.0f, 4.0f, 1.0f, (float) getHeight() - 4.0f);
}

void MidiThumbnail::paintNotes (juce::Graphics& g, const LoopView& view)
{
    const auto area = noteArea();
    const auto rows = juce::jmax (highNote - lowNote, 0) + 1;

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0a));

    // One line more than there are rows, to close both ends: pitches 60 to 62 draw the tops of 59,
    // 60, 61 and 62, the first being the lower edge of 60.
    for (int row = 0; row <= rows; ++row)
        g.fillRect (area.getX(), yOfPitch (lowNote + row - 1), area.getWidth(), 1.0f);

    for (int layerIndex = 0; layerIndex <= view.lastShownLayer(); ++layerIndex)
    {
        const auto notes = view.layers[(size_t) layerIndex]->getNotesCopy();
        const auto factor = layerIndex == view.currentLayer ? 0.9f : 0.4f;

        // The pair of layer and note index is what identifies the selected and hovered note, so
        // notes must keep the order of the copy.
        for (int noteIndex = 0; noteIndex < (int) notes.size(); ++noteIndex)
            paintNote (g, notes[(size_t) noteIndex], { layerIndex, noteIndex }, factor);
    }
}

void MidiThumbnail::paintNote (juce::Graphics& g, const MidiNote& note, NoteRef ref, float layerFactor)
{
    using namespace PianoRollPaint;

    const auto box = noteRectangle (note);

    if (! box.intersects (noteArea()))
        return;

    const auto selected = ref == selectedNote;
    // Selection wins over hovering when a note is both.
    const auto base = selected ? selectedColour : (ref == hoveredNote ? hoveredColour : noteColour);

    // Velocity moves opacity between half and full, so quiet notes stay visible: 0.5 on the
    // current layer gives 0.75 * 0.9 = 0.675, an alpha of 172.
    g.setColour (base.withAlpha (alphaOf ((note.vel * 0.5f + 0.5f) * layerFactor)));
    g.fillRoundedRectangle (box, 1.0f);

    if (selected)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
        g.drawRoundedRectangle (box, 1.0f, 1.0f);
    }

    if (box.getWidth() > 12.0f && box.getHeight() >= 8.0f)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd9));
        g.setFont (juce::jmin (box.getHeight() - 2.0f, 11.0f));
        g.drawText (noteNumberToName (note.num), box.withTrimmedLeft (2.0f), juce::Justification::centredLeft, false);
    }
}

void MidiThumbnail::paintPlayhead (juce::Graphics& g, const LoopView& view)
{
    const auto area = noteArea();
    const auto bottom = (float) getHeight();

    if (view.playing && viewLength > 0)
    {
        const auto x = xOfSample (view.playhead);

        if (x >= area.getX() && x <= area.getRight())
        {
            const auto glow = juce::jmin (0.15f * area.getWidth(), 60.0f);

            if (glow > 2.0f)
            {
                // The trail lies where the playhead came from, which is to its right in reverse.
                // The rectangle below therefore starts at the smaller of the two x values.
                const auto behind = view.reversed ? x + glow : x - glow;
                const juce::Colour glowColour { 0x5955aaff };
                g.setGradientFill ({ glowColour, x, 0.0f, glowColour.withAlpha ((juce::uint8) 0), behind, 0.0f, false });
                g.fillRect (juce::Rectangle<float> (juce::jmin (x, behind), area.getY(), glow, area.getHeight()));
            }

            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd9));
            g.fillRect (x, 4.0f, 1.0f, bottom - 4.0f);
        }
    }

    if (view.recording && viewLength > 0)
    {
        g.setColour (PianoRollPaint::recordLine);
        g.fillRect (xOfSample (view.recordPosition), 4.0f, 1.0f, bottom - 4.0f);
    }
}
