/*
 * Runs the mixing stages that follow the audio tracks one at a time on a processor from
 * ManagedProcessorBench, and checks the MIDI events, samples and flags they leave behind. MIDI
 * tracks write events into the shared MIDI buffer and into their group's own buffer, and
 * instrument sound goes into the context's main mix. Group buses are then added to that mix and
 * the master chain works on the result. The metronome tests need only a context and a click
 * generator, while the dump tests read queued log lines. The last two tests run the stages
 * together, once counting heap use and once against a second thread.
 */
#include "core/BoundedMidi.h"
#include "engine/ManagedProcessorBench.h"
#include "helpers/AllocationCounter.h"
#include "helpers/PollUntil.h"
#include "project/TestPlugins.h"
#include "tracks/Layer.h"
#include "tracks/MidiLayer.h"

#include <atomic>
#include <thread>
#include <tuple>

// The stages after the audio tracks, called one by one on prepared buffers: MIDI tracks, group
// buses, master chain, metronome, output meter and the end of the block.
class MixStagesTest : public ManagedProcessorBench
{
protected:
    using Event = std::tuple<int, int, int>; // position, status, note number

    MixStagesTest()
    {
        // Room for the events is reserved up front, so the tests that count or time nothing still
        // work on a buffer shaped like the one in use during playback.
        midi.ensureSize (4096);
        processor.context->currentBlockSize = blockSize;
    }

    // A playing MIDI track whose loop 0 has one layer holding these notes.
    MidiTrack& playingTrack (std::initializer_list<MidiNote> notes, int loopLength)
    {
        // The new track is appended, so getLast() finds it. Callers that build several tracks in a
        // loop remove each one again, which keeps track indexes and the next getLast()
        // predictable.
        processor.processNewMidiTrack();
        auto& track = *processor.midiTracks.getLast();
        track.currentLoop->length = loopLength;
        track.currentLoop->AddLayer (true, processor.context);

        // Notes go to the newest layer, which is the one just added. Each note is written as
        // number, velocity, start and length, with start and length in samples from the loop's
        // beginning.
        for (const auto& note : notes)
            track.layers->back()->addNote (note);

        // Playing starts at once, without waiting for a sync point. The play arming is set to
        // match, because an unselected, ungrouped track follows its arming when a sync point
        // arrives.
        track.isPlaying = true;
        track.setPlayArmed (true);
        return track;
    }

    // The same buffer is input and output of the stage: incoming events go in first, and the
    // events returned are those plus whatever the tracks played. Track state carries over, so
    // calling this twice plays two consecutive blocks.
    std::vector<Event> runMidiStage (const juce::MidiBuffer& incoming = {})
    {
        midi.clear();
        // A sample count of -1 takes the events up to the end of the source, and the offset of 0
        // keeps their positions.
        midi.addEvents (incoming, 0, -1, 0);
        processor.processMidiTracks (midi, blockSize);
        return eventsOf (midi);
    }

    // Reduces each event to position, status byte and first data byte. Velocity is not part of the
    // result, so comparisons ignore it. Messages need at least two bytes, which holds for the
    // notes used here.
    static std::vector<Event> eventsOf (const juce::MidiBuffer& buffer)
    {
        std::vector<Event> events;

        for (const auto event : buffer)
            events.emplace_back (event.samplePosition, event.data[0], event.data[1]);

        return events;
    }

