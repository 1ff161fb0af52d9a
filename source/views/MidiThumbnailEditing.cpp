/*
 * Turns mouse, wheel, pinch and key input on the piano roll into note edits, zooming and
 * scrolling. A press picks the note under it and stores its original start, number and length;
 * drags work while `dragMode` is non-zero, and the release ends them. Deleting and quantising are
 * reached from both the pop-up menu and the keyboard, while a double click deletes the note it
 * hits or adds one on empty space. Zoom changes from wheel, pinch and keys go through
 * `zoomAround`, which adjusts the scroll fractions together with the zoom.
 */
#include "views/MidiThumbnail.h"

#include "tracks/MidiLayer.h"
#include "tracks/MidiTrack.h"

// Every handler reads the range first and does nothing without a track, a loop with layers or
// a length; note indices are checked against the lists as they are now.
void MidiThumbnail::mouseMove (const juce::MouseEvent& event)
{
    updateNoteRange();
    const auto hit = hitTest (event.position);

    // Mouse moves arrive in streams, so a repaint is asked for only when the note under the
    // pointer changes.
    if (hit != hoveredNote)
    {
        hoveredNote = hit;
        repaint();
    }
}

void MidiThumbnail::mouseDown (const juce::MouseEvent& event)
{
    updateNoteRange();

    // This also gates the pop-up menu: a loop that cannot be edited opens none.
    if (! canEdit (readLoop()))
        return;

    const auto hit = hitTest (event.position);

    if (event.mods.isPopupMenu())
    {
        const auto quarter = samplesPerQuarter();
        auto menu = buildContextMenu (hit, quarter);
        juce::Component::SafePointer<MidiThumbnail> safeThis (this);

        // The menu returns at once and answers later, when the view may be gone; the safe pointer
        // is null by then. The hit and the quarter length are captured as they were at the press.
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                            [safeThis, hit, quarter] (int result) {
                                if (safeThis != nullptr)
                                    safeThis->handleMenuResult (result, hit, quarter);
                            });
        return;
    }

    MidiNote note;

    // The loop is read afresh here, so the hit is checked again before `note` is filled and used
    // as the drag's origin.
    if (hit != noNote && noteExists (readLoop(), hit, &note))
    {
        selectedNote = hit;
        dragStart = event.position;
        dragOriginalStart = note.start;
        dragOriginalNumber = note.num;
        dragOriginalLength = note.length;
        // Mode 2 is a press from 6 pixels before the note's right edge onwards, mode 1 anywhere
        // further left: with the edge at x = 200, 194 gives 2 and 193 gives 1.
        dragMode = event.position.x >= noteRectangle (note).getRight() - 6.0f ? 2 : 1;
    }
    else
    {
        selectedNote = noNote;
        dragMode = 0;
    }

    repaint();
}

void MidiThumbnail::mouseDrag (const juce::MouseEvent& event)
{
    updateNoteRange();

    if (dragMode == 0 || ! canEdit (readLoop()))
        return;

    dragSelectedNote (event.position);
    repaint();
}

void MidiThumbnail::mouseUp (const juce::MouseEvent&)
{
    updateNoteRange();

    // The refresh waits for the release, so a whole drag asks for it once here; a press on a note
    // without movement asks for it too.
    if (dragMode != 0 && noteExists (readLoop(), selectedNote))
        requestRefresh();

    dragMode = 0;
    repaint();
}

void MidiThumbnail::mouseDoubleClick (const juce::MouseEvent& event)
{
    updateNoteRange();

    if (! canEdit (readLoop()))
        return;

    const auto hit = hitTest (event.position);

    if (hit != noNote)
        deleteNote (hit);
    else
        addNoteAt (event.position);

    repaint();
}

//==============================================================================
juce::PopupMenu MidiThumbnail::buildContextMenu (NoteRef note, int quarter)
{
    juce::PopupMenu menu;
    const auto view = readLoop();

    if (note != noNote)
    {
        menu.addItem (deleteNoteItem, "Delete Note");
        menu.addSeparator();
    }

    if (! view.layers.empty() && view.currentLayer >= 0 && quarter > 0)
    {
        juce::PopupMenu quantize;
        quantize.addItem (quantizeQuarterItem, "1/4 (Quarter)");
        quantize.addItem (quantizeSixteenthItem, "1/16 (Sixteenth)");
        quantize.addItem (quantizeThirtySecondItem, "1/32 (Thirty-second)");
        menu.addSubMenu ("Quantize Notes", quantize);
    }

    return menu;
}

