/*
 * Tests a MIDI layer as a list of notes that is added to, closed, edited, rendered to events for a
 * range of samples and drawn as a waveform. Tables of cases feed the parameterised tests: each
 * builds a layer, runs one operation and compares the result with literal values. A fixture with
 * log rings covers the reserved room, past which notes are dropped with a warning. The last tests
 * add, close and render on one thread while another copies, reserves, replaces and draws.
 */
#include "core/KavrelContext.h"
#include "tracks/MidiLayer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace MidiLayerTests
{
// A rendered message as plain integers, so that whole lists compare by value. The low four bits of
// the status hold the channel; the helpers below use 0x90 and 0x80, so a message on another
// channel than the first does not match.
struct Event
{
    int offset;
    int status;
    int note;
    int velocity;

    bool operator== (const Event& other) const
    {
        return offset == other.offset && status == other.status && note == other.note && velocity == other.velocity;
    }
};

// GoogleTest finds this through the namespace of Event, so both must stay in the same one. The
// stream goes back to decimal after the status, otherwise note and velocity would print in hex
// too.
void PrintTo (const Event& event, std::ostream* out)
{
    *out << "{@" << event.offset << " 0x" << std::hex << event.status << std::dec << " " << event.note << " "
         << event.velocity << "}";
}

// Keeps the order of the buffer, so comparing two lists also checks the order of events that share
// an offset.
std::vector<Event> eventsOf (const juce::MidiBuffer& buffer)
{
    std::vector<Event> events;

    for (const auto metadata : buffer)
    {
        const auto* bytes = metadata.data;
        EXPECT_EQ (metadata.numBytes, 3);
        events.push_back ({ metadata.samplePosition, bytes[0], bytes[1], bytes[2] });
    }

    return events;
}

Event on (int offset, int note, int velocity) { return { offset, 0x90, note, velocity }; }
// A note off is expected as status 0x80 with velocity 0; a note on with velocity 0 would not
// compare equal.
Event off (int offset, int note) { return { offset, 0x80, note, 0 }; }

MidiNote note (int num, float vel, int start, int length) { return { num, vel, start, length }; }

// Adds the notes in the order given, which matters because rendering keeps list order at equal
// offsets and closing picks the latest held note. The layer gets no context.
std::shared_ptr<MidiLayer> layerWith (int lengthInSamples, const std::vector<MidiNote>& notes)
{
    auto layer = std::make_shared<MidiLayer> (lengthInSamples, nullptr);

    for (const auto& n : notes)
        layer->addNote (n);

    return layer;
}

std::vector<int> startsOf (const std::vector<MidiNote>& notes)
{
    std::vector<int> starts;

    for (const auto& n : notes)
        starts.push_back (n.start);

    return starts;
}
} // namespace MidiLayerTests

using namespace MidiLayerTests;

// The rendered range runs from start up to, but not including, start + length. lengthInSamples is
// the length of the layer itself, where 0 means that note ends do not wrap.
struct MidiRenderCase
{
    std::string name;
    int lengthInSamples;
    std::vector<MidiNote> notes;
    int start;
    int length;
    std::vector<Event> expected;
};

class MidiLayerRender : public ::testing::TestWithParam<MidiRenderCase>
{
};

TEST_P (MidiLayerRender, RendersTheEventsOfTheRange)
{
    const auto& param = GetParam();
    const auto layer = layerWith (param.lengthInSamples, param.notes);

    EXPECT_EQ (eventsOf (layer->toMidiBuffer (param.start, param.length)), param.expected);

    // The audio thread's form gives the same events and drops what the buffer held before.
    juce::MidiBuffer reused;
    // A leftover on channel 2 that no case expects, so it would show up if the call appended
    // instead of replacing.
    reused.addEvent (juce::MidiMessage::noteOn (2, 1, (juce::uint8) 1), 0);
    layer->toMidiBuffer (param.start, param.length, reused);
    EXPECT_EQ (eventsOf (reused), param.expected);
}

