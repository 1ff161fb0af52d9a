/*
 * Drives a MIDI track through takes, playback changes and note recording, and checks the track,
 * its loop and its last layer after each step. A take begins with StartRecordingBefore, which
 * needs both a spare layer and room in the layer list, and ends with StopRecordingBefore, which
 * gives an empty loop its length and quantises the new notes. The last tests change shared
 * parameters instead, which reach the track only while setActive has bound it to them.
 */
#include "tracks/MidiLayer.h"
#include "tracks/MidiTrack.h"
#include "tracks/TrackTestSupport.h"

// Takes, transitions and note recording of a MIDI track bound to loop 0, with spare layers
// stocked by hand where the allocator thread would stock them.
class MidiTrackTakeTest : public TrackTestBench
{
protected:
    MidiTrackTakeTest()
    {
        // The quarter note from which the grid lines in the quantisation cases are worked out.
        context->samplesPerQuarter = 22050;
        track.AddLoop();
        // Makes the new loop current; loop() and lastLayer() below follow the track's pointers
        // without checking them.
        track.ChangeLoopBefore (0);
        stockSpareLayers();
    }

    void stockSpareLayers()
    {
        // Pushes until the ring refuses, so it fills a ring of whatever size and tops up one that
        // is partly used.
        while (context->rings->spareMidiLayers.tryPush (std::make_shared<MidiLayer> (0, context)))
            ;
    }

    MidiLoop& loop() { return *track.currentLoop; }
    MidiLayer& lastLayer() { return *track.layers->back(); }

    // Each event is position in the block, note number and velocity, where velocity 0 builds a
    // real note off. Positions count from the start of the block, not of the take.
    void recordBlock (std::initializer_list<std::tuple<int, int, int>> events, int numSamples = 512)
    {
        juce::MidiBuffer block;

        for (const auto& [position, number, velocity] : events)
            block.addEvent (velocity > 0 ? juce::MidiMessage::noteOn (3, number, (juce::uint8) velocity)
                                         : juce::MidiMessage::noteOff (3, number),
                            position);

        track.recordNotes (block, numSamples);
    }

    // A take of the given length whose last layer holds notes starting at these positions.
    void takeWithNotesAt (std::initializer_list<int> starts, int length)
    {
        // Each take uses up a spare, so the ring is filled again first.
        stockSpareLayers();
        track.StartRecordingBefore();
        ASSERT_TRUE (track.isRecording.load());

        for (const auto start : starts)
            lastLayer().addNote ({ 60, 1.0f, start, 10 });

        // Set by hand in place of recorded blocks. When the loop is still empty, the stop makes
        // this its length.
        track.recordPosition = length;
        track.StopRecordingBefore();
    }

    std::vector<int> startsOfLastLayer()
    {
        std::vector<int> starts;

        for (const auto& note : lastLayer().getNotesCopy())
            starts.push_back (note.start);

        return starts;
    }

    MidiTrack track { 0, parameters, context, editorOpen };
};

TEST_F (MidiTrackTakeTest, FirstTakeFixesTheLoopAndStartsPlayingFromItsStart)
{
    track.StartRecordingBefore();
    EXPECT_TRUE (track.isRecording.load());
    EXPECT_EQ (track.layers->size(), 1u);
    EXPECT_EQ (loop().currentLayer, 0);

    // Three blocks of 512 samples give the loop length of 1536 expected below.
    for (int block = 0; block < 3; ++block)
        recordBlock ({});

    // Any place other than the start, to show that the stop itself moves the playhead back to 0.
    loop().playhead = 77;
    track.StopRecordingBefore();

    EXPECT_EQ (loop().length, 1536);
    EXPECT_EQ (lastLayer().lengthInSamples.load(), 1536);
    EXPECT_FALSE (track.isRecording.load());
    EXPECT_TRUE (track.isPlaying.load());
    EXPECT_EQ (loop().playhead, 0);
}

TEST_F (MidiTrackTakeTest, TakeWaitsWhileNoSpareLayerIsReady)
{
    std::shared_ptr<MidiLayer> taken;

    // Empties the ring that the constructor filled, so the start finds no spare.
    while (context->rings->takeSpareMidiLayer (taken))
        ;

    // Cleared first, so the check below can show that a refused start asks for no refresh.
    track.needsRefresh = false;
    track.StartRecordingBefore();

    EXPECT_FALSE (track.isRecording.load());
    EXPECT_TRUE (track.layers->empty());
    EXPECT_FALSE (track.needsRefresh.load());
}

// The list's reserved room is the limit: growing it would allocate on the audio thread.
TEST_F (MidiTrackTakeTest, TakeWaitsWhenTheLayerListIsFull)
{
    // Fills the list to its limit. The ring is still full at the end, so neither these calls nor
    // the refused start took a spare.
    for (int i = 0; i < MidiLoop::reservedLayers; ++i)
        loop().AddLayer (true, context);

    track.StartRecordingBefore();

    EXPECT_FALSE (track.isRecording.load());
    EXPECT_EQ ((int) track.layers->size(), MidiLoop::reservedLayers);
    EXPECT_TRUE (context->rings->spareMidiLayers.isFull()) << "the spare is kept";
}