    // At a steady unity gain unless a test sets another.
    void fillBus (TrackGroup& bus, float value)
    {
        for (int ch = 0; ch < bus.busBuffer->getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (bus.busBuffer->getWritePointer (ch), value, blockSize);

        // The flag matters as much as the samples: a bus without it is not heard, and its solo
        // does not silence the others.
        bus.hasSignal = true;
    }

    // Stages add to this buffer, so tests that measure it clear it first.
    juce::AudioBuffer<float>& mainMix() { return *processor.context->buffer; }

    // The instance can be null if the plugin could not be created. A fatal gtest assertion cannot
    // be used in a function that returns a value, so the callers check the instance before they
    // play through it.
    std::vector<PluginSlot> oneSlotChain (const juce::File& bundle)
    {
        const auto type = TestPlugins::addKnownType (processor.pluginHost, bundle);
        std::vector<PluginSlot> chain (1);
        chain.front().instance = TestPlugins::createPrepared (processor.pluginHost, type, sampleRate, blockSize);
        chain.front().description = type;
        return chain;
    }

    // These are the status bytes for channel 1. The low four bits hold the channel, counted from
    // zero, so a note-on for channel 2 is noteOn | 1, or 0x91.
    static constexpr int noteOn = 0x90;
    static constexpr int noteOff = 0x80;
};

//==============================================================================
TEST_F (MixStagesTest, PlaysLayersForwardAcrossTheLoopPoint)
{
    auto& track = playingTrack ({ { 60, 1.0f, 10, 20 }, { 61, 0.5f, 90, 20 } }, 100);

    // The block covers samples 0 to 63. Note 61 runs from 90 to 110, which wraps to 10 in a loop
    // of 100, so its note-off appears here before any note-on has been sent.
    EXPECT_EQ (runMidiStage(), (std::vector<Event> { { 10, noteOn, 60 }, { 10, noteOff, 61 }, { 30, noteOff, 60 } }));
    // The second block covers 64 to 127. Note 61 starts at 90 - 64 = 26. The loop point falls at
    // offset 36, so loop position 10 comes at 46, where note 60 starts and note 61 ends.
    EXPECT_EQ (runMidiStage(), (std::vector<Event> { { 26, noteOn, 61 }, { 46, noteOn, 60 }, { 46, noteOff, 61 } }));
    // Two blocks of 64 make 128, which leaves 28 after one pass through the loop of 100, or 0.28
    // of its length.
    EXPECT_EQ (track.currentLoop->playhead, 28);
    EXPECT_FLOAT_EQ (track.currentLoop->progress.load(), 0.28f);
}

TEST_F (MixStagesTest, PlaysTheBlockBehindThePlayheadWhenReversed)
{
    auto& track = playingTrack ({ { 60, 1.0f, 10, 20 }, { 61, 1.0f, 50, 5 } }, 100);
    track.isReversed = true;

    // From 0 the block behind is [36, 100).
    EXPECT_EQ (runMidiStage(), (std::vector<Event> { { 14, noteOn, 61 }, { 19, noteOff, 61 } }));
    EXPECT_EQ (track.currentLoop->playhead, 36);

    // From 36: [72, 100) then [0, 36) after it.
    EXPECT_EQ (runMidiStage(), (std::vector<Event> { { 38, noteOn, 60 }, { 58, noteOff, 60 } }));
    EXPECT_EQ (track.currentLoop->playhead, 72);
}

TEST_F (MixStagesTest, UndoneLayersAreNotPlayed)
{
    auto& track = playingTrack ({ { 60, 1.0f, 10, 20 } }, 100);
    track.currentLoop->AddLayer (true, processor.context);
    track.layers->back()->addNote ({ 62, 1.0f, 12, 20 });
    // Going back to layer 0 leaves the second layer in the list but above the current one. Its
    // note 62 would otherwise appear at position 12.
    track.currentLoop->currentLayer = 0;

    EXPECT_EQ (runMidiStage(), (std::vector<Event> { { 10, noteOn, 60 }, { 30, noteOff, 60 } }));
}

TEST_F (MixStagesTest, MuteAndSoloGatePlaybackButThePlayheadMoves)
{
    struct Case { bool muted; bool soloed; bool anySolo; bool heard; };
    // Mute wins over solo, as the third case shows: a track that is both muted and soloed stays
    // silent. An unsoloed track is also silent as soon as anySolo is set.
    const Case cases[] = {
        { false, false, false, true }, { true, false, false, false }, { true, true, true, false },
        { false, false, true, false }, { false, true, true, true },
    };

    // The loop is exactly one block long, so a full step wraps back to 0. The note ends at 30,
    // inside the block, so no sounding note is carried from one case into the next.
    auto& track = playingTrack ({ { 60, 1.0f, 10, 20 } }, 64);

    for (const auto& c : cases)
    {
        track.isMuted = c.muted;
        track.isSoloed = c.soloed;
        processor.anySolo = c.anySolo;
        track.currentLoop->playhead = 0;

        EXPECT_EQ (! runMidiStage().empty(), c.heard) << c.muted << c.soloed << c.anySolo;
        EXPECT_EQ (track.currentLoop->playhead, 0) << "moved a whole loop";
    }
}

TEST_F (MixStagesTest, StopMuteAndLoopChangeReleaseSoundingNotes)
{
    // Each entry ends playback by another route. The last one adds a loop first, so that index 1
    // exists when the track changes to it.
    const std::function<void (MidiTrack&)> silencers[] = {
        [] (MidiTrack& track) { track.StopPlaybackBefore(); },
        [] (MidiTrack& track) { track.StartMuteBefore(); },
        [] (MidiTrack& track) { track.AddLoop(); track.ChangeLoopBefore (1); },
    };

    for (const auto& silence : silencers)
    {
        // The note runs from 10 to 90, past the end of the first 64-sample block, so it is still
        // sounding when the silencer is called.
        auto& track = playingTrack ({ { 60, 1.0f, 10, 80 } }, 200);
        EXPECT_EQ (runMidiStage(), (std::vector<Event> { { 10, noteOn, 60 } }));

        silence (track);
        // The release comes at the very start of the next block, not at the note's own end, and is
        // sent once: the block after it is empty.
        EXPECT_EQ (runMidiStage(), (std::vector<Event> { { 0, noteOff, 60 } }));
        EXPECT_TRUE (runMidiStage().empty());
        // The track leaves before the next silencer is tried, so each one works on a fresh track
        // without pending releases.
        processor.midiTracks.removeLast();
    }
}

TEST_F (MixStagesTest, IncomingMidiStaysInTheOutputAndReachesTheSelectedTracksGroup)
{
    addMidiTracks (2);
    group ('B').midiMembers.push_back (&midiTrack (1));
    processor.selectedMidiTrack = 1;

    juce::MidiBuffer incoming;
    incoming.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90), 5);

    // The message is sent on channel 2 and keeps that channel, so its status is 0x91. The output
    // buffer and the group of the selected track both get it at the same position.
    EXPECT_EQ (runMidiStage (incoming), (std::vector<Event> { { 5, noteOn | 1, 64 } }));
    EXPECT_EQ (eventsOf (group ('B').midiBuffer), (std::vector<Event> { { 5, noteOn | 1, 64 } }));
    // MIDI alone marks the bus as having signal, without any audio in it.
    EXPECT_TRUE (group ('B').hasSignal);
}