// In a range from 1000, a note at 1100 lasting 300 gives an on at offset 100 and an off at 400.
// Velocity 0.5 is 63.5 on the MIDI scale and rounds to 64. Note number 200 is 0xC8, whose low
// seven bits are 72. In a layer of 1000 samples, a note at 900 lasting 200 ends at 1100, which is
// offset 100 of the next pass; with length 0 that same off is found at 1100 instead.
INSTANTIATE_TEST_SUITE_P (
    MidiLayer, MidiLayerRender,
    ::testing::Values (
        MidiRenderCase { "NoteInsideTheRange", 0, { note (60, 1.0f, 10, 20) }, 0, 100, { on (10, 60, 127), off (30, 60) } },
        MidiRenderCase { "OffsetsCountFromTheRangeStart", 0, { note (60, 1.0f, 1100, 300) }, 1000, 512, { on (100, 60, 127), off (400, 60) } },
        MidiRenderCase { "StartAtTheRangeEndIsNotRendered", 0, { note (60, 1.0f, 100, 5) }, 0, 100, {} },
        MidiRenderCase { "NoteOffOnTheRangeStartIsAtOffsetZero", 0, { note (60, 1.0f, 50, 50) }, 100, 50, { off (0, 60) } },
        MidiRenderCase { "NoteOffAtTheRangeEndIsNotRendered", 0, { note (60, 1.0f, 10, 90) }, 0, 100, { on (10, 60, 127) } },
        MidiRenderCase { "HeldNoteGivesOnThenOffAtOneOffset", 0, { note (60, 1.0f, 10, 0) }, 0, 64, { on (10, 60, 127), off (10, 60) } },
        MidiRenderCase { "HalfVelocityRoundsToTheEvenNeighbour", 0, { note (60, 0.5f, 0, 1) }, 0, 2, { on (0, 60, 64), off (1, 60) } },
        MidiRenderCase { "VelocityAboveOneIs127", 0, { note (60, 1.5f, 0, 1), note (61, std::numeric_limits<float>::infinity(), 0, 1) }, 0, 1,
                         { on (0, 60, 127), on (0, 61, 127) } },
        MidiRenderCase { "VelocityZeroStillSendsANoteOn", 0, { note (60, 0.0f, 0, 1) }, 0, 1, { on (0, 60, 0) } },
        MidiRenderCase { "NegativeVelocityIsZero", 0, { note (60, -0.5f, 0, 1) }, 0, 1, { on (0, 60, 0) } },
        MidiRenderCase { "NaNVelocityIsZero", 0, { note (60, std::numeric_limits<float>::quiet_NaN(), 0, 1) }, 0, 1, { on (0, 60, 0) } },
        MidiRenderCase { "NoteNumberKeepsItsLowSevenBits", 0, { note (200, 1.0f, 0, 1), note (-1, 1.0f, 0, 1) }, 0, 1,
                         { on (0, 72, 127), on (0, 127, 127) } },
        MidiRenderCase { "SameOffsetKeepsListOrder", 0, { note (62, 1.0f, 5, 3), note (61, 1.0f, 5, 0) }, 0, 10,
                         { on (5, 62, 127), on (5, 61, 127), off (5, 61), off (8, 62) } },
        MidiRenderCase { "NotesAreNotSorted", 0, { note (64, 1.0f, 40, 1), note (60, 1.0f, 20, 1) }, 0, 50,
                         { on (20, 60, 127), off (21, 60), on (40, 64, 127), off (41, 64) } },
        MidiRenderCase { "NoteOffPastTheLayerLengthFallsInTheNextPass", 1000, { note (60, 1.0f, 900, 200) }, 0, 512, { off (100, 60) } },
        MidiRenderCase { "NoteEndingOnTheLayerLengthEndsAtTheLoopStart", 1000, { note (60, 1.0f, 900, 100) }, 0, 10, { off (0, 60) } },
        MidiRenderCase { "WithoutALayerLengthNothingWraps", 0, { note (60, 1.0f, 900, 200) }, 1000, 200, { off (100, 60) } }),
    [] (const auto& caseInfo) { return caseInfo.param.name; });

TEST (MidiLayerTest, NewLayerIsEmpty)
{
    const MidiLayer layer (4410, nullptr);

    EXPECT_EQ (layer.lengthInSamples.load(), 4410);
    EXPECT_EQ (layer.getDataSizeInSamples(), 4410);
    EXPECT_FALSE (layer.complete.load());
    EXPECT_EQ (layer.index, 0);
    EXPECT_TRUE (layer.getNotesCopy().empty());
    EXPECT_TRUE (layer.toMidiBuffer (0, 4410).isEmpty());
}

