/*
 * Tests the piano roll's geometry, mouse and key editing, zoom, menu, quantising and painting on a
 * bench with one track. Notes are put in with addLayer, which leaves the roll's pitch range and
 * length up to date; a test that changes the loop or track directly calls updateNoteRange itself.
 * Mouse positions are mostly derived from noteRectangle, so they follow the layout, and edits are
 * read back from the layers. At zoom 1 the note area starts at (6, 4) and is 400 by 200 pixels for
 * a loop of 40000 samples, so one pixel is 100 samples.
 */
#include "views/PianoRollBench.h"

#include <gtest/gtest.h>

using PianoRoll = PianoRollBench;

TEST (PianoRollNames, EveryNoteNumberHasAName)
{
    // The octave is the number divided by 12, rounded down, less 1. Rounding down matters below
    // zero: -1 must give B-2, where a division that truncates would give octave -1. 200 is 16 * 12
    // + 8, hence G# in octave 15.
    const std::vector<std::pair<int, juce::String>> cases {
        { 60, "C4" }, { 0, "C-1" }, { 127, "G9" }, { 61, "C#4" }, { -1, "B-2" }, { -12, "C-2" }, { -13, "B-3" }, { 200, "G#15" }
    };

    for (const auto& [number, name] : cases)
        EXPECT_EQ (MidiThumbnail::noteNumberToName (number), name) << number;
}

TEST_F (PianoRoll, RangeKeepsASpareRowOnEachSide)
{
    struct Case
    {
        std::vector<int> numbers;
        int low, high;
    };

    // The range is the lowest and highest note widened by one row each, then cut to 0..127: 60 and
    // 71 give 59..72, while 0 alone gives 0..1 because there is no row below it. Without notes a
    // middle range of 56..73 is used, so the roll still has rows to show.
    const std::vector<Case> cases { { {}, 56, 73 }, { { 0 }, 0, 1 }, { { 127 }, 126, 127 }, { { 60, 71 }, 59, 72 },
                                    { { -5, 300 }, 0, 127 } };

    for (const auto& c : cases)
    {
        std::vector<MidiNote> notes;

        for (auto number : c.numbers)
            notes.push_back ({ number, 0.5f, 100, 100 });

        track.currentLoop->layers->clear();
        addLayer (notes);
        EXPECT_EQ (roll.lowNote, c.low) << c.numbers.size();
        EXPECT_EQ (roll.highNote, c.high) << c.numbers.size();
        EXPECT_EQ (roll.viewLength, loopLength);
    }
}

TEST_F (PianoRoll, RangeReadsOnlyTheAudibleLayersAndTheFirstTakeSoFar)
{
    addLayer ({ { 40, 0.5f, 0, 10 } });
    addLayer ({ { 90, 0.5f, 0, 10 } });
    // Layers above the current one are not audible, so the note 90 in layer 1 drops out and 40
    // alone gives 39..41.
    track.currentLoop->currentLayer = 0;
    roll.updateNoteRange();
    EXPECT_EQ (roll.lowNote, 39);
    EXPECT_EQ (roll.highNote, 41);

    // A loop of length 0 has no finished take. The record position then stands in for the length,
    // but only while the track is recording; otherwise the 1234 is ignored.
    track.currentLoop->length = 0;
    track.recordPosition = 1234;
    roll.updateNoteRange();
    EXPECT_EQ (roll.viewLength, 0);

    track.isRecording = true;
    roll.updateNoteRange();
    EXPECT_EQ (roll.viewLength, 1234);
    track.isRecording = false;

    roll.track = nullptr;
    roll.updateNoteRange();
    EXPECT_EQ (roll.viewLength, 0);
    // Without a track the range is left inverted, low above high, so it contains no row at all.
    EXPECT_EQ (roll.lowNote, 127);
    EXPECT_EQ (roll.highNote, 0);
}