TEST_F (MixStagesTest, PlaybackAlsoGoesToTheTracksGroup)
{
    auto& track = playingTrack ({ { 60, 1.0f, 10, 20 } }, 100);
    group ('C').midiMembers.push_back (&track);

    runMidiStage();

    EXPECT_EQ (eventsOf (group ('C').midiBuffer), (std::vector<Event> { { 10, noteOn, 60 }, { 30, noteOff, 60 } }));
    EXPECT_TRUE (group ('C').hasSignal);
}

TEST_F (MixStagesTest, RecordsIncomingNotesIntoTheRecordingTrack)
{
    auto& track = playingTrack ({}, 0);
    track.isPlaying = false;
    // Spare layers are put into the ring by another thread, so the test waits for them before
    // recording starts. A failed wait ends the test here.
    ASSERT_TRUE (pollUntil ([&] { return processor.context->rings->spareMidiLayers.isFull(); }));
    track.StartRecordingBefore();

    juce::MidiBuffer incoming;
    incoming.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 127), 3);
    incoming.addEvent (juce::MidiMessage::noteOff (1, 50), 40);
    runMidiStage (incoming);

    const auto notes = track.layers->back()->getNotesCopy();
    // The two messages become one note: it starts at 3 and its length is 40 - 3 = 37. The record
    // position still advances by the whole block, not just to the last event.
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].start, 3);
    EXPECT_EQ (notes[0].length, 37);
    EXPECT_EQ (track.recordPosition, blockSize);
}

TEST_F (MixStagesTest, UnselectedUngroupedTracksFollowTheirArmingAtTheSyncPoint)
{
    struct Case { int position; bool selected; bool grouped; SnapMode snap; bool changes; };
    // Only the first case may change the track: it sits on a measure start, is neither selected
    // nor grouped, and has snapping on. The last block starts at 8000 - 192 = 7808 and ends at
    // 7872, short of the measure at 8000.
    const Case cases[] = {
        { 0, false, false, SnapMode::measure, true },
        { 0, true, false, SnapMode::measure, false },
        { 0, false, true, SnapMode::measure, false },
        { 0, false, false, SnapMode::noSync, false },
        { 8000 - 3 * blockSize, false, false, SnapMode::measure, false },
    };

    for (const auto& c : cases)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying (true);
        position.setTimeInSamples (c.position);
        processor.context->setHostPosition (position);
        processor.context->samplesPerBeat = 2000;

        auto& track = playingTrack ({ { 60, 1.0f, 10, 20 } }, 100);
        track.snapMode = (int) c.snap;
        // The helper leaves the track armed to play, so with playback off and mute armed, both
        // states differ from their arming. A change at the sync point therefore shows in both
        // flags.
        track.isPlaying = false;
        track.setMuteArmed (true);
        // The new track is the last in the list, so its index is the size minus one, and -1
        // selects no track.
        processor.selectedMidiTrack = c.selected ? processor.midiTracks.size() - 1 : -1;

        if (c.grouped)
            group ('D').midiMembers.push_back (&track);

        runMidiStage();

        EXPECT_EQ (track.isPlaying.load(), c.changes) << c.position << c.selected << c.grouped;
        EXPECT_EQ (track.isMuted.load(), c.changes);
        // The group holds a plain pointer to the track, so it has to be dropped before the track
        // is removed. Otherwise the next case would run the stage with a dangling member.
        group ('D').midiMembers.clear();
        processor.selectedMidiTrack = -1;
        processor.midiTracks.removeLast();
    }
}

