/*
 * Stores one pass of notes for a MIDI loop and turns them into MIDI events or a waveform picture.
 * Two locks are at work: noteLock guards the list for short spells, and editLock, taken first,
 * keeps the editing methods from changing the list during each other's work. addNote and
 * closeHeldNote take only noteLock, so they can run between the chunks that visitNotes copies out.
 * The writes counter lets reserveNotes notice such a change and start its copy again.
 */
#include "tracks/MidiLayer.h"

#include "core/BoundedMidi.h"
#include "core/KavrelContext.h"

#include <algorithm>
#include <cmath>

const juce::String MidiLayer::droppedNoteWarning { "MIDI layer full: notes dropped" };

MidiLayer::MidiLayer (int loopLength, std::shared_ptr<KavrelContext> logContext)
    : lengthInSamples (loopLength),
      context (std::move (logContext))
{
    notes.reserve (reservedNotes);
}

// Copies up to notesPerHold notes under the lock and calls visit after releasing it, so visit may
// allocate or take its time. Notes appended meanwhile are still reached. A caller holding editLock
// keeps removeNote from shifting the later notes between two chunks.
template <typename Visit>
void MidiLayer::visitNotes (Visit&& visit) const
{
    MidiNote chunk[notesPerHold];

    for (std::size_t next = 0;; )
    {
        std::size_t count = 0;

        {
            const juce::SpinLock::ScopedLockType lock (noteLock);

            if (next < notes.size())
            {
                count = std::min (notesPerHold, notes.size() - next);
                std::copy_n (notes.begin() + (std::ptrdiff_t) next, count, chunk);
            }
        }

        if (count == 0)
            return;

        std::for_each (chunk, chunk + count, visit);
        next += count;
    }
}

void MidiLayer::addNote (const MidiNote& note)
{
    bool appended = false;

    {
        const juce::SpinLock::ScopedLockType lock (noteLock);

        // Growing here would allocate on the audio thread.
        appended = notes.size() < notes.capacity();

        if (appended)
        {
            notes.push_back (note);
            ++writes;
        }
    }

    if (appended)
        complete = true;
    else
        reportDroppedNote();
}

void MidiLayer::reportDroppedNote()
{
    // Only the first dropped note of a layer gets past the exchange, so a full layer logs once.
    if (droppedNoteReported.exchange (true))
        return;

    if (const auto logContext = context.lock())
        logContext->logMessage (droppedNoteWarning);
}

void MidiLayer::closeHeldNote (int noteNumber, int position, int loopLength)
{
    const juce::SpinLock::ScopedLockType lock (noteLock);

    // A length of 0 marks a note still held; the search runs from the newest back, so the latest
    // one with this number is closed.
    const auto held = std::find_if (notes.rbegin(), notes.rend(), [noteNumber] (const MidiNote& note)
                                    { return note.num == noteNumber && note.length == 0; });

    if (held == notes.rend())
        return;

    auto length = position - held->start;

    // Released after the record position went round the loop point.
    if (length < 0 && loopLength > 0)
        length += loopLength;

    // At least 1, since 0 would leave the note marked as held. Started at 900 and released at 100
    // in a loop of 1000, the length is -800 + 1000 = 200.
    held->length = std::max (1, length);
    ++writes;
}

juce::MidiBuffer MidiLayer::toMidiBuffer (int start, int length) const
{
    const juce::ScopedLock edit (editLock);

    const juce::int64 rangeStart = start;
    const juce::int64 rangeEnd = rangeStart + length;

    juce::MidiBuffer buffer;
    visitNotes ([&] (const MidiNote& note) { renderNote (note, rangeStart, rangeEnd, buffer); });
    return buffer;
}

// Fills a buffer the caller supplies and holds noteLock for the whole pass, without waiting on
// editLock as the other overload does.
void MidiLayer::toMidiBuffer (int start, int length, juce::MidiBuffer& destination) const
{
    destination.clear();

    const juce::int64 rangeStart = start;
    const juce::int64 rangeEnd = rangeStart + length;

    const juce::SpinLock::ScopedLockType lock (noteLock);

    for (const auto& note : notes)
        renderNote (note, rangeStart, rangeEnd, destination);
}

void MidiLayer::renderNote (const MidiNote& note, juce::int64 start, juce::int64 end, juce::MidiBuffer& destination) const
{
    // Half-open, so an event on the border of two adjoining ranges falls in the later one only.
    const auto inRange = [start, end] (juce::int64 position) { return start <= position && position < end; };

    if (inRange (note.start))
        BoundedMidi::add (destination, juce::MidiMessage::noteOn (1, noteByte (note.num), velocityByte (note.vel)),
                          (int) (note.start - start));

    const auto off = noteOffPosition (note);

    if (inRange (off))
        BoundedMidi::add (destination, juce::MidiMessage::noteOff (1, noteByte (note.num), (juce::uint8) 0), (int) (off - start));
}

// A note held across the loop point ends in the next pass; played ranges never reach the
// layer's length.
juce::int64 MidiLayer::noteOffPosition (const MidiNote& note) const
{
    const auto end = (juce::int64) note.start + note.length;
    const auto loopLength = lengthInSamples.load();

    // Start 900 with length 200 in a loop of 1000 ends at 100; an end of exactly 1000 becomes 0.
    return loopLength >= 1 && end >= loopLength ? end % loopLength : end;
}