void MidiThumbnail::handleMenuResult (int result, NoteRef note, int quarter)
{
    updateNoteRange();

    // A dismissed menu gives 0, which matches neither branch and leaves the notes alone.
    if (result == deleteNoteItem)
        deleteNote (note);
    else if (const auto grid = gridForMenuItem (result, quarter); grid > 0)
        quantizeAllLayers (grid, quantStrength());

    repaint();
}

//==============================================================================
void MidiThumbnail::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    updateNoteRange();

    if (event.mods.isAltDown())
    {
        zoomAround (1.0f + 0.3f * wheel.deltaY, event.position);
        return;
    }

    // At zoom 1 the whole axis is visible, so there is nothing to scroll to.
    if (zoomX > 1.0f)
        setScroll (scrollX, scrollX - 0.1f * wheel.deltaX);

    if (zoomY > 1.0f)
        setScroll (scrollY, scrollY - 0.1f * wheel.deltaY);

    repaint();
}

void MidiThumbnail::mouseMagnify (const juce::MouseEvent& event, float scaleFactor)
{
    updateNoteRange();
    zoomAround (scaleFactor, event.position);
}

// The point under the anchor stays where it is on each axis whose zoom changes.
void MidiThumbnail::zoomAround (float factor, juce::Point<float> anchor)
{
    const auto area = noteArea();

    const auto zoomAxis = [factor] (float& zoom, float& scroll, float offset, float size) {
        const auto oldZoom = zoom;
        const auto newZoom = juce::jlimit (1.0f, 16.0f, oldZoom * factor);

        if (newZoom != oldZoom)
        {
            // At zoom 1 nothing is hidden, and the division below would be by zero.
            if (newZoom * size <= size)
                scroll = 0.0f;
            else
                scroll = juce::jlimit (0.0f, 1.0f,
                                       (((oldZoom * size - size) * scroll + offset) * newZoom / oldZoom - offset)
                                           / (newZoom * size - size));
        }

        // Scroll is the hidden part's fraction. With size 400, scroll 0 and offset 100, zooming
        // from 1 to 2 moves the anchored point from 100 to 200; (200 - 100) / (800 - 400) gives
        // scroll 0.25, which hides 100 pixels and puts the point back at 100.
        zoom = newZoom;

        if (zoom <= 1.0f)
            scroll = 0.0f;
    };

    zoomAxis (zoomX, scrollX, anchor.x - area.getX(), area.getWidth());
    zoomAxis (zoomY, scrollY, anchor.y - 4.0f, area.getHeight());
    repaint();
}

void MidiThumbnail::setScroll (float& scroll, float value)
{
    scroll = juce::jlimit (0.0f, 1.0f, value);
}

bool MidiThumbnail::keyPressed (const juce::KeyPress& key)
{
    // False leaves the key to other handlers.
    if (track == nullptr)
        return false;

    updateNoteRange();

    const auto code = key.getKeyCode();
    const auto character = key.getTextCharacter();
    // Keys have no pointer position, so they zoom about the middle. Their factors 1.25 and 0.8 are
    // reciprocal: plus then minus restores the zoom unless a limit cut it.
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto mods = key.getModifiers();
    const auto plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());

    if ((code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey) && plain
        && selectedNote != noNote)
    {
        deleteNote (selectedNote);
        // The pair holds indices, so after a deletion it could name a different note.
        selectedNote = noNote;
        requestRefresh();
    }
    else if (character == '+' || character == '=')
        zoomAround (1.25f, centre);
    else if (character == '-')
        zoomAround (0.8f, centre);
    else if (character == '0')
    {
        zoomX = zoomY = 1.0f;
        scrollX = scrollY = 0.0f;
    }
    else if (character == 'q' || character == 'Q')
    {
        // Without a grid nothing is quantised, yet the key still counts as handled.
        if (const auto grid = gridForQuantMode (quantMode(), samplesPerQuarter()); grid > 0)
            quantizeAllLayers (grid, quantStrength());
    }
    else if (code == juce::KeyPress::upKey)
        setScroll (scrollY, scrollY - 0.05f);
    else if (code == juce::KeyPress::downKey)
        setScroll (scrollY, scrollY + 0.05f);
    else if (code == juce::KeyPress::leftKey)
        setScroll (scrollX, scrollX - 0.05f);
    else if (code == juce::KeyPress::rightKey)
        setScroll (scrollX, scrollX + 0.05f);
    else
        return false;

    repaint();
    return true;
}
