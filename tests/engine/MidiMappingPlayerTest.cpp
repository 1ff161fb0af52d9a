/*
 * Feeds MIDI messages through the processor and checks what mapped notes and controllers do to its
 * parameters, tracks, groups and window. A test inserts mappings, sends a block of messages at
 * chosen sample offsets through processBlock, often runs a further block, then reads the state.
 * Matching happens in the block itself, while work that would allocate waits for the message
 * thread, which takes it over through pressHandedOverButtons or the processor's timer. Map mode
 * and a capture in progress both keep a matching message from playing. The fixture's buffer and
 * midi are shared by its helpers, so one thread at a time may use them.
 */
#include "engine/ManagedProcessorBench.h"
#include "engine/MidiLearnController.h"
#include "helpers/AllocationCounter.h"
#include "helpers/HostEar.h"

#include <atomic>
#include <thread>
#include <vector>

namespace MidiMappingPlayerTest
{
    constexpr std::uint16_t recordAction = 0, nextTrackAction = 8, inputLevelAction = 33;

    // Channels count from 1, as in juce::MidiMessage, so a mapping and the message meant to hit it
    // take the same number. The casts are needed because braces refuse to narrow an int to a byte.
    MidiMapping mappingOf (int channel, std::uint8_t type, int number, std::uint16_t action)
    {
        return { (std::uint8_t) channel, type, (std::uint8_t) number, action, 0 };
    }

    class MidiMappingPlay : public ManagedProcessorBench
    {
    protected:
        // Empties both buffers first, so the block holds just the messages given here and nothing
        // left from the block before. Offsets are sample positions and must lie inside the block.
        void runMidi (std::initializer_list<std::pair<juce::MidiMessage, int>> messages)
        {
            buffer.clear();
            midi.clear();

            for (const auto& [message, offset] : messages)
                midi.addEvent (message, offset);

            processor.processBlock (buffer, midi);
        }

        // Gives the value in the parameter's own range, whereas getValue() gives it scaled to
        // 0..1: input level at full reads 12 here and 1 there.
        float parameterValue (const char* parameterID) { return processor.parameters.getRawParameterValue (parameterID)->load(); }
    };
}

using namespace MidiMappingPlayerTest;

TEST_F (MidiMappingPlay, AControllerMappedToRecordStartsAndStopsATakeOncePerPress)
{
    // Without sync a take need not wait for a bar, so the one further block after each press is
    // enough to see it start or stop.
    processor.activeTrack->snapMode = (int) SnapMode::noSync;
    processor.insertMidiMapping (mappingOf (1, MidiMappingPlayer::controllerType, 64, recordAction));

    runMidi ({ { juce::MidiMessage::controllerEvent (1, 64, 127), 17 } });
    runBlock();
    EXPECT_EQ (parameterValue ("record"), 1.0f);
    EXPECT_TRUE (processor.activeTrack->isRecording.load());

    // Held pedal messages and its release press nothing.
    runMidi ({ { juce::MidiMessage::controllerEvent (1, 64, 100), 3 }, { juce::MidiMessage::controllerEvent (1, 64, 0), 9 } });
    // The controller is still down from 127, so 100 is no new press, and 0 is its release. Had
    // either counted, record would have flipped back to 0.
    EXPECT_EQ (parameterValue ("record"), 1.0f);

    // The 0 before this released the controller, so this 127 is a fresh press and toggles record
    // from 1 to 0.
    runMidi ({ { juce::MidiMessage::controllerEvent (1, 64, 127), 30 } });
    runBlock();
    EXPECT_EQ (parameterValue ("record"), 0.0f);
    EXPECT_FALSE (processor.activeTrack->isRecording.load());
}

TEST_F (MidiMappingPlay, ANoteMappedToNextTrackSelectsTheNextTrackOncePerPress)
{
    addAudioTracks (2);
    runBlock();
    auto* first = processor.activeTrack;
    processor.insertMidiMapping (mappingOf (10, MidiMappingPlayer::noteType, 36, nextTrackAction));

    runMidi ({ { juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), 5 } });
    runBlock();
    auto* second = processor.activeTrack;
    EXPECT_NE (second, first);

    // A note-off ends the press without acting; if it counted as one, the selection would move on
    // from the second track.
    runMidi ({ { juce::MidiMessage::noteOff (10, 36), 5 } });
    runBlock();
    EXPECT_EQ (processor.activeTrack, second);

    // Another channel is another key.
    runMidi ({ { juce::MidiMessage::noteOn (9, 36, (juce::uint8) 100), 5 } });
    runBlock();
    EXPECT_EQ (processor.activeTrack, second);
}

