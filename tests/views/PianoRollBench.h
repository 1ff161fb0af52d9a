#pragma once

#include "tracks/MidiLayer.h"
#include "tracks/MidiTrack.h"
#include "tracks/TrackTestSupport.h"
#include "views/MidiThumbnail.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// A mouse event on the piano roll as the framework would deliver it.
inline juce::MouseEvent pianoRollMouseEvent (juce::Component& target, juce::Point<float> position,
                                             juce::ModifierKeys mods = {}, int clicks = 1,
                                             juce::Point<float> downAt = {})
{
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &target, &target, juce::Time::getCurrentTime(), downAt, juce::Time::getCurrentTime(), clicks, false };
}

// A MIDI track with one loop of `loopLength` samples shown in a 412 x 208 piano roll: the note
// area is 400 x 200 from (6, 4), so without zoom one pixel is 100 samples.
class PianoRollBench : public TrackTestBench
{
protected:
    static constexpr int loopLength = 40000;

    PianoRollBench()
    {
        context->sampleRate = 44100;
        context->bpm = 120.0;
        context->samplesPerQuarter = 22050;
        track.AddLoop();
        track.ChangeLoopBefore (0);
        track.currentLoop->length = loopLength;
        roll.track = &track;
        roll.parameters = &parameters;
        roll.setSize (412, 208);
    }

    MidiLayer& addLayer (std::vector<MidiNote> notes)
    {
        track.currentLoop->AddLayer (true, context);
        auto& layer = *track.layers->back();
        layer.replaceNotes (std::move (notes));
        roll.updateNoteRange();
        return layer;
    }

    MidiLayer& layer (int index) { return *(*track.layers)[(size_t) index]; }

    std::vector<MidiNote> notesOf (int layerIndex) { return layer (layerIndex).getNotesCopy(); }

    // The centre of a note's rectangle as the roll draws it now.
    juce::Point<float> centreOf (const MidiNote& note)
    {
        roll.updateNoteRange();
        return roll.noteRectangle (note).getCentre();
    }

    juce::MouseEvent mouseAt (juce::Point<float> position, juce::ModifierKeys mods = {}, int clicks = 1,
                              juce::Point<float> downAt = {})
    {
        return pianoRollMouseEvent (roll, position, mods, clicks, downAt);
    }

    void press (juce::Point<float> position) { roll.mouseDown (mouseAt (position, {}, 1, position)); }
    void dragTo (juce::Point<float> position, juce::Point<float> from) { roll.mouseDrag (mouseAt (position, {}, 1, from)); }
    void release (juce::Point<float> position) { roll.mouseUp (mouseAt (position)); }
    void doubleClick (juce::Point<float> position) { roll.mouseDoubleClick (mouseAt (position, {}, 2, position)); }

    MidiTrack track { 0, parameters, context, editorOpen };
    MidiThumbnail roll;
};
