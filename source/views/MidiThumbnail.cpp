/*
 * Reads the track's current loop, maps its samples and pitches to pixels and back, and edits its
 * notes. Methods work on a snapshot from readLoop and on copies of the notes, so the loop lock is
 * not held while they calculate. The mapping relies on the pitch range and view length that
 * updateNoteRange stored last, so that has to run first. A note is addressed by layer index and
 * note index, a pair that holds only while the layer keeps its order.
 */
#include "views/MidiThumbnail.h"

#include "core/KavrelContext.h"
#include "tracks/MidiLayer.h"
#include "tracks/MidiTrack.h"
#include "tracks/TrackModes.h"

#include <cmath>

const juce::StringArray MidiThumbnail::noteNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

MidiThumbnail::MidiThumbnail()
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
}

juce::String MidiThumbnail::noteNumberToName (int noteNumber)
{
    // The remainder of a negative number is negative in C++, so 12 is added and the remainder
    // taken again: -1 gives 11, a "B".
    const auto pitchClass = ((noteNumber % 12) + 12) % 12;
    // Taking off the pitch class first makes the division exact: 69 gives 60 / 12 - 1 = 4, so
    // "A4".
    const auto octave = (noteNumber - pitchClass) / 12 - 1;
    return noteNames[pitchClass] + juce::String (octave);
}

void MidiThumbnail::resetView()
{
    selectedNote = noNote;
    hoveredNote = noNote;
    dragMode = 0;
    zoomX = zoomY = 1.0f;
    scrollX = scrollY = 0.0f;
}

//==============================================================================
int MidiThumbnail::LoopView::lastShownLayer() const
{
    // Without layers this is negative, so loops that count up from 0 or down to 0 do not run.
    return juce::jmin (currentLayer, (int) layers.size() - 1);
}

MidiThumbnail::LoopView MidiThumbnail::readLoop() const
{
    LoopView view;

    if (track == nullptr)
        return view;

    // Room first: the audio thread takes the loop lock every block, so it is held for the copy
    // of the pointers only.
    view.layers.reserve (MidiLoop::reservedLayers);
    const juce::ScopedLock lock (track->loopLock);

    // hasLoop stays false here, which tells callers that there is nothing to show or edit.
    if (track->currentLoop == nullptr || track->layers == nullptr)
        return view;

    view.hasLoop = true;
    // The copied shared pointers keep the layers alive after the lock is released, even if the
    // track drops them.
    view.layers.assign (track->layers->begin(), track->layers->end());
    view.currentLayer = track->currentLoop->currentLayer;
    view.loopLength = track->loopLength != nullptr ? *track->loopLength : 0;
    view.recordPosition = track->recordPosition;
    // A playhead position handed to the view wins over the track's own, and without either it is
    // 0.
    view.playhead = playheadPosition != nullptr ? (int) playheadPosition->load()
                                                : (track->playhead != nullptr ? *track->playhead : 0);
    view.recording = track->isRecording.load();
    view.playing = track->isPlaying.load();
    view.reversed = track->isReversed.load();
    return view;
}

bool MidiThumbnail::canEdit (const LoopView& view) const
{
    return view.hasLoop && ! view.layers.empty() && viewLength > 0;
}

std::shared_ptr<MidiLayer> MidiThumbnail::layerAt (const LoopView& view, int layerIndex) const
{
    // An index left over from an earlier state gives a null pointer instead of a read outside the
    // list.
    if (! juce::isPositiveAndBelow (layerIndex, (int) view.layers.size()))
        return {};

    return view.layers[(size_t) layerIndex];
}

bool MidiThumbnail::noteExists (const LoopView& view, NoteRef note, MidiNote* copy) const
{
    const auto layer = layerAt (view, note.first);

    if (layer == nullptr)
        return false;

    const auto notes = layer->getNotesCopy();

    if (! juce::isPositiveAndBelow (note.second, (int) notes.size()))
        return false;

    if (copy != nullptr)
        *copy = notes[(size_t) note.second];

    return true;
}

void MidiThumbnail::updateNoteRange()
{
    // Low above high marks an empty range. The mapping methods limit the difference to at least 0
    // and so count one row.
    lowNote = 127;
    highNote = 0;
    viewLength = 0;

    const auto view = readLoop();

    if (! view.hasLoop || view.layers.empty())
        return;

    viewLength = view.loopLength;

    // A loop still in its first recording has no length yet, so the view grows with the record
    // position.
    if (viewLength < 1 && view.recording)
        viewLength = view.recordPosition;

    auto lowest = 127;
    auto highest = 0;
    auto found = false;

    for (int i = 0; i <= view.lastShownLayer(); ++i)
        for (const auto& note : view.layers[(size_t) i]->getNotesCopy())
        {
            lowest = juce::jmin (lowest, note.num);
            highest = juce::jmax (highest, note.num);
            found = true;
        }

    if (! found)
    {
        // Without notes the view shows 56 to 73 once the margin below is added.
        lowest = 57;
        highest = 72;
    }

    // One spare row on each side, kept within 0 to 127: notes from 60 to 64 show 59 to 65, and a
    // lowest note of 0 stays 0.
    lowNote = juce::jmax (lowest, 1) - 1;
    highNote = juce::jmin (highest, 126) + 1;
}