TEST_F (MidiMappingPlay, AControllerMappedToInputLevelSetsItAcrossTheParameterRange)
{
    processor.insertMidiMapping (mappingOf (16, MidiMappingPlayer::controllerType, 7, inputLevelAction));
    auto* parameter = processor.parameters.getParameter ("inputLevel");

    // The controller value maps linearly onto the scaled range: 0 gives 0, 64 gives about 0.504
    // and 127 gives exactly 1.
    for (const auto value : { 0, 64, 127 })
    {
        runMidi ({ { juce::MidiMessage::controllerEvent (16, 7, value), 0 } });
        EXPECT_FLOAT_EQ (parameter->getValue(), (float) value / 127.0f) << value;
    }

    // The loop ended on 127, so the parameter stands at the top of its range.
    EXPECT_FLOAT_EQ (parameterValue ("inputLevel"), 12.0f);
}

TEST_F (MidiMappingPlay, ClearedMappingsAndMapModePlayNothing)
{
    processor.insertMidiMapping (mappingOf (1, MidiMappingPlayer::controllerType, 7, inputLevelAction));
    // The mapping is in the table and matches, so map mode alone must keep it quiet. Value 0 would
    // pull the level to 0, which is why any other level shows that nothing played.
    processor.midiMapMode = true;
    runMidi ({ { juce::MidiMessage::controllerEvent (1, 7, 0), 0 } });
    EXPECT_NE (processor.parameters.getParameter ("inputLevel")->getValue(), 0.0f);

    // Map mode goes off before the second try, so that the cleared table is the one thing left to
    // stop the message.
    processor.midiMapMode = false;
    processor.clearMidiMappings();
    runMidi ({ { juce::MidiMessage::controllerEvent (1, 7, 0), 0 } });
    EXPECT_NE (processor.parameters.getParameter ("inputLevel")->getValue(), 0.0f);
}

TEST_F (MidiMappingPlay, RandomUnmappedMessagesChangeNoParameter)
{
    processor.insertMidiMapping (mappingOf (1, MidiMappingPlayer::controllerType, 64, recordAction));
    juce::Array<float> before;

    for (auto* parameter : processor.getParameters())
        before.add (parameter->getValue());

    // A fixed seed gives the same messages on each run, so a failure can be repeated.
    juce::Random random (26);

    for (int block = 0; block < 100; ++block)
    {
        buffer.clear();
        midi.clear();

        for (int i = 0; i < 10; ++i)
        {
            // The status byte runs from 0x80 to 0xef, which covers the channel messages on all 16
            // channels and leaves out system messages. Data bytes stay within 0..127.
            juce::uint8 bytes[3] = { (juce::uint8) (0x80 + random.nextInt (0x70)), (juce::uint8) random.nextInt (128),
                                     (juce::uint8) random.nextInt (128) };
            // Controller 64 on channel 1 is the mapped key.
            if ((bytes[0] & 0xf0) == 0xb0 && (bytes[0] & 0x0f) == 0 && bytes[1] == 64)
                bytes[1] = 65;

            // Program change and channel pressure are two bytes long; addEvent works out the
            // length from the status byte, so 3 is just an upper limit.
            midi.addEvent (bytes, 3, random.nextInt (blockSize));
        }

        processor.processBlock (buffer, midi);
    }

    const auto parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_EQ (parameters[i]->getValue(), before[i]) << parameters[i]->getName (64);
}

TEST_F (MidiMappingPlay, MatchingAndActingAllocateNothing)
{
    processor.insertMidiMapping (mappingOf (1, MidiMappingPlayer::controllerType, 7, inputLevelAction));
    processor.insertMidiMapping (mappingOf (1, MidiMappingPlayer::controllerType, 64, recordAction));
    processor.insertMidiMapping (mappingOf (2, MidiMappingPlayer::noteType, 60, 42));
    midi.ensureSize (1024);
    buffer.clear();
    midi.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), 1);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 2);
    midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90), 3);
    // No mapping has this key, so the search that finds nothing is counted as well.
    midi.addEvent (juce::MidiMessage::noteOn (3, 61, (juce::uint8) 90), 4);
    const auto tempo = processor.context->bpm.load();

    // Counting starts after the mappings and events are in place, since setting them up may
    // allocate.
    const ScopedAllocationCounter counter;
    // handleBlock is called directly here instead of through processBlock, so the table holding
    // the new mappings has to be taken first.
    processor.midiMappingPlayer.takePublishedTable();
    processor.midiMappingPlayer.handleBlock (processor, midi);
    EXPECT_EQ (counter.allocations(), 0);
    // These two checks show that the mappings really acted, so the zero above does not come from
    // doing nothing. The note's action raised the tempo by 10.
    EXPECT_EQ (parameterValue ("record"), 1.0f);
    EXPECT_DOUBLE_EQ (processor.context->bpm.load(), tempo + 10.0);
}