// Each instrument hears only its own track's notes.
TEST_F (MixStagesTest, InstrumentsPlayTheirOwnTracksNotesIntoTheMix)
{
    // Both tracks play, but only this one has a note, sounding for 60 of the block's 64 samples.
    // Events leaking between tracks would make the quiet instrument's buffer non-zero.
    auto& sounding = playingTrack ({ { 69, 1.0f, 0, 60 } }, 100);
    auto& quiet = playingTrack ({}, 100);

    for (auto* track : { &sounding, &quiet })
    {
        track->effectChain = oneSlotChain (TestPlugins::toneBundle());
        ASSERT_NE (track->effectChain.front().instance, nullptr);
        track->outputGain = 1.0f;
    }

    mainMix().clear();
    runMidiStage();

    EXPECT_GT (sounding.instrumentBuffer->getMagnitude (0, 0, blockSize), 0.01f);
    EXPECT_EQ (quiet.instrumentBuffer->getMagnitude (0, 0, blockSize), 0.0f);
    EXPECT_GT (mainMix().getMagnitude (0, 0, blockSize), 0.01f);
    EXPECT_DOUBLE_EQ (sounding.appliedGain, 1.0);
}

TEST_F (MixStagesTest, InstrumentGainGlidesFromTheLastAppliedGain)
{
    // The note is longer than the block, so the instrument sounds through the whole glide.
    auto& track = playingTrack ({ { 69, 1.0f, 0, 1000 } }, 2000);
    track.effectChain = oneSlotChain (TestPlugins::toneBundle());
    track.appliedGain = 0.0;
    track.outputGain = 1.0f;

    mainMix().clear();
    runMidiStage();

    // The instrument buffer holds the sound before the output gain, which makes it the reference.
    // With the gain going from 0 to 1 over 64 samples, sample 20 is scaled by 20 / 64 = 0.3125.
    const auto& instrument = *track.instrumentBuffer;
    for (const auto i : { 1, 20, 63 })
        EXPECT_NEAR (mainMix().getSample (0, i), instrument.getSample (0, i) * (float) i / blockSize, 1.0e-5f) << i;
}

//==============================================================================
TEST_F (MixStagesTest, GroupPanIsConstantPower)
{
    struct Case { float pan; float left; float right; };
    // The squares of the two gains add up to 1 at each position: in the centre 0.7071 squared is
    // 0.5 on either side. A plain linear pan would give 0.5 and 0.5 there.
    const Case cases[] = { { -1.0f, 1.0f, 0.0f }, { 0.0f, 0.70710677f, 0.70710677f }, { 1.0f, 0.0f, 1.0f } };
    group ('A').gain = 1.0f;
    // The last gain equals the target, so no glide mixes with the pan values being measured.
    group ('A').lastGain = 1.0;

    for (const auto& c : cases)
    {
        mainMix().clear();
        group ('A').pan = c.pan;
        fillBus (group ('A'), 1.0f);

        processor.mixGroupBuses (blockSize);

        EXPECT_NEAR (mainMix().getSample (0, 10), c.left, 1.0e-6f) << c.pan;
        EXPECT_NEAR (mainMix().getSample (1, 10), c.right, 1.0e-6f) << c.pan;
    }
}

