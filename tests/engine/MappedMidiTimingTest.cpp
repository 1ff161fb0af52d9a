#include "engine/ManagedProcessorBench.h"
#include "helpers/AllocationCounter.h"
#include "helpers/PlayingHost.h"
#include "helpers/PollUntil.h"
#include "tracks/MidiLayer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

// Mapped MIDI messages act at their own sample in the block: a take asked for by a pedal starts
// and ends at the pedal's messages, a synced one waits for the first snap point at or after the
// message, and a block rendered in parts at mapped messages sounds as the whole block would.
namespace MappedMidiTimingTest
{
    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    constexpr std::uint16_t recordAction = 0, inputLevelAction = 33;
    constexpr int pedal = 64;

    // Noise that tells every input sample apart.
    float inputAt (std::int64_t t, int channel)
    {
        auto x = (std::uint64_t) (t * 2 + channel) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        return (float) ((double) (x & 0xFFFFFF) / (double) 0xFFFFFF - 0.5);
    }

    MidiMapping mappingOf (std::uint8_t type, int number, std::uint16_t action)
    {
        return { 1, type, (std::uint8_t) number, action, 0 };
    }

    // Runs a prepared processor block by block on distinct input, keeping what came out.
    struct BlockRunner
    {
        BlockRunner (KavrelAudioProcessor& p, int size) : processor (p), blockSize (size), buffer (2, size)
        {
            midi.ensureSize (4096);
        }

        void run (std::initializer_list<std::pair<juce::MidiMessage, int>> messages = {})
        {
            midi.clear();

            for (const auto& [message, offset] : messages)
                midi.addEvent (message, offset);

            runWithMidi();
        }

        void runWithMidi()
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, inputAt (clock + i, ch));

            if (host != nullptr)
                host->time = clock;

            {
                const ScopedAllocationCounter counter;
                processor.processBlock (buffer, midi);
                allocations += counter.allocations();
                frees += counter.frees();
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    output[(size_t) ch].push_back (buffer.getSample (ch, i));

            for (const auto metadata : midi)
                outputMidi.push_back ({ clock + metadata.samplePosition, metadata.getMessage().getDescription() });

            clock += blockSize;
        }