TEST_F (PianoRoll, GeometryAndItsInverse)
{
    addLayer ({ { 60, 0.5f, 10000, 5000 }, { 64, 0.5f, 0, 0 } });
    // Range 59..65: seven rows of 200 / 7 pixels.
    const auto rowHeight = 200.0f / 7.0f;

    const auto box = roll.noteRectangle ({ 60, 0.5f, 10000, 5000 });
    EXPECT_FLOAT_EQ (box.getX(), 106.0f);
    EXPECT_FLOAT_EQ (box.getWidth(), 50.0f);
    // Rows are counted from the bottom. Pitch 59 is the lowest row and 60 the second, so its top
    // edge lies two rows above the bottom of the area.
    EXPECT_FLOAT_EQ (box.getY(), 4.0f + 200.0f - 2.0f * rowHeight);
    EXPECT_FLOAT_EQ (box.getHeight(), rowHeight);
    // A note of length 0 would have no width; two pixels are the least, so that it can still be
    // seen.
    EXPECT_FLOAT_EQ (roll.noteRectangle ({ 64, 0.5f, 0, 0 }).getWidth(), 2.0f);

    // 106.5 lies 100.5 pixels into the area, which is sample 10050. Positions outside the area are
    // cut to the first or last sample of the loop.
    EXPECT_EQ (roll.sampleAtX (106.5f), 10050);
    EXPECT_EQ (roll.sampleAtX (-50.0f), 0);
    EXPECT_EQ (roll.sampleAtX (900.0f), loopLength - 1);
    EXPECT_EQ (roll.pitchAtY (box.getCentreY()), 60);
    // Pitches are cut to the MIDI limits and not to the visible range, so a point far above or
    // below the rows still gives a valid note number.
    EXPECT_EQ (roll.pitchAtY (-5000.0f), 127);
    EXPECT_EQ (roll.pitchAtY (9000.0f), 0);

    roll.zoomX = 2.0f;
    roll.scrollX = 0.5f;
    // 800 pixels wide, scrolled by half of the 400 that do not fit.
    EXPECT_FLOAT_EQ (roll.xOfSample (10000), 6.0f + 200.0f - 200.0f);
    // At zoom 2 one pixel is 50 samples, so the added 0.1 pixel is about 5 samples, within the
    // tolerance of 10. It keeps the float position from rounding to the wrong side of the sample.
    EXPECT_NEAR (roll.sampleAtX (roll.xOfSample (30000) + 0.1f), 30000, 10);
}

TEST_F (PianoRoll, KeyboardStripAppearsAboveOneAndAHalfTimesZoom)
{
    addLayer ({});

    // 1.5 itself does not bring in the strip; the zoom has to be greater. The strip's 28 pixels
    // are taken from the note area: its left edge moves from 6 to 34 and its width falls from 400
    // to 372.
    roll.zoomY = 1.5f;
    EXPECT_EQ (roll.keyboardWidth(), 0);
    EXPECT_FLOAT_EQ (roll.noteArea().getWidth(), 400.0f);

    roll.zoomY = 1.6f;
    EXPECT_EQ (roll.keyboardWidth(), 28);
    EXPECT_FLOAT_EQ (roll.noteArea().getX(), 34.0f);
    EXPECT_FLOAT_EQ (roll.noteArea().getWidth(), 372.0f);
}

