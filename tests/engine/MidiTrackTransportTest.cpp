#include "engine/PluginProcessor.h"
#include "helpers/AudioThread.h"
#include "helpers/PlayingHost.h"
#include "helpers/PollUntil.h"
#include "tracks/MidiLayer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// MIDI tracks driven through the shared "record", "stop" and "play" parameters, as the window's Record
// button, its key and a mapped pedal drive it, with blocks running through processBlock under a
// host play head at 120 bpm in 4/4. Blocks of 448 samples put the bars inside blocks: bar 1
// (sample 96000) at offset 128 of block 214, bar 2 (192000) at offset 256 of block 428.
namespace MidiTrackTransportTest
{
    constexpr double transportRate = 48000.0;
    constexpr int transportBlock = 448;
    constexpr int barLength = 96000;

    struct NoteOn
    {
        std::int64_t time;
        int number;
    };

    class MidiTrackTransport : public ::testing::Test
    {
    protected:
        MidiTrackTransport()
        {
            processor.setPlayHead (&head);
            processor.setPlayConfigDetails (2, 2, transportRate, transportBlock);
            processor.prepareToPlay (transportRate, transportBlock);
            processor.processNewMidiTrack();
            processor.selectMidiTrack (0);
            waitForSpareLayers();
        }

        ~MidiTrackTransport() override
        {
            processor.releaseResources();
            processor.setPlayHead (nullptr);
        }

        void waitForSpareLayers()
        {
            EXPECT_TRUE (pollUntil ([this] { return processor.context->rings->spareMidiLayers.isFull(); }));
        }

        MidiTrack& track() { return *processor.midiTracks.getUnchecked (0); }

        void setParameter (const juce::String& parameterID, float value)
        {
            auto* parameter = processor.parameters.getParameter (parameterID);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        // One block of silence with note-ons of the given numbers at the given offsets; the
        // note-ons that come out are kept with their time on the host's timeline.
        void runBlock (std::vector<std::pair<int, int>> notesAt = {})
        {
            juce::AudioBuffer<float> audio (2, transportBlock);
            audio.clear();
            juce::MidiBuffer midi;

            for (const auto& [offset, number] : notesAt)
                midi.addEvent (juce::MidiMessage::noteOn (1, number, (juce::uint8) 100), offset);

            processor.processBlock (audio, midi);

            for (const auto event : midi)
                if (event.getMessage().isNoteOn())
                    played.push_back ({ head.time + event.samplePosition, event.getMessage().getNoteNumber() });

            head.time += transportBlock;
        }

        void runUntil (std::int64_t time)
        {
            while (head.time + transportBlock <= time)
                runBlock();
        }

        std::vector<std::int64_t> timesPlayed (int number) const
        {
            std::vector<std::int64_t> times;

            for (const auto& note : played)
                if (note.number == number)
                    times.push_back (note.time);

            return times;
        }

        // A take armed in bar 0 of a note at sample 300 of the block holding bar 1, and of one at
        // sample 100 before it; record is released in bar 1, so the take ends at bar 2.
        void recordOneBarTake()
        {
            setParameter ("snap", 1.0f);
            ASSERT_EQ (track().getSnapMode(), SnapMode::measure);

            runBlock();
            setParameter ("record", 1.0f);
            runUntil (barLength);
            ASSERT_EQ (head.time + 128, barLength);
            runBlock ({ { 100, 60 }, { 300, 64 } });
            EXPECT_TRUE (track().isRecording.load());
            setParameter ("record", 0.0f);
        }

        PlayingHost head { transportRate };
        KavrelAudioProcessor processor;
        std::vector<NoteOn> played;
    };
}

using MidiTrackTransportTest::barLength;
using MidiTrackTransportTest::MidiTrackTransport;
using MidiTrackTransportTest::transportBlock;

// Record on and off without sync: the take starts with the request and ends with the next one,
// the loop taking the take's length and playing it.
TEST_F (MidiTrackTransport, RecordStartsAndEndsANoSyncTakeAtOnce)
{
    setParameter ("snap", 0.0f);
    ASSERT_EQ (track().getSnapMode(), SnapMode::noSync);

    setParameter ("record", 1.0f);
    runBlock ({ { 100, 64 } });
    EXPECT_TRUE (track().isRecording.load());

    for (int b = 0; b < 9; ++b)
        runBlock();

    setParameter ("record", 0.0f);
    runBlock();
    EXPECT_FALSE (track().isRecording.load());
    EXPECT_TRUE (track().isPlaying.load());
    EXPECT_EQ (track().currentLoop->length, 10 * transportBlock);
    ASSERT_FALSE (track().layers->empty());
    ASSERT_EQ (track().layers->back()->getNotesCopy().size(), 1u);
    EXPECT_EQ (track().layers->back()->getNotesCopy()[0].start, 100);
}

// With "Measure" the take is the bar between its two sync points to the sample, though both lie
// inside blocks: a note just before the first bar is not in it, and the loop, one bar long,
// plays its note on the bar grid pass after pass.
TEST_F (MidiTrackTransport, AMeasureTakeIsOneBarToTheSampleAndPlaysOnTheBarGrid)
{
    recordOneBarTake();
    runUntil (6 * barLength + 1000);

    EXPECT_FALSE (track().isRecording.load());
    EXPECT_TRUE (track().isPlaying.load());
    EXPECT_EQ (track().currentLoop->length, barLength);

    ASSERT_FALSE (track().layers->empty());
    const auto notes = track().layers->back()->getNotesCopy();
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].num, 64);
    EXPECT_EQ (notes[0].start, 300 - 128);

    // The note came in once from the player, then from the loop on every bar.
    const auto times = timesPlayed (64);
    ASSERT_EQ (times.size(), 6u);

    for (std::size_t bar = 0; bar < times.size(); ++bar)
        EXPECT_EQ (times[bar], (std::int64_t) (bar + 1) * barLength + 172) << "bar " << bar + 1;

    EXPECT_EQ (timesPlayed (60).size(), 1u);
}