//==============================================================================
int MidiThumbnail::keyboardWidth() const
{
    return zoomY > 1.5f ? juce::jmin (28, juce::jmax (getWidth() - 12, 0)) : 0;
}

juce::Rectangle<float> MidiThumbnail::noteArea() const
{
    // The keyboard takes its width from the left of the note area. At a width of 212 with 28 for
    // the keys, the area starts at 34 and is 172 wide.
    const auto k = keyboardWidth();
    return { (float) (6 + k), 4.0f, (float) (juce::jmax (getWidth() - 12, 0) - k),
             (float) juce::jmax (getHeight() - 8, 0) };
}

float MidiThumbnail::xOfSample (double sample) const
{
    const auto area = noteArea();
    const auto zw = zoomX * area.getWidth();
    const auto proportion = viewLength > 0 ? sample / viewLength : 0.0;
    // scrollX is the share of the overflow that is scrolled away. With an area of 200, zoom 2 and
    // scroll 0.5, the middle sample lies at 200 - 100 = 100, the middle of the area.
    return area.getX() + (float) proportion * zw - (zw - area.getWidth()) * scrollX;
}

float MidiThumbnail::yOfPitch (int pitch) const
{
    const auto area = noteArea();
    const auto zh = zoomY * area.getHeight();
    const auto rows = (float) (juce::jmax (highNote - lowNote, 0) + 1);
    // This is the top edge of the pitch's row, with high pitches on top. For 59 to 65 in an
    // unzoomed height of 140, pitch 65 gives 4 and pitch 59 gives 124.
    return 4.0f + zh - (float) (pitch - lowNote + 1) / rows * zh - (zh - area.getHeight()) * scrollY;
}

juce::Rectangle<float> MidiThumbnail::noteRectangle (const MidiNote& note) const
{
    const auto area = noteArea();
    const auto rows = (float) (juce::jmax (highNote - lowNote, 0) + 1);
    const auto rowHeight = zoomY * area.getHeight() / rows;
    const auto width = viewLength > 0 ? (float) note.length / (float) viewLength * area.getWidth() * zoomX : 0.0f;

    // At least 2 pixels each way, so that short notes can still be seen and hit.
    return { xOfSample (note.start), yOfPitch (note.num), juce::jmax (width, 2.0f), juce::jmax (rowHeight, 2.0f) };
}

int MidiThumbnail::sampleAtX (float x) const
{
    const auto area = noteArea();

    if (viewLength <= 0 || area.getWidth() <= 0.0f)
        return 0;

    const auto zw = zoomX * area.getWidth();
    // The inverse of xOfSample, so a change to zoom or scroll has to be made in both.
    const auto sample = (double) viewLength * ((zw - area.getWidth()) * scrollX + x - area.getX()) / zw;
    return juce::jlimit (0, viewLength - 1, (int) std::trunc (sample));
}

int MidiThumbnail::pitchAtY (float y) const
{
    const auto area = noteArea();
    const auto zh = zoomY * area.getHeight();

    if (zh <= 0.0f)
        return juce::jlimit (0, 127, lowNote);

    const auto rows = (float) (juce::jmax (highNote - lowNote, 0) + 1);
    // The inverse of yOfPitch: in the example there, y = 14 gives 7 * (1 - 10 / 140) = 6.5, cut to
    // row 6, pitch 65.
    const auto row = std::trunc (rows * (1.0f - ((zh - area.getHeight()) * scrollY + y - 4.0f) / zh));
    return juce::jlimit (0, 127, lowNote + (int) row);
}

MidiThumbnail::NoteRef MidiThumbnail::hitTest (juce::Point<float> position)
{
    if (viewLength == 0)
        return noNote;

    const auto view = readLoop();

    // The search runs from the highest shown layer down and from the last note back, so that where
    // notes overlap the later one wins.
    for (int layerIndex = view.lastShownLayer(); layerIndex >= 0; --layerIndex)
    {
        const auto notes = view.layers[(size_t) layerIndex]->getNotesCopy();

        for (int noteIndex = (int) notes.size() - 1; noteIndex >= 0; --noteIndex)
            if (noteRectangle (notes[(size_t) noteIndex]).contains (position))
                return { layerIndex, noteIndex };
    }

    return noNote;
}