        KavrelAudioProcessor& processor;
        int blockSize;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        PlayingHost* host = nullptr;
        std::int64_t clock = 0;
        // Made or freed inside processBlock.
        long allocations = 0, frees = 0;
        std::vector<float> output[2];
        std::vector<std::pair<std::int64_t, juce::String>> outputMidi;
    };

    // A processor at 8000 Hz in blocks of 64 whose gains are all at 0 dB and no latency.
    struct SteadyProcessor
    {
        static constexpr int blockSize = 64;
        static constexpr double sampleRate = 8000.0;

        SteadyProcessor()
        {
            processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            processor.context->globalMixGain = 1.0f;
            processor.context->latencySamples = 0;
            processor.activeTrack->inputGain = 1.0f;
            processor.activeTrack->outputGain = 1.0f;
        }

        bool waitForSpareLayers()
        {
            return pollUntil ([this] { return processor.context->rings->spareLayers.isFull(); });
        }

        void setChoice (const juce::String& parameterID, int value)
        {
            auto* parameter = processor.parameters.getParameter (parameterID);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
        }

        void toggle (const juce::String& parameterID)
        {
            auto* parameter = processor.parameters.getParameter (parameterID);
            parameter->setValueNotifyingHost (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
        }

        KavrelAudioProcessor processor;
    };

    class MappedMidiTiming : public ManagedProcessorBench
    {
    protected:
        MappedMidiTiming()
        {
            processor.context->globalMixGain = 1.0f;
            processor.context->latencySamples = 0;
            processor.activeTrack->inputGain = 1.0f;
            processor.activeTrack->outputGain = 1.0f;
            setParameter ("snap", (float) SnapMode::noSync);
        }

        void SetUp() override
        {
            ASSERT_TRUE (pollUntil ([this] { return processor.context->rings->spareLayers.isFull(); }));
        }

        // Runs plain blocks until the block that holds `time`, and returns the offset of `time` in it.
        int runUpTo (std::int64_t time)
        {
            while (runner.clock + blockSize <= time)
                runner.run();

            return (int) (time - runner.clock);
        }

        // The samples of the first layer that are not faded equal the input from `takeStart` on.
        void expectLayerHoldsInputFrom (std::int64_t takeStart, int length)
        {
            const auto& layers = *processor.activeTrack->layers;
            ASSERT_FALSE (layers.empty());
            const auto& audio = *layers.front()->buffer;
            const auto fade = processor.context->fadeLength.load();

            for (int ch = 0; ch < 2; ++ch)
                for (int k = fade; k < length - fade; ++k)
                    ASSERT_EQ (audio.getSample (ch, k), inputAt (takeStart + k, ch)) << "channel " << ch << ", sample " << k;
        }

        BlockRunner runner { processor, blockSize };
    };

    struct PedalCase
    {
        int startOffset;
        int stopOffset;
        bool byNote;
    };

    std::ostream& operator<< (std::ostream& out, const PedalCase& c)
    {
        return out << (c.byNote ? "note" : "controller") << " at " << c.startOffset << " and " << c.stopOffset;
    }

    class MappedRecordPedal : public MappedMidiTiming,
                              public ::testing::WithParamInterface<PedalCase>
    {
    protected:
        juce::MidiMessage pressOf (bool down) const
        {
            if (GetParam().byNote)
                return down ? juce::MidiMessage::noteOn (1, pedal, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, pedal);

            return juce::MidiMessage::controllerEvent (1, pedal, down ? 127 : 0);
        }
    };
}

using namespace MappedMidiTimingTest;

TEST_P (MappedRecordPedal, StartsAndEndsANoSyncTakeAtTheMessagesSamples)
{
    const auto& c = GetParam();
    processor.insertMidiMapping (mappingOf (c.byNote ? MidiMappingPlayer::noteType : MidiMappingPlayer::controllerType,
                                            pedal, recordAction));
    const std::int64_t takeStart = 3 * blockSize + c.startOffset;
    const std::int64_t takeEnd = 10 * blockSize + c.stopOffset;

    runner.run ({ { pressOf (true), runUpTo (takeStart) } });
    EXPECT_TRUE (processor.activeTrack->isRecording.load());
    runner.run ({ { pressOf (false), 5 } });
    runner.run ({ { pressOf (true), runUpTo (takeEnd) } });
    runner.run();

    EXPECT_FALSE (processor.activeTrack->isRecording.load());
    ASSERT_EQ (*processor.activeTrack->loopLength, (int) (takeEnd - takeStart));
    expectLayerHoldsInputFrom (takeStart, (int) (takeEnd - takeStart));
}

INSTANTIATE_TEST_SUITE_P (Offsets, MappedRecordPedal,
                          ::testing::Values (PedalCase { 0, 0, false }, PedalCase { 1, 63, false }, PedalCase { 37, 12, false },
                                             PedalCase { 63, 1, false }, PedalCase { 20, 44, true }));

// 120 bpm at 8000 Hz: a beat is 4000 samples, and the first beat lies inside a block.
TEST (MappedMidiSync, ASyncedTakeStartsAtTheFirstBeatAtOrAfterThePedal)
{
    const struct
    {
        std::int64_t press, beat;
    } cases[] = { { 4000 - 12, 4000 }, { 4000, 4000 }, { 4000 + 8, 8000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.press);
        SteadyProcessor fresh;
        ASSERT_TRUE (fresh.waitForSpareLayers());
        fresh.setChoice ("snap", (int) SnapMode::beat);
        fresh.processor.insertMidiMapping (mappingOf (MidiMappingPlayer::controllerType, pedal, recordAction));
        BlockRunner run (fresh.processor, SteadyProcessor::blockSize);

        while (run.clock + run.blockSize <= c.press)
            run.run();

        run.run ({ { juce::MidiMessage::controllerEvent (1, pedal, 127), (int) (c.press - run.clock) } });

        while (run.clock < c.beat + 600)
            run.run();

        auto& track = *fresh.processor.activeTrack;
        ASSERT_TRUE (track.isRecording.load());
        const auto& audio = *track.layers->front()->buffer;

        for (int k = fresh.processor.context->fadeLength.load(); k < 500; ++k)
            ASSERT_EQ (audio.getSample (0, k), inputAt (c.beat + k, 0)) << k;
    }
}