TEST (MidiLayerTest, AddNoteAppendsAndMarksContent)
{
    MidiLayer layer (1000, nullptr);

    // The later start is added first: the list keeps the order of adding and is not sorted by
    // start.
    layer.addNote (note (64, 0.25f, 300, 0));
    layer.addNote (note (60, 0.75f, 100, 20));

    EXPECT_TRUE (layer.complete.load());
    const auto notes = layer.getNotesCopy();
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].num, 64);
    EXPECT_EQ (notes[0].vel, 0.25f);
    EXPECT_EQ (notes[0].start, 300);
    EXPECT_EQ (notes[0].length, 0);
    EXPECT_EQ (notes[1].num, 60);
    EXPECT_EQ (notes[1].length, 20);
}

// A length of 0 marks a note that is still held. expectedLengths follows the order of the notes,
// and a loopLength of 0 means there is no loop point to cross.
struct CloseCase
{
    std::string name;
    std::vector<MidiNote> notes;
    int noteNumber;
    int position;
    int loopLength;
    std::vector<int> expectedLengths;
};

class MidiLayerClose : public ::testing::TestWithParam<CloseCase>
{
};

TEST_P (MidiLayerClose, ClosesTheLatestHeldNoteOfTheNumber)
{
    const auto& param = GetParam();
    const auto layer = layerWith (param.loopLength, param.notes);

    layer->closeHeldNote (param.noteNumber, param.position, param.loopLength);

    std::vector<int> lengths;
    for (const auto& n : layer->getNotesCopy())
        lengths.push_back (n.length);

    EXPECT_EQ (lengths, param.expectedLengths);
}

// With number 60 held at 0 and at 10, closing at 50 gives the later note 40 and leaves the earlier
// one held. A note begun at 900 and closed at 100 in a loop of 1000 gets 100 - 900 + 1000 = 200.
// Closing on the start itself gives 1, because 0 would still read as held.
INSTANTIATE_TEST_SUITE_P (
    MidiLayer, MidiLayerClose,
    ::testing::Values (
        CloseCase { "LatestHeldOfTheSameNumber", { note (60, 1, 0, 0), note (60, 1, 10, 0), note (62, 1, 20, 0) }, 60, 50, 0, { 0, 40, 0 } },
        CloseCase { "ClosedNotesAreSkipped", { note (60, 1, 0, 0), note (60, 1, 10, 5) }, 60, 50, 0, { 50, 5 } },
        CloseCase { "SamePositionGivesLengthOne", { note (60, 1, 100, 0) }, 60, 100, 1000, { 1 } },
        CloseCase { "HeldAcrossTheLoopPoint", { note (60, 1, 900, 0) }, 60, 100, 1000, { 200 } },
        CloseCase { "WithoutAHeldNoteNothingChanges", { note (60, 1, 0, 7), note (61, 1, 0, 0) }, 60, 50, 0, { 7, 0 } }),
    [] (const auto& caseInfo) { return caseInfo.param.name; });

TEST (MidiLayerTest, NoteHeldAcrossTheLoopPointPlaysItsWholeLength)
{
    MidiLayer layer (1000, nullptr);
    layer.addNote (note (60, 1.0f, 900, 0));
    layer.closeHeldNote (60, 100, 1000);

    // The note starts at 900, offset 388 in a range from 512. It ends at 900 + 200 = 1100, past
    // the loop point, so its off belongs to the first range of the next pass, at 1100 - 1000 =
    // 100.
    EXPECT_EQ (eventsOf (layer.toMidiBuffer (512, 488)), (std::vector<Event> { on (388, 60, 127) }));
    EXPECT_EQ (eventsOf (layer.toMidiBuffer (0, 512)), (std::vector<Event> { off (100, 60) }));
}

// Points first to last share one value. Both ends are included, hence the + 1 where the expected
// buffer is filled.
struct WaveformBar
{
    int first;
    int last;
    float value;
};