TEST_F (MixStagesTest, GroupGainGlidesFromTheLastGain)
{
    mainMix().clear();
    // Panned hard left, the left channel has a pan gain of 1 and shows the group gain unchanged.
    group ('A').pan = -1.0f;
    group ('A').lastGain = 0.2;
    group ('A').gain = 1.0f;
    fillBus (group ('A'), 1.0f);

    processor.mixGroupBuses (blockSize);

    EXPECT_NEAR (mainMix().getSample (0, 0), 0.2f, 1.0e-6f);
    // Halfway through the 64 samples the gain is 0.2 + 0.8 * 32 / 64 = 0.6. The target is then
    // kept as lastGain, so the next block starts where this one ended.
    EXPECT_NEAR (mainMix().getSample (0, 32), 0.6f, 1.0e-5f);
    EXPECT_DOUBLE_EQ (group ('A').lastGain, 1.0);
}

// Without an input device the tracks still play through their buses.
TEST_F (MixStagesTest, BusesMixWithoutInputChannels)
{
    processor.context->numInputChannels = 0;
    mainMix().clear();
    fillBus (group ('E'), 1.0f);

    processor.mixGroupBuses (blockSize);

    EXPECT_GT (mainMix().getSample (0, 3), 0.5f);
    EXPECT_GT (mainMix().getSample (1, 3), 0.5f);
}

TEST_F (MixStagesTest, GroupSoloAndMuteDecideWhichBusesAreHeard)
{
    struct Case { bool soloA; bool signalA; bool muteA; bool soloB; bool heardA; bool heardB; };
    // A solo counts only while its bus has signal: in the third case A is soloed but empty, so B
    // is heard. In the fifth, A is soloed and muted, which silences A and still holds B back.
    const Case cases[] = {
        { false, true, false, false, true, true },
        { true, true, false, false, true, false },
        { true, false, false, false, false, true },
        { false, true, true, false, false, true },
        { true, true, true, false, false, false },
        { true, true, false, true, true, true },
    };

    for (const auto& c : cases)
    {
        mainMix().clear();
        // Hard left and hard right keep the buses apart, so the left channel tells about A and the
        // right one about B.
        group ('A').pan = -1.0f;
        group ('B').pan = 1.0f;
        fillBus (group ('A'), 1.0f);
        fillBus (group ('B'), 1.0f);
        group ('A').hasSignal = c.signalA;
        group ('A').solo = c.soloA;
        group ('A').mute = c.muteA;
        group ('B').solo = c.soloB;

        processor.mixGroupBuses (blockSize);

        EXPECT_EQ (mainMix().getSample (0, 5) > 0.5f, c.heardA) << &c - cases;
        EXPECT_EQ (mainMix().getSample (1, 5) > 0.5f, c.heardB) << &c - cases;
    }
}

TEST_F (MixStagesTest, BusAndMasterChainsAreLeftOutWhileBusy)
{
    group ('A').pluginChain = oneSlotChain (TestPlugins::gainBundle());
    processor.masterChain = oneSlotChain (TestPlugins::gainBundle());

    for (auto* chain : { &group ('A').pluginChain, &processor.masterChain })
    {
        ASSERT_NE (chain->front().instance, nullptr);
        TestPlugins::setGain (*chain->front().instance, 0.5f);
        // One throwaway block runs through each plugin after its gain is set, so the blocks
        // measured below are not the first to use the new gain.
        juce::AudioBuffer<float> settle (2, blockSize);
        juce::MidiBuffer none;
        chain->front().instance->processBlock (settle, none);
    }

    group ('A').pan = -1.0f;
    group ('A').gain = 1.0f;
    group ('A').lastGain = 1.0;

    for (const auto busy : { true, false })
    {
        group ('A').chainBusy = busy;
        processor.masterChainBusy = busy;
        mainMix().clear();
        fillBus (group ('A'), 1.0f);

        processor.mixGroupBuses (blockSize);
        processor.runMasterChain (blockSize);

        // Each chain halves the signal, so both together give 0.5 * 0.5 = 0.25. While busy, a
        // chain is skipped but its signal still passes through, which leaves the bus at 1.
        EXPECT_NEAR (mainMix().getSample (0, 10), busy ? 1.0f : 0.25f, 1.0e-5f) << busy;
    }
}