namespace MappedMidiTimingTest
{
    struct Rendered
    {
        std::vector<float> output[2];
        std::vector<std::pair<std::int64_t, juce::String>> midi;
        std::vector<MidiNote> notes;
    };

    // A loop recorded from the window plays with the metronome on while a MIDI track records
    // notes from the next beat on; controller 20 and note 70 come in every block at changing
    // offsets, past the beat at 12000, which lies inside a block split before it. Mapped to
    // "Toggle Layout", which the engine leaves to the window, they split the blocks and change
    // nothing else.
    Rendered renderWithMessagesMappedOrNot (bool mapped, bool hostPlays)
    {
        SteadyProcessor steady;
        auto& processor = steady.processor;
        EXPECT_TRUE (steady.waitForSpareLayers());
        PlayingHost host (SteadyProcessor::sampleRate);
        BlockRunner run (processor, SteadyProcessor::blockSize);

        if (hostPlays)
        {
            processor.setPlayHead (&host);
            run.host = &host;
        }

        if (mapped)
        {
            processor.insertMidiMapping (mappingOf (MidiMappingPlayer::controllerType, 20, toggleLayoutAction));
            processor.insertMidiMapping (mappingOf (MidiMappingPlayer::noteType, 70, toggleLayoutAction));
        }

        steady.setChoice ("snap", (int) SnapMode::noSync);
        steady.toggle ("click");
        run.run();
        steady.toggle ("record");

        for (int block = 0; block < 20; ++block)
            run.run();

        steady.toggle ("record");
        run.run();
        // The fades at the take's ends reach the layer through the allocator thread, at the start
        // of a later block: both runs wait for them here, so the same block applies them.
        EXPECT_TRUE (pollUntil ([&] { return processor.context->rings->pendingGainJobs.isEmpty(); }));
        juce::Thread::sleep (100);
        processor.processNewMidiTrack();
        processor.selectMidiTrack (0);
        // The take waits for the next beat, 4000 samples in.
        steady.setChoice ("snap", (int) SnapMode::beat);
        steady.toggle ("record");

        // A MIDI take starts at the start of the block that holds its snap point, so the
        // messages come once it runs.
        while (! processor.midiTracks[0]->isRecording.load() && run.clock < 5000)
            run.run();

        for (int block = 0; block < 130; ++block)
        {
            run.midi.clear();
            run.midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, block * 5 % 128), block * 7 % 64);
            run.midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, block * 3 % 128), (block * 13 + 3) % 64);

            if (block % 4 == 0)
                run.midi.addEvent (juce::MidiMessage::noteOn (1, 70, (juce::uint8) 90), block * 11 % 64);

            if (block % 4 == 2)
                run.midi.addEvent (juce::MidiMessage::noteOff (1, 70), block * 17 % 64);

            run.runWithMidi();
        }

        processor.setPlayHead (nullptr);
        Rendered rendered;

        for (int ch = 0; ch < 2; ++ch)
            rendered.output[ch] = run.output[ch];

        rendered.midi = run.outputMidi;
        auto& midiTrack = *processor.midiTracks[0];

        if (midiTrack.layers != nullptr && ! midiTrack.layers->empty())
            rendered.notes = midiTrack.layers->back()->getNotesCopy();

        return rendered;
    }
}