//==============================================================================
void MidiThumbnail::quantizeAllLayers (int grid, float strengthPercent)
{
    const auto view = readLoop();

    // The grid is a divisor below, so zero must not get past this line.
    if (grid <= 0 || ! view.hasLoop)
        return;

    const auto strength = juce::jlimit (0.0f, 1.0f, strengthPercent / 100.0f);
    const auto half = grid / 2;

    for (int i = 0; i <= view.lastShownLayer(); ++i)
    {
        auto& layer = *view.layers[(size_t) i];

        if (layer.getNotesCopy().empty())
            continue;

        const auto loopLength = layer.lengthInSamples.load();

        layer.moveNoteStarts ([=] (int start) {
            // Moves the start towards the nearest grid line. With a grid of 100 and full strength,
            // 130 gives 50 - 80 = -30 and lands on 100, while 170 gives 50 - 20 = 30 and lands on
            // 200. At half strength 130 moves to 115.
            auto moved = start + (int) std::trunc ((float) (half - (start + half) % grid) * strength);

            // A start pushed to the loop's end wraps to its beginning: in a loop of 400, 380 moves
            // to 400 and becomes 0.
            if (loopLength >= 1)
                moved %= loopLength;

            return juce::jmax (0, moved);
        });

        layer.complete = true;
    }

    requestRefresh();
    repaint();
}

// The grid items follow the grids of "quantMode" in order.
int MidiThumbnail::gridForMenuItem (int item, int samplesPerQuarter)
{
    // Any other menu item gives 0, a grid that quantizeAllLayers ignores.
    if (item < quantizeQuarterItem || item > quantizeThirtySecondItem)
        return 0;

    return gridForQuantMode (item - quantizeQuarterItem + (int) QuantMode::quarterNotes, samplesPerQuarter);
}

int MidiThumbnail::gridForQuantMode (int quantMode, int samplesPerQuarter)
{
    return quantGridLength ((QuantMode) quantMode, samplesPerQuarter);
}

juce::String MidiThumbnail::getTooltip()
{
    MidiNote note;

    // The hovered note may have gone since the mouse moved, so it is looked up again.
    if (hoveredNote == noNote || ! noteExists (readLoop(), hoveredNote, &note))
        return {};

    // The fraction is cut off: a velocity of 0.8 gives 101.6 and shows as 101.
    return noteNumberToName (note.num) + " vel:" + juce::String ((int) std::trunc (note.vel * 127.0f));
}

//==============================================================================
void MidiThumbnail::deleteNote (NoteRef note)
{
    const auto layer = layerAt (readLoop(), note.first);

    if (layer == nullptr || ! layer->removeNote (note.second))
        return;

    layer->complete = true;

    if (selectedNote == note)
        selectedNote = noNote;

    // The indices of the notes after it have moved up.
    hoveredNote = noNote;
    requestRefresh();
}

void MidiThumbnail::addNoteAt (juce::Point<float> position)
{
    const auto view = readLoop();
    const auto layer = layerAt (view, view.currentLayer);

    if (layer == nullptr || viewLength <= 0)
        return;

    MidiNote note;
    note.num = juce::jlimit (0, 127, pitchAtY (position.y));
    note.vel = 0.8f;
    note.start = sampleAtX (position.x);
    // 4410 samples at most, less near the end: in a view of 10000 a note at 8000 gets 2000.
    note.length = juce::jmin (juce::jmax (viewLength - note.start, 1), 4410);

    layer->appendNote (note);
    layer->complete = true;
    // The selection moves to the last index, where the appended note is expected.
    selectedNote = { view.currentLayer, (int) layer->getNotesCopy().size() - 1 };
    requestRefresh();
}

void MidiThumbnail::dragSelectedNote (juce::Point<float> position)
{
    const auto view = readLoop();
    MidiNote note;

    if (! noteExists (view, selectedNote, &note))
        return;

    if (dragMode == 2)
    {
        // The end follows the pointer, but the note keeps at least one sample and does not pass
        // the end of the view.
        note.length = juce::jmax (1, juce::jmin (sampleAtX (position.x) - note.start, viewLength - note.start));
    }
    else
    {
        // Moving by the distance dragged keeps the note from jumping to the pointer: a start of
        // 1000 dragged from sample 1200 to 1500 becomes 1300.
        const auto moved = dragOriginalStart + (sampleAtX (position.x) - sampleAtX (dragStart.x));
        note.start = juce::jmax (0, juce::jmin (moved, viewLength - note.length));
        note.num = pitchAtY (position.y);
    }

    note.num = juce::jlimit (0, 127, note.num);
    // noteExists has found this layer in the same snapshot, so the pointer is not null here.
    layerAt (view, selectedNote.first)->updateNote (selectedNote.second, note);
}

void MidiThumbnail::requestRefresh()
{
    if (track != nullptr)
        track->needsRefresh = true;
}

int MidiThumbnail::samplesPerQuarter() const
{
    if (track == nullptr || track->context == nullptr)
        return 0;

    return track->context->samplesPerQuarter.load();
}

float MidiThumbnail::quantStrength() const
{
    // An unknown parameter id gives a null pointer, and the strength then falls back to 100, the
    // full move.
    if (parameters != nullptr)
        if (auto* value = parameters->getRawParameterValue ("midiQuantStrength"))
            return value->load();

    return 100.0f;
}

int MidiThumbnail::quantMode() const
{
    // The parameter is stored as a float, so it is rounded: a value just under 3 must not be cut
    // to 2.
    if (parameters != nullptr)
        if (auto* value = parameters->getRawParameterValue ("quantMode"))
            return juce::roundToInt (value->load());

    return 0;
}