TEST_F (MidiTrackTakeTest, BeforeMethodsCompleteTheirChangeAtOnce)
{
    track.StartPlaybackBefore();
    EXPECT_FALSE (track.isPlaying.load()) << "an empty loop does not play";

    loop().length = 1000;
    loop().playhead = 300;
    track.StartPlaybackBefore();
    EXPECT_TRUE (track.isPlaying.load());

    // Pausing leaves the playhead at 300, so playback can go on from there; stopping, further
    // down, returns it to 0.
    track.PausePlaybackBefore();
    EXPECT_FALSE (track.isPlaying.load());
    EXPECT_EQ (loop().playhead, 300);

    track.StartPlaybackBefore();
    track.StopPlaybackBefore();
    EXPECT_FALSE (track.isPlaying.load());
    EXPECT_EQ (loop().playhead, 0);

    // The flags change within the call, while the fade is left pending. Muting and ending solo ask
    // for a fade out, unmuting and soloing for a fade in.
    track.StartMuteBefore();
    EXPECT_TRUE (track.isMuted.load());
    EXPECT_TRUE (track.muteFadeOutPending.load());
    track.StopMuteBefore();
    EXPECT_FALSE (track.isMuted.load());
    EXPECT_TRUE (track.unmuteFadeInPending.load());

    track.StartSoloBefore();
    EXPECT_TRUE (track.isSoloed.load());
    EXPECT_TRUE (track.soloFadeInPending.load());
    track.StopSoloBefore();
    EXPECT_FALSE (track.isSoloed.load());
    EXPECT_TRUE (track.soloFadeOutPending.load());

    track.StartReverse();
    EXPECT_TRUE (track.isReversed.load());
    track.StopReverse();
    EXPECT_FALSE (track.isReversed.load());
}

TEST_F (MidiTrackTakeTest, ResetEmptiesOnlyTheCurrentLoop)
{
    takeWithNotesAt ({ 100 }, 1000);
    track.AddLoop();
    track.StartResetBefore();

    EXPECT_TRUE (track.layers->empty());
    // A take is refused once the list is full, so emptying it must not give up the reserved room.
    EXPECT_GE ((int) track.layers->capacity(), MidiLoop::reservedLayers) << "room for the next takes";
    EXPECT_EQ (loop().currentLayer, -1);
    EXPECT_EQ (loop().length, 0);
    EXPECT_EQ (loop().playhead, 0);
    EXPECT_FALSE (track.isRecording.load());
    EXPECT_TRUE (track.isPlaying.load()) << "playback state stays";
    EXPECT_EQ (track.loops.size(), 2);
}

TEST_F (MidiTrackTakeTest, QuantisationMovesStartsToTheNearestGridLine)
{
    struct Case { int mode; float strength; int loopLength; int start; int expected; };
    const Case cases[] = {
        { 2, 100.0f, 88200, 11024, 0 },
        { 2, 100.0f, 88200, 11025, 22050 },
        { 2, 100.0f, 88200, 30000, 22050 },
        { 2, 50.0f, 88200, 30000, 26025 },
        { 2, 100.0f, 44100, 40000, 0 },
        { 3, 100.0f, 88200, 3000, 5512 },
        { 4, 100.0f, 88200, 1300, 0 },
        { 4, 100.0f, 88200, 1400, 2756 },
        { 0, 100.0f, 88200, 30000, 30000 },
        { 1, 100.0f, 88200, 30000, 30000 },
    };

    for (const auto& c : cases)
    {
        setShared ("quantMode", (float) c.mode);
        setShared ("midiQuantStrength", c.strength);
        // Empties the loop, so each case is a first take and its own loop length applies.
        track.StartResetBefore();
        takeWithNotesAt ({ c.start }, c.loopLength);

        EXPECT_EQ (startsOfLastLayer(), std::vector<int> { c.expected })
            << "mode " << c.mode << ", strength " << c.strength << ", start " << c.start;
        EXPECT_EQ (lastLayer().getNotesCopy().front().length, 10);
    }
}

TEST_F (MidiTrackTakeTest, QuantisationTouchesOnlyTheLastLayer)
{
    setShared ("quantMode", 2.0f);
    takeWithNotesAt ({ 30000 }, 88200);
    takeWithNotesAt ({ 11024 }, 0);

    EXPECT_EQ ((*track.layers)[0]->getNotesCopy().front().start, 22050);
    EXPECT_EQ (startsOfLastLayer(), std::vector<int> { 0 });
}