// lengthInSamples is the layer's own length and sets the scale; length is only the argument of the
// drawing call, which draws nothing when it is below one.
struct WaveformCase
{
    std::string name;
    int lengthInSamples;
    std::vector<MidiNote> notes;
    int length;
    std::vector<WaveformBar> bars;
};

class MidiLayerWaveform : public ::testing::TestWithParam<WaveformCase>
{
};

TEST_P (MidiLayerWaveform, DrawsTheLoudestNoteAtEachPoint)
{
    const auto& param = GetParam();
    const auto layer = layerWith (param.lengthInSamples, param.notes);
    Waveform::Points stale;
    // Old content at a level no case uses: a point that the drawing leaves untouched fails the
    // comparison, also in the cases that should come out blank.
    stale.fill (9.0f);
    layer->visualizationBuffer.publish (stale.data());

    layer->makeVisualizationBuffer (param.length);

    // Starts as all zeros, so each point outside the bars is expected to be silent.
    std::array<float, LayerBase::visualizationPoints> expected {};
    for (const auto& bar : param.bars)
        std::fill (expected.begin() + bar.first, expected.begin() + bar.last + 1, bar.value);

    for (int i = 0; i < LayerBase::visualizationPoints; ++i)
        ASSERT_EQ (layer->visualizationBuffer[i], expected[(size_t) i]) << "point " << i;
}

// The buffer has 1000 points. In a layer of 2000 samples two samples share a point, so a note from
// 100 to 300 covers points 50 to 150, whatever the argument says. Where notes overlap the louder
// one shows: the 0.3 note reaches 500 but is seen only up to 249, as the 0.8 note begins at 250.
// Notes reaching outside the layer are cut at the first or last point.
INSTANTIATE_TEST_SUITE_P (
    MidiLayer, MidiLayerWaveform,
    ::testing::Values (
        WaveformCase { "OneNote", 1000, { note (60, 0.5f, 100, 200) }, 1000, { { 100, 300, 0.5f } } },
        WaveformCase { "ScaledByTheLayerLengthNotTheArgument", 2000, { note (60, 0.5f, 100, 200) }, 1, { { 50, 150, 0.5f } } },
        WaveformCase { "HeldNoteIsOnePoint", 1000, { note (60, 0.5f, 500, 0) }, 1000, { { 500, 500, 0.5f } } },
        WaveformCase { "LouderNoteWins", 1000, { note (60, 0.8f, 250, 500), note (61, 0.3f, 0, 500) }, 1000,
                       { { 0, 249, 0.3f }, { 250, 750, 0.8f } } },
        WaveformCase { "NotePastTheEndFillsToTheLastPoint", 1000, { note (60, 1.0f, 900, 500) }, 1000, { { 900, 999, 1.0f } } },
        WaveformCase { "NegativeStartBeginsAtTheFirstPoint", 1000, { note (60, 1.0f, -100, 300) }, 1000, { { 0, 200, 1.0f } } },
        WaveformCase { "NegativeLengthIsSkipped", 1000, { note (60, 1.0f, 500, -300) }, 1000, {} },
        WaveformCase { "LengthBelowOneDrawsNothing", 1000, { note (60, 1.0f, 0, 500) }, 0, {} },
        WaveformCase { "LayerWithoutLengthDrawsNothing", 0, { note (60, 1.0f, 0, 500) }, 1000, {} },
        WaveformCase { "NoNotesDrawNothing", 1000, {}, 1000, {} }),
    [] (const auto& caseInfo) { return caseInfo.param.name; });

// Many notes, more than one hold of the lock copies.
TEST (MidiLayerTest, WaveformAndCopyCoverEveryNote)
{
    MidiLayer layer (1000, nullptr);

    // Held notes ten samples apart take one point each on this scale, so the point after each must
    // stay at zero.
    for (int i = 0; i < 100; ++i)
        layer.addNote (note (60, 0.5f, i * 10, 0));

    layer.makeVisualizationBuffer (1000);
    const auto notes = layer.getNotesCopy();

    ASSERT_EQ (notes.size(), 100u);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ (notes[(size_t) i].start, i * 10);
        EXPECT_EQ (layer.visualizationBuffer[i * 10], 0.5f) << i;
        EXPECT_EQ (layer.visualizationBuffer[i * 10 + 1], 0.0f) << i;
    }
}