TEST_F (MidiMappingPlay, TheFirstMessageWhileWaitingCompletesThePendingKeyAndIsNotPlayed)
{
    processor.insertMidiMapping (mappingOf (3, MidiMappingPlayer::controllerType, 7, inputLevelAction));
    const auto level = processor.parameters.getParameter ("inputLevel")->getValue();
    processor.pendingMapping.action = recordAction;
    processor.waitingForMidi = 1;

    // The pitch wheel is neither a note nor a controller and is passed over. Controller 7 on
    // channel 3 completes the key, and the note behind it must not overwrite that. The same
    // controller is already mapped to input level, where its 0 would show if it were played.
    runMidi ({ { juce::MidiMessage::pitchWheel (3, 100), 0 }, { juce::MidiMessage::controllerEvent (3, 7, 0), 4 },
               { juce::MidiMessage::noteOn (4, 50, (juce::uint8) 1), 8 } });

    ASSERT_NE (processor.pendingMessageCount.load(), 0);
    EXPECT_EQ (processor.pendingMapping.channel, 3);
    EXPECT_EQ (processor.pendingMapping.type, MidiMappingPlayer::controllerType);
    EXPECT_EQ (processor.pendingMapping.number, 7);
    EXPECT_EQ (processor.parameters.getParameter ("inputLevel")->getValue(), level);

    // Setting the count back to 0 lets the next block capture again; waitingForMidi is not set
    // anew. A note-on of velocity 1 is enough to be taken.
    processor.pendingMessageCount = 0;
    runMidi ({ { juce::MidiMessage::noteOn (4, 50, (juce::uint8) 1), 8 } });
    EXPECT_EQ (processor.pendingMapping.channel, 4);
    EXPECT_NE (processor.pendingMapping.type, MidiMappingPlayer::controllerType);
    EXPECT_EQ (processor.pendingMapping.number, 50);
}

// Run under ThreadSanitizer: commits and captures race the audio thread's reading.
TEST_F (MidiMappingPlay, CommitsRaceTheAudioThreadSafely)
{
    struct NoWindow : public MidiLearnController::Delegate
    {
        void onMidiLearnRepaintNeeded() override {}
        juce::MouseListener* getMouseListenerForOverlays() override { return nullptr; }
    } noWindow;

    MidiLearnController learn (processor, processor.parameters, noWindow);
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        // The audio thread has buffers of its own, because the fixture's belong to the test's
        // thread.
        juce::AudioBuffer<float> audioBuffer (2, blockSize);
        juce::MidiBuffer messages;

        while (! done.load())
        {
            audioBuffer.clear();
            messages.clear();
            messages.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 3);
            messages.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 9), 11);
            processor.processBlock (audioBuffer, messages);
        }
    });

    // Menu items for learning are numbered from 1000 up by action, so input level is item 1033.
    constexpr int learnInputLevelItem = 1000 + inputLevelAction;

    for (int round = 0; round < 2000; ++round)
    {
        // Learning for a menu item, the window's commit, and now and then a table the audio
        // thread plays from outside map mode.
        learn.handleMenuResult (learnInputLevelItem);
        learn.commitCapturedMapping();
        // Channel and number move together through 128 different keys: round 130 gives channel 3,
        // number 2, the same key as round 2. Both new and repeated keys are thus inserted while
        // the audio thread reads.
        processor.insertMidiMapping (mappingOf (1 + round % 16, MidiMappingPlayer::controllerType, round % 128, inputLevelAction));

        if (round % 100 == 0)
        {
            learn.toggle();
            processor.clearMidiMappings();
        }
    }

    // The thread must be joined before the flag and processor it refers to go away, and destroying
    // a joinable std::thread would end the program.
    done = true;
    audio.join();
    SUCCEED();
}

// Making a track allocates it, and a group's member list grows: the audio thread hands these
// presses to the message thread, which presses the buttons as a click would.
TEST_F (MidiMappingPlay, PressesThatMakeTracksOrGroupMembersAreMadeOnTheMessageThread)
{
    constexpr std::uint16_t newTrackAction = 10, addToGroupAction = 21;
    processor.insertMidiMapping (mappingOf (1, MidiMappingPlayer::noteType, 36, newTrackAction));
    processor.insertMidiMapping (mappingOf (1, MidiMappingPlayer::noteType, 40, addToGroupAction));
    midi.ensureSize (1024);
    buffer.clear();
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 20);

    {
        // The scope ends before the handed-over presses are made, as those do allocate. Frees are
        // counted too, since releasing memory is no more welcome on the audio thread.
        const ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.frees(), 0);
    }

    // Both presses are still waiting: the block has made neither the track nor the group member.
    EXPECT_EQ (processor.tracks.size(), 1);
    EXPECT_TRUE (group ('A').members.empty());

    // The test's own thread stands in for the message thread and makes the presses directly,
    // without waiting for a timer.
    processor.midiMappingPlayer.pressHandedOverButtons();
    runBlock();
    EXPECT_EQ (processor.tracks.size(), 2);
    EXPECT_EQ (group ('A').members.size(), 1u);
}