// A reference is a pair of layer and note index. The same note is stored once in layer 0 and twice
// in layer 1, so the result shows which of the three overlapping copies wins.
TEST_F (PianoRoll, HitTestSearchesTheCurrentLayerFirstAndTheLastNoteFirst)
{
    const MidiNote shared { 60, 0.5f, 10000, 5000 };
    addLayer ({ shared });
    addLayer ({ shared, shared, { 62, 0.5f, 20000, 100 } });

    const auto box = roll.noteRectangle (shared);
    EXPECT_EQ (roll.hitTest (box.getCentre()), MidiThumbnail::NoteRef (1, 1));
    EXPECT_EQ (roll.hitTest (box.getTopLeft()), MidiThumbnail::NoteRef (1, 1));
    // The box includes its top-left corner but not its bottom-right one, so a point on the border
    // between two boxes belongs to just one of them.
    EXPECT_EQ (roll.hitTest (box.getBottomRight()), MidiThumbnail::noNote);

    // Layer 1 is no longer audible, so its copies cannot be hit although they lie at the same
    // place.
    track.currentLoop->currentLayer = 0;
    EXPECT_EQ (roll.hitTest (box.getCentre()), MidiThumbnail::NoteRef (0, 0));

    track.currentLoop->length = 0;
    roll.updateNoteRange();
    EXPECT_EQ (roll.hitTest (box.getCentre()), MidiThumbnail::noNote);
}

TEST_F (PianoRoll, PressNearTheRightEdgeResizesElsewhereMoves)
{
    const MidiNote note { 60, 0.5f, 10000, 5000 };
    addLayer ({ note });
    const auto box = roll.noteRectangle (note);

    // The zone for resizing ends between five and seven pixels from the right edge. Mode 2 is a
    // resize, 1 a move and 0 no drag.
    press ({ box.getRight() - 5.0f, box.getCentreY() });
    EXPECT_EQ (roll.dragMode, 2);
    EXPECT_EQ (roll.selectedNote, MidiThumbnail::NoteRef (0, 0));

    press ({ box.getRight() - 7.0f, box.getCentreY() });
    EXPECT_EQ (roll.dragMode, 1);
    // The note's values at the time of the press are kept, because a move is worked out from them
    // and not from the previous drag position.
    EXPECT_EQ (roll.dragOriginalStart, 10000);
    EXPECT_EQ (roll.dragOriginalNumber, 60);
    EXPECT_EQ (roll.dragOriginalLength, 5000);

    press ({ 300.0f, 10.0f });
    EXPECT_EQ (roll.dragMode, 0);
    EXPECT_EQ (roll.selectedNote, MidiThumbnail::noNote);
}

TEST_F (PianoRoll, ResizeStaysBetweenOneSampleAndTheLoopEnd)
{
    const MidiNote note { 60, 0.5f, 10000, 5000 };
    addLayer ({ note });
    const auto box = roll.noteRectangle (note);
    const juce::Point<float> grip { box.getRight() - 2.0f, box.getCentreY() };

    press (grip);
    // The new end is the sample under the pointer: x = 256 is sample 25000, less the start 10000
    // gives 15000. The grip's distance of two pixels from the edge is not added, which would have
    // given 15200.
    dragTo ({ 256.0f, grip.y }, grip);
    EXPECT_EQ (notesOf (0)[0].length, 15000);

    // The pointer is now left of the note's start, and the length stops at one sample instead of
    // turning negative.
    dragTo ({ 0.0f, grip.y }, grip);
    EXPECT_EQ (notesOf (0)[0].length, 1);

    // The pointer position is cut to the last sample, 39999, so the greatest length here is 29999.
    dragTo ({ 2000.0f, grip.y }, grip);
    EXPECT_EQ (notesOf (0)[0].length, loopLength - 1 - 10000);

    // Cleared after the drags, so that the flag found below must have been set by the release.
    track.needsRefresh = false;
    release (grip);
    EXPECT_TRUE (track.needsRefresh.load());
    EXPECT_EQ (roll.dragMode, 0);
}

