#include "engine/PluginProcessor.h"
#include "helpers/AudioThread.h"
#include "helpers/PollUntil.h"
#include "tracks/MidiLayer.h"

#include <gtest/gtest.h>

// A selected MIDI track driven through the shared "record" parameter, as the window's Record
// button, its key and a mapped pedal drive it, with blocks running through processBlock.
namespace MidiTrackTransportTest
{
    constexpr double transportRate = 48000.0;
    constexpr int transportBlock = 512;

    class SelectedMidiTrack : public ::testing::Test
    {
    protected:
        SelectedMidiTrack()
        {
            processor.setPlayConfigDetails (2, 2, transportRate, transportBlock);
            processor.prepareToPlay (transportRate, transportBlock);
            processor.processNewMidiTrack();
            processor.selectMidiTrack (0);
            waitForSpareLayers();
        }

        void waitForSpareLayers()
        {
            EXPECT_TRUE (pollUntil ([this] { return processor.context->rings->spareMidiLayers.isFull(); }));
        }

        ~SelectedMidiTrack() override { processor.releaseResources(); }

        MidiTrack& track() { return *processor.midiTracks.getUnchecked (0); }

        void setParameter (const juce::String& parameterID, float value)
        {
            auto* parameter = processor.parameters.getParameter (parameterID);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        // One block of silence with a note-on at the given offset (none when negative).
        void runBlock (int noteAt = -1)
        {
            juce::AudioBuffer<float> audio (2, transportBlock);
            audio.clear();
            juce::MidiBuffer midi;

            if (noteAt >= 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), noteAt);

            processor.processBlock (audio, midi);
        }

        KavrelAudioProcessor processor;
    };
}

using MidiTrackTransportTest::SelectedMidiTrack;
using MidiTrackTransportTest::transportBlock;

// Record on and off without sync: the take starts with the request and ends with the next one,
// the loop taking the take's length and playing it.
TEST_F (SelectedMidiTrack, RecordStartsAndEndsANoSyncTakeAtOnce)
{
    setParameter ("snap", 0.0f);
    ASSERT_EQ (track().getSnapMode(), SnapMode::noSync);

    setParameter ("record", 1.0f);
    runBlock (100);
    EXPECT_TRUE (track().isRecording.load());

    for (int b = 0; b < 9; ++b)
        runBlock();

    setParameter ("record", 0.0f);
    runBlock();
    EXPECT_FALSE (track().isRecording.load());
    EXPECT_TRUE (track().isPlaying.load());
    EXPECT_GE (track().currentLoop->length, 10 * transportBlock);
    ASSERT_FALSE (track().layers->empty());
    EXPECT_EQ (track().layers->back()->getNotesCopy().size(), 1u);
}

// With a sync the take waits for the bar at both ends; the loop then plays on past the next bar.
TEST_F (SelectedMidiTrack, RecordWithMeasureStartsAndEndsAtBarsAndTheLoopPlaysOn)
{
    setParameter ("snap", 1.0f);
    ASSERT_EQ (track().getSnapMode(), SnapMode::measure);

    setParameter ("record", 1.0f);
    int blocks = 0;

    for (; blocks < 400 && ! track().isRecording.load(); ++blocks)
        runBlock();

    EXPECT_TRUE (track().isRecording.load());
    runBlock (100);

    setParameter ("record", 0.0f);

    for (blocks = 0; blocks < 400 && track().isRecording.load(); ++blocks)
        runBlock();

    // Still playing a bar later.
    for (int b = 0; b < 200; ++b)
        runBlock();

    EXPECT_FALSE (track().isRecording.load());
    EXPECT_TRUE (track().isPlaying.load());
    EXPECT_GT (track().currentLoop->length, 0);
}

// The window's thread starts and ends takes while the audio thread runs blocks.
TEST_F (SelectedMidiTrack, NoSyncTakesFromTheMessageThreadWhileBlocksRun)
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