//==============================================================================
// Clicks of ones and accents of twos, so each sample tells which one sounds.
class MetronomeTest : public ::testing::Test
{
protected:
    MetronomeTest()
    {
        context.clickSample = std::make_unique<juce::AudioBuffer<float>> (2, 1000);
        context.accentClickSample = std::make_unique<juce::AudioBuffer<float>> (2, 1000);
        context.clickSample->clear();
        context.accentClickSample->clear();

        for (int ch = 0; ch < 2; ++ch)
        {
            juce::FloatVectorOperations::fill (context.clickSample->getWritePointer (ch), 1.0f, 1000);
            juce::FloatVectorOperations::fill (context.accentClickSample->getWritePointer (ch), 2.0f, 1000);
        }

        context.bpm = 120.0;
        // The tempo values must agree with each other: 2646000 / 120 = 22050 samples per beat,
        // which corresponds to 44100 samples per second.
        context.samplesPerMinute = 2646000.0f;
        context.samplesPerBeat = 22050;
        context.clickOn = true;
        context.clickLevel = 0.5f;
    }

    // The first sample that sounds, or -1, and its value.
    std::pair<int, float> runBlock (juce::int64 time, bool playing = true)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setTimeInSamples (time);
        position.setIsPlaying (playing);
        // The musical position stays at 0 while the sample time changes, so the beats expected by
        // these tests follow from the sample time.
        position.setPpqPosition (0.0);
        context.setHostPosition (position);

        output.clear();
        generator.process (output, context, 512);

        for (int i = 0; i < 512; ++i)
            if (output.getSample (1, i) != 0.0f)
                return { i, output.getSample (1, i) };

        return { -1, 0.0f };
    }

    KavrelContext context;
    ClickGenerator generator;
    juce::AudioBuffer<float> output { 2, 512 };
};

TEST_F (MetronomeTest, ClickStartsWhereTheBeatFalls)
{
    // The beat is at 22050, which is 162 samples into the block. The value is the click's 1 times
    // the level of 0.5.
    EXPECT_EQ (runBlock (21888), (std::pair<int, float> { 162, 0.5f }));
    EXPECT_EQ (runBlock (22400), (std::pair<int, float> { 0, 0.5f })) << "the click goes on";
    // The first block played 512 - 162 = 350 samples and the second 512, which makes 862. Of the
    // 1000 samples 138 remain, so index 137 is the last that sounds in the third block.
    EXPECT_EQ (generator.clickPosition, 862);
    EXPECT_EQ (runBlock (22912).first, 0);
    EXPECT_EQ (output.getSample (0, 137), 0.5f);
    EXPECT_EQ (output.getSample (0, 138), 0.0f);
}

TEST_F (MetronomeTest, LateClickStartsAtTheBlockStart)
{
    // The beat fell 350 samples before this block, and a generator that has not played it yet
    // starts the click late instead of dropping it.
    EXPECT_EQ (runBlock (22400), (std::pair<int, float> { 0, 0.5f }));
    EXPECT_EQ (runBlock (30000).first, 0) << "a click plays out away from any beat";
    // The remaining 488 samples ran out in the block before. This time still belongs to the same
    // beat, which does not start a second click.
    EXPECT_EQ (runBlock (30512).first, -1);
    EXPECT_FALSE (generator.clicking);
}

TEST_F (MetronomeTest, FirstBeatOfTheBarIsAccented)
{
    // 88200 is four beats of 22050, the start of a bar, so the accent sounds: 2 * 0.5 = 1.
    EXPECT_EQ (runBlock (88200 - 100), (std::pair<int, float> { 100, 1.0f }));
    // Only 412 of the accent's 1000 samples have played. Without a fresh generator the rest would
    // sound from index 0 of the next block.
    generator = {};
    EXPECT_EQ (runBlock (3 * 22050 - 100), (std::pair<int, float> { 100, 0.5f }));
}

TEST_F (MetronomeTest, LevelAloneSetsTheLoudness)
{
    context.clickLevel = 0.25f;
    // With the mix gain at zero the click would vanish if it were scaled by it.
    context.globalMixGain = 0.0f;
    EXPECT_EQ (runBlock (21888), (std::pair<int, float> { 162, 0.25f }));
}

TEST_F (MetronomeTest, SilentWhileStoppedOrOff)
{
    EXPECT_EQ (runBlock (21888, false).first, -1);
    context.clickOn = false;
    EXPECT_EQ (runBlock (21888).first, -1);
    context.clickOn = true;
    // A missing accent silences the plain click too: the beat at 22050 is not the first of a bar,
    // and still nothing sounds.
    context.accentClickSample.reset();
    EXPECT_EQ (runBlock (21888).first, -1);
}

