#pragma once

#include "tracks/MidiNote.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

class MidiLayer;
class MidiTrack;

// The piano roll of the selected MIDI track: the notes of the current loop's audible layers
// against pitch and time, with single-note editing and quantising of whole layers. It keeps no
// copy of the notes: every paint and event reads the track afresh.
class MidiThumbnail : public juce::Component,
                      public juce::TooltipClient
{
public:
    // (layer index, note index); (-1, -1) for none.
    using NoteRef = std::pair<int, int>;
    static constexpr NoteRef noNote { -1, -1 };

    enum MenuItem
    {
        deleteNoteItem = 1,
        quantizeQuarterItem = 10,
        quantizeSixteenthItem = 11,
        quantizeThirtySecondItem = 12
    };

    MidiThumbnail();

    // Safe for any number: negative ones and those above 127 get a name too.
    static juce::String noteNumberToName (int noteNumber);

    void updateNoteRange();
    NoteRef hitTest (juce::Point<float> position);
    void quantizeAllLayers (int grid, float strengthPercent);
    juce::String getTooltip() override;

    // What the editor does when it changes `track`: no selection, no drag, the whole view.
    void resetView();

    // Geometry for the current size, range and zoom.
    int keyboardWidth() const;
    juce::Rectangle<float> noteArea() const;
    float xOfSample (double sample) const;
    float yOfPitch (int pitch) const;
    juce::Rectangle<float> noteRectangle (const MidiNote& note) const;
    int sampleAtX (float x) const;
    int pitchAtY (float y) const;

    // The pop-up menu for a press on `note` (or none), and what choosing an item does; the
    // samples per quarter note are those when the menu opened.
    juce::PopupMenu buildContextMenu (NoteRef note, int samplesPerQuarter);
    void handleMenuResult (int result, NoteRef note, int samplesPerQuarter);
    // The quantisation grid of a menu item or of the "quantMode" choice; 0 for none.
    static int gridForMenuItem (int item, int samplesPerQuarter);
    static int gridForQuantMode (int quantMode, int samplesPerQuarter);

    void zoomAround (float factor, juce::Point<float> anchor);

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify (const juce::MouseEvent& event, float scaleFactor) override;
    bool keyPressed (const juce::KeyPress& key) override;

    static const juce::StringArray noteNames;

    MidiTrack* track = nullptr;
    // The window's play-head position in samples, which the engine writes for the selected
    // MIDI track; without it the view reads the track's own play head.
    std::atomic<float>* playheadPosition = nullptr;
    juce::AudioProcessorValueTreeState* parameters = nullptr;
    NoteRef selectedNote = noNote;
    NoteRef hoveredNote = noNote;
    int dragMode = 0;
    juce::Point<float> dragStart;
    int dragOriginalStart = 0;
    int dragOriginalNumber = 0;
    int dragOriginalLength = 0;
    int lowNote = 60;
    int highNote = 72;
    int viewLength = 0;
    float zoomX = 1.0f;
    float zoomY = 1.0f;
    float scrollX = 0.0f;
    float scrollY = 0.0f;

private:
    // The track's current loop as one consistent copy, taken under the track's loop lock.
    struct LoopView
    {
        bool hasLoop = false;
        std::vector<std::shared_ptr<MidiLayer>> layers;
        int currentLayer = -1;
        int loopLength = 0;
        int recordPosition = 0;
        int playhead = 0;
        bool recording = false;
        bool playing = false;
        bool reversed = false;

        int lastShownLayer() const;
    };

    LoopView readLoop() const;
    bool canEdit (const LoopView& view) const;
    std::shared_ptr<MidiLayer> layerAt (const LoopView& view, int layerIndex) const;
    bool noteExists (const LoopView& view, NoteRef note, MidiNote* copy = nullptr) const;
    void deleteNote (NoteRef note);
    void addNoteAt (juce::Point<float> position);
    void dragSelectedNote (juce::Point<float> position);
    void requestRefresh();
    int samplesPerQuarter() const;
    float quantStrength() const;
    int quantMode() const;
    void setScroll (float& scroll, float value);

    void paintKeyboard (juce::Graphics& g);
    void paintNotes (juce::Graphics& g, const LoopView& view);
    void paintNote (juce::Graphics& g, const MidiNote& note, NoteRef ref, float layerFactor);
    void paintPlayhead (juce::Graphics& g, const LoopView& view);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiThumbnail)
};