// Gives the layer a context that can log, and reads the warnings back from the ring. The
// constructor body runs after the members are built, so the layer exists before the rings do and
// reaches them later through the shared context.
class MidiLayerCapacityTest : public ::testing::Test
{
protected:
    MidiLayerCapacityTest()
    {
        context->rings = std::make_unique<AllocatorRings>();
        context->loggingOn = true;

        for (int i = 0; i < 4; ++i)
            context->rings->freeLogStrings.tryPush (new std::string());
    }

    void addNotes (int count, int firstStart)
    {
        for (int i = 0; i < count; ++i)
            layer.addNote (note (60, 1.0f, firstStart + i, 1));
    }

    // Empties the ring, so a second call returns only what was logged since the first. The popped
    // strings are raw pointers owned by the caller from then on, hence the delete.
    std::vector<std::string> loggedLines()
    {
        std::vector<std::string> lines;
        std::string* line = nullptr;

        while (context->rings->pendingLogLines.tryPop (line))
        {
            lines.push_back (*line);
            delete line;
        }

        return lines;
    }

    // Must stay declared above the layer, whose initialiser uses it.
    std::shared_ptr<KavrelContext> context = std::make_shared<KavrelContext>();
    MidiLayer layer { 100000, context };
};

TEST_F (MidiLayerCapacityTest, NotesPastTheReserveAreDroppedWithOneWarning)
{
    addNotes (MidiLayer::reservedNotes, 0);
    EXPECT_TRUE (loggedLines().empty());

    // Three notes too many must give one line, not three. Their starts at 50000 set them apart, so
    // the last start checked below shows that the newest notes are dropped and no older one is
    // overwritten.
    addNotes (3, 50000);

    const auto notes = layer.getNotesCopy();
    ASSERT_EQ (notes.size(), (size_t) MidiLayer::reservedNotes);
    EXPECT_EQ (notes.back().start, MidiLayer::reservedNotes - 1);
    EXPECT_EQ (loggedLines(), (std::vector<std::string> { "MIDI layer full: notes dropped" }));
}

TEST_F (MidiLayerCapacityTest, ReserveMakesRoomAndKeepsTheNotes)
{
    addNotes (10, 0);
    layer.reserveNotes (MidiLayer::reservedNotes + 100);
    // 10 + reservedNotes + 90 notes fill the new room to the last place. The starts carry on from
    // 10, so each note's start equals its index, and a lost or moved note breaks the run.
    addNotes (MidiLayer::reservedNotes + 90, 10);

    const auto notes = layer.getNotesCopy();
    ASSERT_EQ (notes.size(), (size_t) MidiLayer::reservedNotes + 100);
    for (size_t i = 0; i < notes.size(); ++i)
        ASSERT_EQ (notes[i].start, (int) i);

    EXPECT_TRUE (loggedLines().empty());
}

TEST_F (MidiLayerCapacityTest, ReplacedNotesKeepRoomForATake)
{
    std::vector<MidiNote> edited (300, note (61, 0.5f, 7, 3));
    // Asks for a vector without spare room, so that the room for the notes added below has to come
    // from replaceNotes and not from the list handed in.
    edited.shrink_to_fit();

    layer.replaceNotes (edited);
    // Unlike addNote, replacing the list does not mark the layer complete.
    EXPECT_FALSE (layer.complete.load());
    EXPECT_EQ (layer.getNotesCopy().size(), 300u);

    addNotes (MidiLayer::reservedNotes, 1000);

    const auto notes = layer.getNotesCopy();
    ASSERT_EQ (notes.size(), 300u + MidiLayer::reservedNotes);
    EXPECT_EQ (notes.front().num, 61);
    EXPECT_EQ (notes.back().start, 1000 + MidiLayer::reservedNotes - 1);
    EXPECT_TRUE (loggedLines().empty());
}