//==============================================================================
TEST_F (MixStagesTest, EndOfBlockTellsTheHostPositionAndDropsMidiWithoutAnOutput)
{
    juce::AudioPlayHead::PositionInfo position;
    position.setTimeInSamples (12345);
    processor.context->setHostPosition (position);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 0);

    processor.finishBlockOutput (midi);
    processor.finishBlockOutput (midi);
    // Each call tells the observer once, even when the position has not changed. Events stay in
    // the buffer as long as the MIDI output is there.
    EXPECT_EQ (observer.hostPositionUpdates.load(), 2);
    EXPECT_FALSE (midi.isEmpty());

    processor.midiOutputLost = true;
    processor.finishBlockOutput (midi);
    EXPECT_TRUE (midi.isEmpty());

    // With the editor closed the observer is not told, so the count stays at 3.
    processor.editorOpen = false;
    processor.finishBlockOutput (midi);
    EXPECT_EQ (observer.hostPositionUpdates.load(), 3);
}

TEST_F (MixStagesTest, OutputMeterMeasuresTheOutput)
{
    buffer.clear();
    buffer.setSample (0, 3, 0.5f);
    // The thread is stopped before the free jobs are drained, so that it cannot put any back. With
    // no job to hand over, the level has to be measured within the call itself.
    processor.allocatorThread.stop();
    std::shared_ptr<MeasureBuffer> job;

    while (processor.context->rings->freeMeterJobs.tryPop (job))
        ;

    processor.meterOutput (buffer, blockSize);
    EXPECT_NEAR (processor.outputMeter.getMaxLevel (0), 0.5f, 1.0e-6f);
}

//==============================================================================
// The lines a dump queued, with the allocator thread stopped so that it does not write them.
class BufferDumpTest : public MixStagesTest
{
protected:
    BufferDumpTest()
    {
        processor.context->loggingOn = true;
        // The pool of free strings is filled first and the thread stopped afterwards. In the other
        // order the dump could find too few strings for its lines.
        pollUntil ([this] { return processor.context->rings->freeLogStrings.isFull(); });
        processor.allocatorThread.stop();
    }

    juce::StringArray queuedLines()
    {
        juce::StringArray lines;
        std::string* line = nullptr;

        while (processor.context->rings->pendingLogLines.tryPop (line))
        {
            lines.add (juce::String (*line));
            // Popping hands the string over to the caller. It is deleted here and not put back, so
            // each read leaves the pool smaller.
            delete line;
        }

        return lines;
    }
};

TEST_F (BufferDumpTest, PrintsChannelZeroOneLinePerSample)
{
    juce::AudioBuffer<float> dumped (2, 3);
    dumped.clear();
    dumped.setSample (0, 0, 0.5f);
    dumped.setSample (0, 1, -0.25f);
    dumped.setSample (1, 2, 1.0f);

    processor.printBuffer (&dumped, "probe");

    // The 1 at index 2 lies in channel 1 and is not printed, so that line reads 0. Three samples
    // give five lines with the header and the closing line.
    EXPECT_EQ (queuedLines(), (juce::StringArray { "Buffer to print: probe", "0: 0.5", "1: -0.25", "2: 0",
                                                   "Done printing buffer probe" }));

    processor.context->loggingOn = false;
    processor.printBuffer (&dumped, "probe");
    EXPECT_TRUE (queuedLines().isEmpty());
}

TEST_F (BufferDumpTest, DumpsOnceWhenAskedWhileWaitingForATrigger)
{
    auto& active = *processor.activeTrack;
    processor.context->debugBuffers = true;

    // The request stays pending while the track is not waiting for a trigger: nothing is printed
    // and the flag remains set.
    processor.dumpBuffersOnRequest (buffer);
    EXPECT_TRUE (queuedLines().isEmpty());
    EXPECT_TRUE (processor.context->debugBuffers.load());

    active.autoTrigger = true;
    processor.dumpBuffersOnRequest (buffer);

    const auto lines = queuedLines();
    const juce::StringArray headers { "Buffer to print: system buffer", "Buffer to print: context->inputBuffer",
                                      "Buffer to print: context->buffer" };
    juce::StringArray seen;

    for (const auto& line : lines)
        if (line.startsWith ("Buffer to print: "))
            seen.add (line);

    EXPECT_EQ (seen, headers);
    // Three buffers are printed, each with 64 samples, a header and a closing line: 3 * 66 = 198
    // lines. The flag is cleared by the dump, so a further call prints nothing.
    EXPECT_EQ (lines.size(), 3 * (blockSize + 2)) << "without a playback layer";
    EXPECT_FALSE (processor.context->debugBuffers.load());

    processor.dumpBuffersOnRequest (buffer);
    EXPECT_TRUE (queuedLines().isEmpty());
}