// "Toggle Layout" is the window's: the audio thread tells the window through the observer, once
// per press and without allocating, and not at all while no window is open.
TEST_F (MidiMappingPlay, AMappedToggleLayoutReachesTheWindowOnlyThroughTheObserver)
{
    processor.insertMidiMapping (mappingOf (1, MidiMappingPlayer::controllerType, 20, toggleLayoutAction));
    // runMidi adds its events inside the counted scope. Clearing a MidiBuffer keeps its storage,
    // so the room reserved here spares those additions an allocation.
    midi.ensureSize (1024);

    {
        const ScopedAllocationCounter counter;
        // Two presses with a release between them fit in one block, the second on its last sample,
        // so two toggles are expected.
        runMidi ({ { juce::MidiMessage::controllerEvent (1, 20, 127), 0 }, { juce::MidiMessage::controllerEvent (1, 20, 0), 20 },
                   { juce::MidiMessage::controllerEvent (1, 20, 127), blockSize - 1 } });
        EXPECT_EQ (counter.allocations(), 0);
    }

    EXPECT_EQ (observer.layoutToggles.load(), 2);

    processor.editorOpen = false;
    // The controller was left down by the block before, so the 0 comes first to make the 127 a
    // real press. Otherwise the count could stay at 2 merely because nothing was pressed.
    runMidi ({ { juce::MidiMessage::controllerEvent (1, 20, 0), 0 }, { juce::MidiMessage::controllerEvent (1, 20, 127), 1 } });
    // Also makes any press that was put off for the message thread, so a late toggle would show in
    // the count.
    processor.midiMappingPlayer.pressHandedOverButtons();
    EXPECT_EQ (observer.layoutToggles.load(), 2);
}

namespace MidiMappingPlayerTest
{
    // Runs the message loop, as an idle app does, until `done` or a limit a busy machine stays
    // well within.
    template <typename Condition>
    bool runMessagesUntil (Condition done)
    {
        // 2000 rounds of 5 ms put the limit at about ten seconds, plus the time the condition
        // itself takes.
        for (int round = 0; round < 2000 && ! done(); ++round)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        // The condition is asked once more after the loop, so it must stay true once it has been
        // true, and any work it does is done again.
        return done();
    }
}

// Nothing but the processor's own message-thread timer hands these on: a value the audio thread
// wrote back reaches the host, and a handed-over press is pressed.
TEST_F (MidiMappingPlay, TheProcessorsOwnTimerHandsOnWhatTheAudioThreadLeftForTheMessageThread)
{
    constexpr std::uint16_t newTrackAction = 10;
    processor.activeTrack->snapMode = (int) SnapMode::noSync;
    processor.insertMidiMapping (mappingOf (1, MidiMappingPlayer::controllerType, 64, recordAction));
    processor.insertMidiMapping (mappingOf (1, MidiMappingPlayer::noteType, 36, newTrackAction));
    HostEar host (processor.parameters.getParameter ("record")->getParameterIndex());
    processor.addListener (&host);
    midi.ensureSize (1024);

    // Running the blocks on another thread makes record change away from the message thread. The
    // join right after it hands the fixture's buffers back before they are used again.
    std::thread audio ([&] {
        runMidi ({ { juce::MidiMessage::controllerEvent (1, 64, 127), 3 }, { juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 9 } });
        runBlock();
    });
    audio.join();
    EXPECT_EQ (processor.parameters.getParameter ("record")->getValue(), 1.0f);
    // The parameter has its new value, yet the host has heard nothing, because the message loop
    // has not run since.
    EXPECT_TRUE (host.heard.empty());
    EXPECT_EQ (processor.tracks.size(), 1);

    EXPECT_TRUE (runMessagesUntil ([&] { return ! host.heard.empty(); }));
    // The condition runs a block on each call, so that a track made by the timer's press can take
    // its place in the processor.
    EXPECT_TRUE (runMessagesUntil ([&] {
        runBlock();
        return processor.tracks.size() == 2;
    }));
    // The listener is a local object, so it is removed before the ASSERT below, which could leave
    // the test early.
    processor.removeListener (&host);

    ASSERT_FALSE (host.heard.empty());
    EXPECT_EQ (host.heard.front().value, 1.0f);
    EXPECT_TRUE (host.heard.front().onMessageThread);
    EXPECT_EQ (parameterValue ("record"), 1.0f);
}