TEST (MappedMidiSplit, ABlockRenderedInPartsSoundsAndRecordsAsTheWholeBlock)
{
    for (const auto hostPlays : { false, true })
    {
        SCOPED_TRACE (hostPlays ? "host play head" : "internal clock");
        const auto whole = renderWithMessagesMappedOrNot (false, hostPlays);
        const auto inParts = renderWithMessagesMappedOrNot (true, hostPlays);

        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ (inParts.output[ch].size(), whole.output[ch].size());

            for (size_t i = 0; i < whole.output[ch].size(); ++i)
                ASSERT_EQ (inParts.output[ch][i], whole.output[ch][i]) << "channel " << ch << ", sample " << i;
        }

        // The mapped messages still reach MIDI out and the recording MIDI track, in place.
        EXPECT_EQ (inParts.midi, whole.midi);
        ASSERT_GE (whole.notes.size(), 10u);
        ASSERT_EQ (inParts.notes.size(), whole.notes.size());

        for (size_t i = 0; i < whole.notes.size(); ++i)
        {
            EXPECT_EQ (inParts.notes[i].start, whole.notes[i].start) << i;
            EXPECT_EQ (inParts.notes[i].length, whole.notes[i].length) << i;
        }
    }
}

TEST_F (MappedMidiTiming, PedalTakesAndLevelChangesInsideBlocksAllocateNothing)
{
    processor.insertMidiMapping (mappingOf (MidiMappingPlayer::controllerType, pedal, recordAction));
    processor.insertMidiMapping (mappingOf (MidiMappingPlayer::controllerType, 7, inputLevelAction));
    for (int block = 0; block < 4; ++block)
        runner.run();

    const auto pedalAt = [] (int value, int offset) {
        return std::pair { juce::MidiMessage::controllerEvent (1, pedal, value), offset };
    };
    const auto levelAt = [] (int value, int offset) {
        return std::pair { juce::MidiMessage::controllerEvent (1, 7, value), offset };
    };

    runner.allocations = runner.frees = 0;
    runner.run ({ pedalAt (127, 17), levelAt (100, 40) });
    runner.run ({ pedalAt (0, 3), levelAt (90, 9), levelAt (80, 50) });
    runner.run();
    runner.run ({ pedalAt (127, 50) });
    runner.run();
    EXPECT_EQ (runner.allocations, 0);
    EXPECT_EQ (runner.frees, 0);
    EXPECT_EQ (*processor.activeTrack->loopLength, 3 * blockSize + 33);
}

// Mapped messages anywhere in a block, some past its last sample: every
// event still leaves the block, nothing crashes, and an action the engine leaves alone changes
// no parameter.
TEST_F (MappedMidiTiming, RandomMappedMessagesAtAnyPositionKeepEveryEventAndChangeNoParameter)
{
    processor.insertMidiMapping (mappingOf (MidiMappingPlayer::controllerType, 20, toggleLayoutAction));
    processor.insertMidiMapping (mappingOf (MidiMappingPlayer::noteType, 70, toggleLayoutAction));
    std::vector<float> before;

    for (auto* parameter : processor.getParameters())
        before.push_back (parameter->getValue());

    juce::Random random (26);
    int sent = 0, received = 0;

    for (int block = 0; block < 100; ++block)
    {
        runner.midi.clear();

        for (int i = 0; i < 10; ++i)
        {
            const auto position = random.nextInt (blockSize + 4);
            const auto message = random.nextBool() ? juce::MidiMessage::controllerEvent (1, 20, random.nextInt (128))
                                                   : juce::MidiMessage::noteOn (1, 70, (juce::uint8) (1 + random.nextInt (127)));
            runner.midi.addEvent (message, position);
            ++sent;
        }

        runner.runWithMidi();
        received += runner.midi.getNumEvents();
    }

    EXPECT_EQ (received, sent);
    const auto parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_EQ (parameters[i]->getValue(), before[(size_t) i]) << parameters[i]->getName (64);
}