//==============================================================================
TEST_F (MixStagesTest, StagesTouchNoHeapOnTheAudioThread)
{
    auto& played = playingTrack ({ { 60, 1.0f, 10, 20 }, { 62, 1.0f, 50, 40 } }, 100);
    group ('A').midiMembers.push_back (&played);
    processor.selectedMidiTrack = 0;
    // The spare layers must be there before counting begins, because recording starts inside the
    // counted blocks.
    ASSERT_TRUE (pollUntil ([&] { return processor.context->rings->spareMidiLayers.isFull(); }));
    played.setRecordingArmed (true);
    processor.context->clickOn = true;

    juce::MidiBuffer incoming;
    incoming.addEvent (juce::MidiMessage::noteOn (1, 70, (juce::uint8) 100), 4);
    incoming.addEvent (juce::MidiMessage::noteOff (1, 70), 30);
    // The host's buffer as the first block that sends MIDI leaves it: with the engine's room.
    midi.ensureSize ((size_t) BoundedMidi::reservedBytes);

    // Counting starts here, so setup that may allocate has to stay above this line.
    const ScopedAllocationCounter counter;

    for (int block = 0; block < 6; ++block)
    {
        midi.clear();
        midi.addEvents (incoming, 0, -1, 0);

        // The six blocks cover plain playback, playback while recording from block 2, and
        // recording alone from block 4. Stopping playback does not stop the recording, as the last
        // check confirms.
        if (block == 2)
            played.StartRecordingBefore();

        if (block == 4)
            played.StopPlaybackBefore();

        processor.processMidiTracks (midi, blockSize);
        processor.mixGroupBuses (blockSize);
        processor.runMasterChain (blockSize);
        processor.addMetronome (buffer, blockSize);
        processor.meterOutput (buffer, blockSize);
        processor.finishBlockOutput (midi);
    }

    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.frees(), 0);
    EXPECT_TRUE (played.isRecording.load());
}

// The audio thread plays and records a MIDI track while the message thread reads, replaces and
// grows its note lists, taking each layer under the track's loop lock, and moves its current
// layer.
TEST_F (MixStagesTest, NoteEditsRaceNothingWhilePlayingAndRecording)
{
    auto& track = playingTrack ({ { 60, 1.0f, 10, 20 } }, 500);
    ASSERT_TRUE (pollUntil ([&] { return processor.context->rings->spareMidiLayers.isFull(); }));
    track.StartRecordingBefore();
    track.setRecordingArmed (true);

    std::atomic<bool> running { true };
    // The thread works on references to locals of this test, so it has to be joined before they go
    // out of scope.
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer events;
        events.ensureSize (4096);

        // The block limit ends the test. The thread clears running when it is done, which lets the
        // editing loop finish too.
        for (int i = 0; running.load() && i < 2000; ++i)
        {
            block.clear();
            events.clear();
            events.addEvent (juce::MidiMessage::noteOn (1, 40 + i % 20, (juce::uint8) 100), i % blockSize);
            // The note-off releases the pitch started 13 blocks earlier: at i = 13 it is 40 + 20 %
            // 20 = 40, the pitch of i = 0. Notes therefore stay open across many blocks while the
            // lists are being edited.
            events.addEvent (juce::MidiMessage::noteOff (1, 40 + (i + 7) % 20), (i * 3) % blockSize);
            processor.processBlock (block, events);
            processor.processMidiTracks (events, blockSize);
            processor.mixGroupBuses (blockSize);
            processor.finishBlockOutput (events);
        }

        running = false;
    });

    while (running.load())
    {
        std::vector<std::shared_ptr<MidiLayer>> layers;

        {
            // Only the list of shared pointers is copied under the lock. The copies keep the
            // layers alive during the edits that follow, so the lock need not be held for them.
            const juce::ScopedLock lock (track.loopLock);
            layers = *track.layers;
        }

        for (auto& layer : layers)
        {
            auto notes = layer->getNotesCopy();

            // Cutting long lists back keeps them from growing without limit during the run, and
            // makes the replacement shrink them as well as rewrite them.
            if (notes.size() > 100)
                notes.resize (10);

            layer->replaceNotes (std::move (notes));
            layer->reserveNotes (300);
        }

        track.parameterChanged ("undo", 1.0f);
        track.parameterChanged ("redo", 0.0f);
    }

    audio.join();
    EXPECT_TRUE (track.isRecording.load());
}