juce::uint8 MidiLayer::velocityByte (float velocity)
{
    const auto scaled = velocity * 127.0f;

    // Also catches NaN from a damaged project.
    if (! (scaled > 0.0f))
        return 0;

    if (scaled >= 127.0f)
        return 127;

    return (juce::uint8) juce::roundToInt (scaled);
}

juce::uint8 MidiLayer::noteByte (int number)
{
    return (juce::uint8) (number & 0x7F);
}

void MidiLayer::makeVisualizationBuffer (int length)
{
    Waveform::Points picture {};
    const auto loopLength = lengthInSamples.load();

    if (length >= 1 && loopLength >= 1)
        visitNotes ([&picture, loopLength] (const MidiNote& note) { drawNote (picture, note, loopLength); });

    visualizationBuffer.publish (picture.data());
}

void MidiLayer::drawNote (Waveform::Points& picture, const MidiNote& note, int loopLength)
{
    const auto points = (float) visualizationPoints;
    const auto lastPoint = (float) (visualizationPoints - 1);
    const auto end = (float) ((juce::int64) note.start + note.length);

    // In a loop of 2000 samples, a note at 500 with length 500 covers points 250 to 500, both
    // included. A note running past the loop end is cut at the last point, not continued from the
    // first.
    const auto first = juce::jlimit (0.0f, lastPoint, std::trunc ((float) note.start / (float) loopLength * points));
    const auto last = juce::jmax (0.0f, std::trunc (end / (float) loopLength * points));

    if (last < first)
        return;

    // Where notes overlap, the higher velocity stays.
    for (auto point = (int) first; point <= (int) juce::jmin (last, lastPoint); ++point)
        picture[(size_t) point] = juce::jmax (picture[(size_t) point], note.vel);
}

int MidiLayer::getDataSizeInSamples() const
{
    return lengthInSamples.load();
}

std::vector<MidiNote> MidiLayer::getNotesCopy() const
{
    const juce::ScopedLock edit (editLock);

    std::vector<MidiNote> copy;
    copy.reserve (capacityNow());
    visitNotes ([&copy] (const MidiNote& note) { copy.push_back (note); });
    return copy;
}

void MidiLayer::replaceNotes (std::vector<MidiNote> newNotes)
{
    const juce::ScopedLock edit (editLock);

    // Room is made before noteLock is taken: never less than the present capacity, and at least
    // reservedNotes free places after the new notes.
    newNotes.reserve (std::max (capacityNow(), newNotes.size() + (std::size_t) reservedNotes));

    const juce::SpinLock::ScopedLockType lock (noteLock);
    // The old list ends up in newNotes and is freed outside the lock.
    notes.swap (newNotes);
}

void MidiLayer::reserveNotes (int capacity)
{
    const juce::ScopedLock edit (editLock);

    if (capacity <= 0 || (std::size_t) capacity <= capacityNow())
        return;

    std::vector<MidiNote> grown;
    grown.reserve ((std::size_t) capacity);

    // Copied a few notes at a time; taken over only when the audio thread changed nothing meanwhile.
    for (;;)
    {
        // Read before copying, so a note added or closed during the copy changes the counter and
        // the copy is made again.
        const auto writesBefore = writesNow();
        grown.clear();
        visitNotes ([&grown] (const MidiNote& note) { grown.push_back (note); });

        const juce::SpinLock::ScopedLockType lock (noteLock);

        if (writes == writesBefore)
        {
            // The old storage goes into grown, which is freed after the lock is released.
            notes.swap (grown);
            return;
        }
    }
}

bool MidiLayer::updateNote (int noteIndex, const MidiNote& note)
{
    const juce::ScopedLock edit (editLock);
    const juce::SpinLock::ScopedLockType lock (noteLock);

    if (noteIndex < 0 || (std::size_t) noteIndex >= notes.size())
        return false;

    notes[(std::size_t) noteIndex] = note;
    return true;
}

// Erasing keeps the storage, so the later notes only move up one place.
bool MidiLayer::removeNote (int noteIndex)
{
    const juce::ScopedLock edit (editLock);
    const juce::SpinLock::ScopedLockType lock (noteLock);

    if (noteIndex < 0 || (std::size_t) noteIndex >= notes.size())
        return false;

    notes.erase (notes.begin() + noteIndex);
    ++writes;
    return true;
}

void MidiLayer::appendNote (const MidiNote& note)
{
    const juce::ScopedLock edit (editLock);

    // noteLock must be free again before capacityNow and reserveNotes take it, because a JUCE
    // SpinLock is not re-entrant. editLock may be taken twice by the same thread.
    std::size_t size = 0;
    {
        const juce::SpinLock::ScopedLockType lock (noteLock);
        size = notes.size();
    }

    if (size + 1 > capacityNow())
        reserveNotes ((int) (size + (std::size_t) reservedNotes));

    const juce::SpinLock::ScopedLockType lock (noteLock);

    // Checked again, because addNote may have used up the room since it was made.
    if (notes.size() < notes.capacity())
    {
        notes.push_back (note);
        ++writes;
    }
}

std::size_t MidiLayer::capacityNow() const
{
    const juce::SpinLock::ScopedLockType lock (noteLock);
    return notes.capacity();
}

juce::uint32 MidiLayer::writesNow() const
{
    const juce::SpinLock::ScopedLockType lock (noteLock);
    return writes;
}