TEST_F (PianoRoll, MoveStaysInsideTheLoopAndFollowsThePitch)
{
    const MidiNote note { 60, 0.5f, 10000, 5000 };
    addLayer ({ note, { 64, 0.5f, 0, 10 } });
    const auto grab = roll.noteRectangle (note).getCentre();
    const auto rowOf64 = roll.noteRectangle ({ 64, 0.5f, 0, 10 }).getCentreY();

    press (grab);
    // 50 pixels are 5000 samples, so the start goes from 10000 to 15000, and the row under the
    // pointer gives the pitch. The length is not touched by a move.
    dragTo ({ grab.x + 50.0f, rowOf64 }, grab);
    auto moved = notesOf (0)[0];
    EXPECT_EQ (moved.start, 15000);
    EXPECT_EQ (moved.num, 64);
    EXPECT_EQ (moved.length, 5000);

    dragTo ({ grab.x - 500.0f, grab.y }, grab);
    EXPECT_EQ (notesOf (0)[0].start, 0);

    // The whole note must fit, so the greatest start is the loop length less the note's length,
    // 40000 - 5000 = 35000.
    dragTo ({ grab.x + 1000.0f, grab.y }, grab);
    EXPECT_EQ (notesOf (0)[0].start, loopLength - 5000);
}

TEST_F (PianoRoll, DoubleClickAddsOnEmptySpaceAndDeletesANote)
{
    auto& first = addLayer ({ { 60, 0.5f, 10000, 5000 }, { 62, 0.5f, 20000, 5000 } });
    // The layer is marked incomplete so that the edit can be seen to complete it.
    first.complete = false;

    // 1000 samples before the end: the new note reaches the end.
    const juce::Point<float> nearEnd { roll.xOfSample (loopLength - 1000), roll.noteRectangle ({ 61, 0, 0, 0 }).getCentreY() };
    // A new note has length 4410, but only 1000 samples are left before the loop's end, so it is
    // shortened to 1000. It is appended, not sorted in by time, and therefore gets index 2 and
    // becomes the selection.
    doubleClick (nearEnd);
    auto notes = notesOf (0);
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[2].num, 61);
    EXPECT_FLOAT_EQ (notes[2].vel, 0.8f);
    EXPECT_EQ (notes[2].length, 1000);
    EXPECT_EQ (roll.selectedNote, MidiThumbnail::NoteRef (0, 2));
    EXPECT_TRUE (first.complete.load());

    // 30000 + 4410 is below 40000, so this note keeps its full length.
    doubleClick ({ roll.xOfSample (30000), nearEnd.y });
    EXPECT_EQ (notesOf (0).back().length, 4410);

    track.needsRefresh = false;
    doubleClick (centreOf ({ 60, 0.5f, 10000, 5000 }));
    notes = notesOf (0);
    // Three notes again: two were added to the first two and one has now been removed. The later
    // ones move down by one index, so an index taken before the deletion no longer names the same
    // note.
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].num, 62);
    EXPECT_EQ (notes[1].num, 61);
    EXPECT_TRUE (track.needsRefresh.load());
}