TEST_F (MidiTrackTakeTest, RecordingPlacesNotesAtTheRecordPosition)
{
    track.StartRecordingBefore();
    // Note 62 is still held when this block ends and is closed at 5 in the next one, which gives
    // 512 + 5 - 20 = 497. The off for 70 there has no held note and adds nothing. The on and off
    // at 7 start at 512 + 7 = 519 and get length 1, since 0 would mean held.
    recordBlock ({ { 10, 60, 127 }, { 20, 62, 64 }, { 30, 60, 0 } });
    recordBlock ({ { 5, 62, 0 }, { 6, 70, 0 }, { 7, 64, 100 }, { 7, 64, 0 } });

    const auto notes = lastLayer().getNotesCopy();
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].num, 60);
    EXPECT_EQ (notes[0].start, 10);
    EXPECT_EQ (notes[0].length, 20);
    EXPECT_FLOAT_EQ (notes[0].vel, 1.0f);
    EXPECT_EQ (notes[1].start, 20);
    EXPECT_EQ (notes[1].length, 512 + 5 - 20);
    EXPECT_FLOAT_EQ (notes[1].vel, 64.0f / 127.0f);
    EXPECT_EQ (notes[2].start, 519);
    EXPECT_EQ (notes[2].length, 1) << "on and off at one position";
    EXPECT_EQ (track.recordPosition, 1024);
}

TEST_F (MidiTrackTakeTest, NotesHeldAcrossTheLoopPointKeepTheirLength)
{
    loop().length = 1000;
    track.StartRecordingBefore();
    track.recordPosition = 900;

    // From 900, the ons fall at 950 and at 1050, which wraps to 50, and the position ends at 1100
    // - 1000 = 100. The offs in the next block are then at 120 and 130: the first note lasts 120 -
    // 950 + 1000 = 170, the second 130 - 50 = 80.
    recordBlock ({ { 50, 60, 100 }, { 150, 61, 100 } }, 200);
    EXPECT_EQ (track.recordPosition, 100);
    recordBlock ({ { 20, 60, 0 }, { 30, 61, 0 } }, 200);

    const auto notes = lastLayer().getNotesCopy();
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].start, 950);
    EXPECT_EQ (notes[0].length, 170);
    EXPECT_EQ (notes[1].start, 50) << "played after the loop point: the start of the next pass";
    EXPECT_EQ (notes[1].length, 80);
}

TEST_F (MidiTrackTakeTest, NothingIsRecordedWithoutATake)
{
    recordBlock ({ { 10, 60, 100 } });
    EXPECT_EQ (track.recordPosition, 0);
    EXPECT_TRUE (track.layers->empty());
}

TEST_F (MidiTrackTakeTest, SharedResetUndoAndRedoActAtOnce)
{
    track.setActive (true);
    takeWithNotesAt ({ 1 }, 1000);
    takeWithNotesAt ({ 2 }, 0);
    takeWithNotesAt ({ 3 }, 0);
    ASSERT_EQ (loop().currentLayer, 2);

    // Undo and redo only move currentLayer, between 0 and the last layer, and do nothing at either
    // end. The three layers stay in the list, which is what lets redo go forward again.
    toggleShared ("redo");
    EXPECT_EQ (loop().currentLayer, 2);
    toggleShared ("undo");
    toggleShared ("undo");
    EXPECT_EQ (loop().currentLayer, 0);
    toggleShared ("undo");
    EXPECT_EQ (loop().currentLayer, 0);
    toggleShared ("redo");
    EXPECT_EQ (loop().currentLayer, 1);
    EXPECT_EQ (track.layers->size(), 3u);

    track.needsRefresh = false;
    toggleShared ("reset");
    EXPECT_TRUE (track.layers->empty());
    EXPECT_EQ (loop().length, 0);
    EXPECT_TRUE (track.needsRefresh.load());
    track.setActive (false);
}

TEST_F (MidiTrackTakeTest, ActivationBindsThirteenParametersOnly)
{
    track.setActive (true);

    const juce::StringArray listened { "record", "play", "stop", "mute", "solo", "reset", "undo", "redo",
                                       "snap", "reverse", "quantMode", "midiQuantStrength", "outputLevel" };

    for (const auto& id : listened)
    {
        // Removed first, so that finding the property again proves the toggle reached the track
        // and wrote it.
        track.params.removeProperty (id, nullptr);
        toggleShared (id);
        EXPECT_TRUE (track.params.hasProperty (id)) << id;
    }

    for (const auto* id : { "monitor", "trigger", "bounce", "mode", "inputLevel" })
    {
        toggleShared (id);
        EXPECT_FALSE (track.params.hasProperty (id)) << id;
    }

    track.setActive (false);

    // The same toggles after unbinding must leave no property behind, which shows that every
    // listener was taken off.
    for (const auto& id : listened)
    {
        track.params.removeProperty (id, nullptr);
        toggleShared (id);
        EXPECT_FALSE (track.params.hasProperty (id)) << id;
    }
}