// Stopped and played again with "Measure", the loop starts from its beginning at the bar.
TEST_F (MidiTrackTransport, AMeasurePlayStartsTheLoopAtTheBarInsideTheBlock)
{
    recordOneBarTake();
    runUntil (2 * barLength + 1000);
    setParameter ("stop", 1.0f);
    runUntil (3 * barLength + 1000);
    ASSERT_FALSE (track().isPlaying.load());

    setParameter ("stop", 0.0f);
    setParameter ("play", 1.0f);
    played.clear();
    runUntil (7 * barLength);

    ASSERT_TRUE (track().isPlaying.load());
    const std::vector<std::int64_t> expected { 4 * barLength + 172, 5 * barLength + 172, 6 * barLength + 172 };
    EXPECT_EQ (timesPlayed (64), expected);
}

// A stop at the bar inside a block still plays the block's notes before the bar, and the loop's
// note sounding at the bar ends there.
TEST_F (MidiTrackTransport, AStopAtABarInsideABlockPlaysTheNotesBeforeIt)
{
    recordOneBarTake();
    // Bar 3 (288000) lies at offset 384 of its block: a note 100 samples before it, held over it.
    track().layers->back()->addNote ({ 67, 0.8f, barLength - 100, 1000 });
    runUntil (2 * barLength + 1000);
    setParameter ("stop", 1.0f);
    played.clear();

    std::vector<std::pair<std::int64_t, int>> noteOffs;

    while (head.time < 3 * barLength + 2000)
    {
        juce::AudioBuffer<float> audio (2, transportBlock);
        audio.clear();
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);

        for (const auto event : midi)
        {
            const auto message = event.getMessage();

            if (message.isNoteOn())
                played.push_back ({ head.time + event.samplePosition, message.getNoteNumber() });
            else if (message.isNoteOff())
                noteOffs.push_back ({ head.time + event.samplePosition, message.getNoteNumber() });
        }

        head.time += transportBlock;
    }

    ASSERT_FALSE (track().isPlaying.load());
    EXPECT_EQ (timesPlayed (67), std::vector<std::int64_t> { 3 * barLength - 100 });
    EXPECT_TRUE (timesPlayed (64).empty()) << "the loop's note behind the bar is not played";
    ASSERT_FALSE (noteOffs.empty());
    EXPECT_EQ (noteOffs.back(), (std::pair<std::int64_t, int> { 3 * barLength, 67 }));
}

// A MIDI track that is not selected changes at its own sync points, to the sample as well.
TEST_F (MidiTrackTransport, AnUnselectedTrackTakesTheSameBar)
{
    processor.deselectMidiTrack();
    track().snapMode = (int) SnapMode::measure;

    runBlock();
    track().setRecordingArmed (true);
    runUntil (barLength);
    runBlock ({ { 100, 60 }, { 300, 64 } });
    EXPECT_TRUE (track().isRecording.load());
    track().setRecordingArmed (false);
    runUntil (2 * barLength + 1000);

    EXPECT_FALSE (track().isRecording.load());
    EXPECT_EQ (track().currentLoop->length, barLength);
    ASSERT_FALSE (track().layers->empty());
    const auto notes = track().layers->back()->getNotesCopy();
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].start, 172);
}

// The window's thread starts and ends takes while the audio thread runs blocks.
TEST_F (MidiTrackTransport, NoSyncTakesFromTheMessageThreadWhileBlocksRun)
{
    setParameter ("snap", 0.0f);
    AudioThread audio (processor, transportBlock);

    for (int take = 0; take < 3; ++take)
    {
        waitForSpareLayers();
        setParameter ("record", 1.0f);
        audio.waitForTwoBlocks();
        EXPECT_TRUE (track().isRecording.load()) << take;

        setParameter ("record", 0.0f);
        audio.waitForTwoBlocks();
        EXPECT_FALSE (track().isRecording.load()) << take;
        EXPECT_TRUE (track().isPlaying.load()) << take;
    }
}
