#pragma once

#include "tracks/LayerBase.h"
#include "tracks/MidiNote.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class KavrelContext;

// One MIDI recording pass: its notes in the order they were added, not sorted.
//
// The audio thread appends and closes notes while it records and renders them while it plays;
// the piano roll, saving, the loader and the audio-to-MIDI drop read and replace them from other
// threads. One spin lock guards the list: the audio thread may hold it for a whole pass over the
// notes, every other thread holds it only to copy a few notes or to swap two lists, so the audio
// thread never waits longer than that. The list never grows on the audio thread: past its
// reserve a new note is dropped with a warning in the log.
class MidiLayer : public LayerBase
{
public:
    static constexpr int reservedNotes = 256;

    // An empty layer for a loop of this length; the context, when given, receives the warning
    // about dropped notes.
    MidiLayer (int loopLength, std::shared_ptr<KavrelContext> logContext);

    // Audio thread. Appends the note and marks the layer as holding content; drops it when the
    // reserved room is used up.
    void addNote (const MidiNote& note);

    // Audio thread. Closes the most recently added held note (length 0) of this number: its
    // length becomes the distance from its start to `position`, across the loop point when the
    // position has wrapped, and at least 1. Without such a note nothing changes.
    void closeHeldNote (int noteNumber, int position, int loopLength);

    // Not the audio thread, which renders with the form below. The note events whose loop
    // positions lie in [start, start + length), at offsets from start, on MIDI channel 1, in list
    // order. A note-off that lies at or past the layer's length is placed where it falls in the
    // next pass of the loop.
    juce::MidiBuffer toMidiBuffer (int start, int length) const;

    // Audio thread. As above into a buffer the caller owns, cleared first; allocates nothing
    // while the buffer's reserved size suffices.
    void toMidiBuffer (int start, int length, juce::MidiBuffer& destination) const;

    // A bar graph of the loudest note at each of the 1000 points, scaled by lengthInSamples; all
    // zero when length < 1, without notes or while lengthInSamples < 1.
    void makeVisualizationBuffer (int length) override;

    // lengthInSamples.
    int getDataSizeInSamples() const override;

    // Not the audio thread. A copy of the notes.
    std::vector<MidiNote> getNotesCopy() const;

    // Not the audio thread. Makes these the layer's notes, keeping room for reservedNotes more
    // to be recorded. Notes the audio thread added after the caller took its copy are lost, so
    // edit a layer while no take is recorded into it. Leaves the flags alone.
    void replaceNotes (std::vector<MidiNote> newNotes);

    // Not the audio thread. Single-note edits of the piano roll: each changes the list under the
    // lock, in place, so notes the audio thread records meanwhile stay. An index outside the
    // list changes nothing and answers false.
    bool updateNote (int noteIndex, const MidiNote& note);
    bool removeNote (int noteIndex);
    // Appends, growing the list first when its room is used up.
    void appendNote (const MidiNote& note);

    // Not the audio thread. Makes room for at least `capacity` notes, keeping every note,
    // including those the audio thread adds meanwhile.
    void reserveNotes (int capacity);

    // Any thread, the audio thread too: every note's start becomes newStart (start); lengths
    // stay. Neither allocates nor frees.
    template <typename NewStart>
    void moveNoteStarts (NewStart&& newStart)
    {
        const juce::SpinLock::ScopedLockType lock (noteLock);

        for (auto& note : notes)
            note.start = newStart (note.start);

        ++writes;
    }

    // The loop length when the layer was made; set again when the first take of an empty loop ends.
    std::atomic<int> lengthInSamples;

private:
    // How many notes another thread copies for each hold of the lock.
    static constexpr std::size_t notesPerHold = 8;

    static juce::uint8 velocityByte (float velocity);
    static juce::uint8 noteByte (int number);

    void renderNote (const MidiNote& note, juce::int64 start, juce::int64 end, juce::MidiBuffer& destination) const;
    static void drawNote (Waveform::Points& picture, const MidiNote& note, int loopLength);
    void reportDroppedNote();
    juce::int64 noteOffPosition (const MidiNote& note) const;

    // Calls visit with every note, copying them out a few at a time.
    template <typename Visit>
    void visitNotes (Visit&& visit) const;

    std::size_t capacityNow() const;
    juce::uint32 writesNow() const;

    mutable juce::SpinLock noteLock;
    // Keeps the other threads' copies and replacements apart from each other.
    mutable juce::CriticalSection editLock;
    std::vector<MidiNote> notes;
    // Counts the audio thread's changes of the list, under noteLock.
    juce::uint32 writes = 0;
    std::atomic<bool> droppedNoteReported { false };
    // Weak: spare layers wait inside the context's own rings.
    const std::weak_ptr<KavrelContext> context;

    static const juce::String droppedNoteWarning;

    JUCE_DECLARE_NON_COPYABLE (MidiLayer)
};