TEST (MidiLayerTest, ReplaceNotesChangesWhatIsRendered)
{
    MidiLayer layer (1000, nullptr);
    // Lies inside the range rendered below, so it would appear there if the replacement had kept
    // it.
    layer.addNote (note (60, 1.0f, 10, 5));

    layer.replaceNotes ({ note (62, 1.0f, 20, 5) });

    EXPECT_EQ (eventsOf (layer.toMidiBuffer (0, 100)), (std::vector<Event> { on (20, 62, 127), off (25, 62) }));
}

// One thread records and plays as the audio thread does while another copies, draws and makes room.
// Every note the recording thread added is still there, in order and closed.
TEST (MidiLayerConcurrencyTest, RecordingKeepsEveryNoteWhileOtherThreadsCopyAndReserve)
{
    constexpr int noteCount = 2000;
    MidiLayer layer (1 << 20, nullptr);
    std::atomic<bool> recording { true };
    // How many notes the list has room for; the recording thread stays below it, so that
    // nothing is dropped whatever the scheduling.
    std::atomic<int> room { MidiLayer::reservedNotes };

    std::thread audio ([&]
    {
        juce::MidiBuffer events;
        events.ensureSize (4096);

        for (int i = 0; i < noteCount; ++i)
        {
            // Adding the note with index i needs room for i + 1 notes, so the thread waits while
            // the room is i or less.
            while (room.load() <= i)
                std::this_thread::yield();

            // Numbers repeat after 128 notes, but each note is closed before the next is added, so
            // there is never more than one held note to choose from.
            layer.addNote (note (i % 128, 1.0f, i * 4, 0));
            layer.closeHeldNote (i % 128, i * 4 + 2, 0);
            // Renders the 64 samples just before the note added above. For the first sixteen notes
            // the range starts below zero.
            layer.toMidiBuffer (i * 4 - 64, 64, events);
        }

        recording = false;
    });

    while (recording.load())
    {
        // The list only grows in this test, so a size that is out of date by the next line is too
        // small, never too large.
        const auto size = (int) layer.getNotesCopy().size();
        layer.reserveNotes (size + MidiLayer::reservedNotes);
        // Raised only after the reserve has returned. In the other order the recording thread
        // could add notes before the list had room for them, and they would be dropped.
        room = size + MidiLayer::reservedNotes;
        layer.makeVisualizationBuffer (1 << 20);
    }

    audio.join();

    const auto notes = layer.getNotesCopy();
    ASSERT_EQ (notes.size(), (size_t) noteCount);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // Note i starts at i * 4 and was closed two samples later; a gap or a swap in the list
        // would break the first check, a lost close the second.
        ASSERT_EQ (notes[i].start, (int) i * 4);
        ASSERT_EQ (notes[i].length, 2);
    }
}

// Edits from another thread replace the list while it is appended to and rendered.
TEST (MidiLayerConcurrencyTest, EditsWhileRecordingAndPlaying)
{
    MidiLayer layer (4096, nullptr);
    std::atomic<bool> recording { true };

    std::thread audio ([&]
    {
        juce::MidiBuffer events;
        events.ensureSize (8192);

        for (int block = 0; block < 4000; ++block)
        {
            // Blocks of 64 wrap round the loop of 4096 after every 64 blocks.
            const auto position = (block * 64) % 4096;
            layer.addNote (note (block % 128, 0.5f, position, 0));
            // Adding 127 modulo 128 gives the number of the block before. Its note therefore lasts
            // one block, also over the loop point: begun at 4032 and closed at 0, it gets 0 - 4032
            // + 4096 = 64. If an edit has taken the note away, there is nothing to close.
            layer.closeHeldNote ((block + 127) % 128, position, 4096);
            layer.toMidiBuffer (position, 64, events);
        }

        recording = false;
    });

    while (recording.load())
    {
        auto copy = layer.getNotesCopy();

        // The piano roll's kind of edit: one note moved, the oldest removed.
        if (! copy.empty())
        {
            copy.front().start += 1;
            copy.erase (copy.begin());
        }

        // Puts back a copy that may be older than the list, so notes added in between are lost.
        // That is why the test ends by checking lengths and not a number of notes.
        layer.replaceNotes (std::move (copy));
        layer.makeVisualizationBuffer (4096);
    }

    audio.join();

    for (const auto& n : layer.getNotesCopy())
        EXPECT_GE (n.length, 0);
}