TEST_F (PianoRoll, DeletingTheSelectedNoteClearsTheSelection)
{
    addLayer ({ { 60, 0.5f, 10000, 5000 }, { 62, 0.5f, 20000, 5000 } });
    press (centreOf ({ 62, 0.5f, 20000, 5000 }));
    ASSERT_EQ (roll.selectedNote, MidiThumbnail::NoteRef (0, 1));

    EXPECT_TRUE (roll.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (roll.selectedNote, MidiThumbnail::noNote);
    ASSERT_EQ (notesOf (0).size(), 1u);

    // With a modifier, or with nothing selected, the key goes on to others.
    press (centreOf ({ 60, 0.5f, 10000, 5000 }));
    EXPECT_FALSE (roll.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (roll.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_TRUE (notesOf (0).empty());
    // The deletion before has cleared the selection, so the same key now finds nothing to delete
    // and is not consumed.
    EXPECT_FALSE (roll.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
}

TEST_F (PianoRoll, ZoomKeysStopAtTheLimitsAndZeroRestoresTheWholeView)
{
    addLayer ({});
    const juce::KeyPress plus ('+', {}, '+');

    // The bounds fit a factor of 1.25 per step, the inverse of the 0.8 used for zooming out:
    // twelve steps give about 14.55, and a thirteenth would give 18.19, which is cut to 16.
    for (int i = 0; i < 12; ++i)
        roll.keyPressed (plus);

    EXPECT_LT (roll.zoomX, 16.0f);
    EXPECT_TRUE (roll.keyPressed (plus));
    EXPECT_FLOAT_EQ (roll.zoomX, 16.0f);
    EXPECT_FLOAT_EQ (roll.zoomY, 16.0f);
    EXPECT_GT (roll.scrollX, 0.0f);

    // The equals key zooms in as plus does, so plus works without shift where both share a key. At
    // the limit nothing changes.
    roll.keyPressed (juce::KeyPress ('=', {}, '='));
    EXPECT_FLOAT_EQ (roll.zoomX, 16.0f);

    roll.keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    roll.keyPressed (juce::KeyPress ('-', {}, '-'));
    EXPECT_FLOAT_EQ (roll.zoomX, 16.0f * 0.8f);

    // One key resets both zoom and scroll; at zoom 1 the whole view fits and there is nothing to
    // scroll.
    roll.keyPressed (juce::KeyPress ('0', {}, '0'));
    EXPECT_FLOAT_EQ (roll.zoomX, 1.0f);
    EXPECT_FLOAT_EQ (roll.zoomY, 1.0f);
    EXPECT_FLOAT_EQ (roll.scrollX, 0.0f);
    EXPECT_FLOAT_EQ (roll.scrollY, 0.0f);

    for (int i = 0; i < 30; ++i)
        roll.keyPressed (juce::KeyPress ('-', {}, '-'));

    EXPECT_FLOAT_EQ (roll.zoomX, 1.0f);
    EXPECT_FALSE (roll.keyPressed (juce::KeyPress ('x', {}, 'x')));

    roll.track = nullptr;
    EXPECT_FALSE (roll.keyPressed (plus));
}

TEST_F (PianoRoll, ZoomKeepsThePointUnderTheAnchor)
{
    addLayer ({});
    const juce::Point<float> anchor { 106.0f, 100.0f };
    const auto before = roll.sampleAtX (anchor.x);

    // Below the zoom that brings in the keyboard strip, which would move the note area.
    roll.zoomAround (1.4f, anchor);
    EXPECT_FLOAT_EQ (roll.zoomX, 1.4f);
    EXPECT_NEAR (roll.sampleAtX (anchor.x), before, 1);

    // The result would be below 1, so it is cut to the whole view, and the scroll has to return to
    // 0 instead of keeping the anchor in place.
    roll.zoomAround (0.1f, anchor);
    EXPECT_FLOAT_EQ (roll.zoomX, 1.0f);
    EXPECT_FLOAT_EQ (roll.scrollX, 0.0f);
}

TEST_F (PianoRoll, WheelScrollsOnlyWhenZoomedAndZoomsWithAlt)
{
    addLayer ({});
    juce::MouseWheelDetails wheel {};
    wheel.deltaX = -1.0f;
    wheel.deltaY = -1.0f;

    // At zoom 1 the content fits the area exactly, so the wheel has nothing to scroll.
    roll.mouseWheelMove (mouseAt ({ 100, 100 }), wheel);
    EXPECT_FLOAT_EQ (roll.scrollX, 0.0f);
    EXPECT_FLOAT_EQ (roll.scrollY, 0.0f);

    // A wheel step of -1 moves the scroll forward by 0.1. Scroll is a share from 0 to 1 of the
    // part that does not fit, so the step of -20 below would add 2 and is cut to 1.
    roll.zoomX = roll.zoomY = 4.0f;
    roll.mouseWheelMove (mouseAt ({ 100, 100 }), wheel);
    EXPECT_FLOAT_EQ (roll.scrollX, 0.1f);
    EXPECT_FLOAT_EQ (roll.scrollY, 0.1f);

    wheel.deltaX = -20.0f;
    roll.mouseWheelMove (mouseAt ({ 100, 100 }), wheel);
    EXPECT_FLOAT_EQ (roll.scrollX, 1.0f);

    // With alt held, the same wheel zooms: a step of +1 multiplies the zoom by 1.3. The pinch of
    // 100 that follows runs into the limit of 16.
    wheel.deltaY = 1.0f;
    roll.mouseWheelMove (mouseAt ({ 100, 100 }, juce::ModifierKeys::altModifier), wheel);
    EXPECT_FLOAT_EQ (roll.zoomX, 4.0f * 1.3f);

    roll.mouseMagnify (mouseAt ({ 100, 100 }), 100.0f);
    EXPECT_FLOAT_EQ (roll.zoomX, 16.0f);
    EXPECT_FLOAT_EQ (roll.zoomY, 16.0f);
}

TEST_F (PianoRoll, MenuOffersDeleteOnANoteAndQuantisingWithATempo)
{
    addLayer ({ { 60, 0.5f, 10000, 5000 } });

    // Flattens a menu into strings of id and text, with separators as dashes, so that content and
    // order can be compared in one go. The iterator is told to enter submenus too.
    const auto itemsOf = [] (const juce::PopupMenu& menu) {
        juce::StringArray items;

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            items.add (item.isSeparator ? "---" : juce::String (item.itemID) + " " + item.text);
        }

        return items;
    };

    EXPECT_EQ (itemsOf (roll.buildContextMenu ({ 0, 0 }, 22050)),
               juce::StringArray ({ "1 Delete Note", "---", "0 Quantize Notes", "10 1/4 (Quarter)",
                                    "11 1/16 (Sixteenth)", "12 1/32 (Thirty-second)" }));
    // Without a note under the pointer the delete item and its separator are gone, which leaves
    // four of the six entries.
    EXPECT_EQ (itemsOf (roll.buildContextMenu (MidiThumbnail::noNote, 22050)).size(), 4);
    // A tempo of 0 samples per beat gives no grid, so the quantise entries are left out.
    EXPECT_EQ (itemsOf (roll.buildContextMenu ({ 0, 0 }, 0)), juce::StringArray ({ "1 Delete Note", "---" }));

    // With the current layer at -1 nothing is audible, so there is nothing to delete or quantise
    // and the menu is empty.
    track.currentLoop->currentLayer = -1;
    EXPECT_TRUE (itemsOf (roll.buildContextMenu (MidiThumbnail::noNote, 22050)).isEmpty());
}

TEST_F (PianoRoll, MenuResultsDeleteOrQuantiseWithTheCapturedTempo)
{
    addLayer ({ { 60, 0.5f, 30000, 100 }, { 61, 0.5f, 1000, 100 } });

    roll.handleMenuResult (MidiThumbnail::deleteNoteItem, { 0, 1 }, 22050);
    ASSERT_EQ (notesOf (0).size(), 1u);

    roll.handleMenuResult (MidiThumbnail::quantizeSixteenthItem, MidiThumbnail::noNote, 22050);
    EXPECT_EQ (notesOf (0)[0].start, 27560);

    // JUCE reports 0 when a menu is dismissed without a choice, so this result must change nothing
    // even though a note is given.
    roll.handleMenuResult (0, { 0, 0 }, 22050);
    EXPECT_EQ (notesOf (0).size(), 1u);
}

TEST_F (PianoRoll, QuantisingMovesTheNotesOfEveryAudibleLayer)
{
    EXPECT_EQ (MidiThumbnail::gridForMenuItem (MidiThumbnail::quantizeQuarterItem, 22050), 22050);
    // 22050 / 8 is 2756.25; grids are whole samples, with the fraction dropped.
    EXPECT_EQ (MidiThumbnail::gridForMenuItem (MidiThumbnail::quantizeThirtySecondItem, 22050), 2756);
    EXPECT_EQ (MidiThumbnail::gridForQuantMode (3, 22050), 5512);
    // A grid of 0 stands for no quantising.
    EXPECT_EQ (MidiThumbnail::gridForQuantMode (1, 22050), 0);

    // 11024 lies just below half of 22050 and goes back to 0, while 11025 in the next layer is
    // exactly half and goes up to 22050.
    auto& below = addLayer ({ { 60, 0.5f, 30000, 10 }, { 61, 0.5f, 11024, 10 } });
    addLayer ({ { 62, 0.5f, 30000, 10 }, { 63, 0.5f, 11025, 10 } });
    addLayer ({ { 64, 0.5f, 30000, 10 } });
    // Layer 2 lies above the current layer and is not audible, so its note must stay at 30000.
    track.currentLoop->currentLayer = 1;
    below.complete = false;

    roll.quantizeAllLayers (22050, 100.0f);

    EXPECT_EQ (notesOf (0)[0].start, 22050);
    EXPECT_EQ (notesOf (0)[1].start, 0);
    EXPECT_EQ (notesOf (1)[0].start, 22050);
    EXPECT_EQ (notesOf (1)[1].start, 22050);
    EXPECT_EQ (notesOf (2)[0].start, 30000);
    EXPECT_EQ (notesOf (0)[0].length, 10);
    EXPECT_TRUE (below.complete.load());

    // Strength is the share of the way to the grid line in percent: from 30000 to 22050 is 7950,
    // half of it is 3975, so the note ends at 26025.
    layer (0).replaceNotes ({ { 60, 0.5f, 30000, 10 } });
    roll.quantizeAllLayers (22050, 50.0f);
    EXPECT_EQ (notesOf (0)[0].start, 26025);

    // Wrapped into the layer's own length.
    layer (0).replaceNotes ({ { 60, 0.5f, 40000, 10 } });
    // 40000 is nearest to the second grid line, 44100. That equals the layer's length, so the
    // start wraps round to 0.
    layer (0).lengthInSamples = 44100;
    roll.quantizeAllLayers (22050, 100.0f);
    EXPECT_EQ (notesOf (0)[0].start, 0);
}

TEST_F (PianoRoll, QuantiseKeyFollowsTheQuantModeAndStrength)
{
    addLayer ({ { 60, 0.5f, 30000, 10 } });

    // Mode 1 gives no grid. The key is still consumed, but the note stays where it is.
    setShared ("quantMode", 1.0f);
    EXPECT_TRUE (roll.keyPressed (juce::KeyPress ('q', {}, 'q')));
    EXPECT_EQ (notesOf (0)[0].start, 30000);

    // Mode 2 takes the quarter grid here: at half strength the note moves from 30000 to the
    // midpoint before 22050, 26025. The shifted letter works like the plain one.
    setShared ("quantMode", 2.0f);
    setShared ("midiQuantStrength", 50.0f);
    roll.keyPressed (juce::KeyPress ('Q', juce::ModifierKeys::shiftModifier, 'Q'));
    EXPECT_EQ (notesOf (0)[0].start, 26025);
}

TEST_F (PianoRoll, TooltipNamesTheHoveredNoteAndItsVelocity)
{
    addLayer ({ { 60, 0.8f, 10000, 5000 }, { -3, 1.0f, 20000, 5000 } });
    EXPECT_EQ (roll.getTooltip(), "");

    roll.mouseMove (mouseAt (centreOf ({ 60, 0.8f, 10000, 5000 })));
    EXPECT_EQ (roll.hoveredNote, MidiThumbnail::NoteRef (0, 0));
    // The velocity is shown on the MIDI scale with the fraction dropped: 0.8 * 127 = 101.6 gives
    // 101.
    EXPECT_EQ (roll.getTooltip(), "C4 vel:101");

    // Set by hand because pitch -3 lies below the lowest possible row and cannot be reached with
    // the mouse.
    roll.hoveredNote = { 0, 1 };
    EXPECT_EQ (roll.getTooltip(), "A-2 vel:127");

    // The layer has no note 7. A hover reference can outlive its note when notes are deleted, so
    // it must lead to an empty text.
    roll.hoveredNote = { 0, 7 };
    EXPECT_EQ (roll.getTooltip(), "");
}

TEST_F (PianoRoll, HandlersDoNothingWithoutATrackOrLayers)
{
    // The loop still has no layers here, so neither a press nor a double click has anywhere to
    // select or add a note.
    press ({ 100, 100 });
    doubleClick ({ 100, 100 });
    EXPECT_EQ (roll.selectedNote, MidiThumbnail::noNote);
    EXPECT_TRUE (track.currentLoop->layers->empty());

    addLayer ({ { 60, 0.5f, 10000, 5000 } });
    // The position is over an existing note, so with a track the double click would delete it and
    // the quantising would move it.
    roll.track = nullptr;
    doubleClick (centreOf ({ 60, 0.5f, 10000, 5000 }));
    roll.quantizeAllLayers (22050, 100.0f);
    roll.track = &track;
    EXPECT_EQ (notesOf (0).size(), 1u);
    EXPECT_EQ (notesOf (0)[0].start, 10000);
}

TEST_F (PianoRoll, PaintsNotesOverTheBackground)
{
    addLayer ({ { 60, 1.0f, 10000, 10000 } });
    const auto image = roll.createComponentSnapshot (roll.getLocalBounds());

    // This pixel lies outside the note area, which starts at (6, 4), so it shows the plain
    // background.
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0xff070709u);

    // Velocity 1 on the current layer: opacity 0.9 of the note colour over the background.
    const auto inside = roll.noteRectangle ({ 60, 1.0f, 10000, 10000 }).getCentre().toInt();
    // 230 of 255 is an opacity of about 0.9. The comparisons below allow a difference of 2 for
    // rounding while blending.
    const auto expected = juce::Colour (0xff070709).overlaidWith (juce::Colour (0xff55aaff).withAlpha ((juce::uint8) 230));
    // The note is 100 pixels wide, so a point 20 pixels right of its centre is still well inside
    // it.
    const auto pixel = image.getPixelAt (inside.x + 20, inside.y);
    EXPECT_NEAR (pixel.getRed(), expected.getRed(), 2);
    EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 2);
}

// The window hands the roll its play-head position; the roll draws the play head there and
// not at the track's own one.
TEST_F (PianoRoll, PlayheadFollowsThePositionTheWindowHandsIt)
{
    addLayer ({ { 60, 1.0f, 0, 1000 } });
    // The two positions are far apart on screen: sample 20000 is 200 pixels into the note area and
    // the track's own 5000 only 50.
    std::atomic<float> windowPlayhead { 20000.0f };
    *track.playhead = 5000;
    track.isPlaying = true;

    // Row 150 lies below the note: with the range 59..61 a row is about 66.7 pixels high, and
    // pitch 60 ends at about y = 137. A bright pixel in this row can therefore be taken as the
    // play head.
    const auto playheadColumnAt = [this] (int x) {
        const auto image = roll.createComponentSnapshot (roll.getLocalBounds());
        return image.getPixelAt (x, 150).getBrightness() > 0.7f;
    };

    EXPECT_TRUE (playheadColumnAt (6 + 50));
    EXPECT_FALSE (playheadColumnAt (6 + 200));

    roll.playheadPosition = &windowPlayhead;
    EXPECT_TRUE (playheadColumnAt (6 + 200));
    EXPECT_FALSE (playheadColumnAt (6 + 50));

    // The pointer is not handed over again: the roll reads the value anew when it paints, so a
    // change by its owner is enough to move the play head.
    windowPlayhead = 30000.0f;
    EXPECT_TRUE (playheadColumnAt (6 + 300));
}
