/*
 * Checks that the audio thread's part of the engine makes no heap call. A scoped counter sees the
 * calls of its own thread, and the first test proves that for each kind of call before the others
 * rely on a count of zero. The fixture-based tests then stock the hand-over rings by hand and call
 * the hand-over functions directly, once with room in the rings and once with every hand-over
 * refused. The last tests drive a whole processor through processBlock and add up the counts over
 * all blocks of a test.
 */
#include "core/KavrelContext.h"
#include "engine/ManagedProcessorBench.h"
#include "engine/MeasureBuffer.h"
#include "helpers/AllocationCounter.h"
#include "helpers/PollUntil.h"
#include "core/GainModifier.h"
#include "tracks/Layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

// The audio-thread side of every hand-over neither allocates nor frees.
namespace RealTimeSafetyTest
{
    class AudioThreadSide : public ::testing::Test
    {
    protected:
        AudioThreadSide()
        {
            // The rings must exist before the constructor body goes on, since rings() dereferences
            // this pointer.
            context.rings = std::make_unique<AllocatorRings>();
            context.loggingOn = true;
            meter.resize (2, 4);

            // Reserving here gives the string its full capacity before any counting starts, so a
            // log line that fits can be written into it without growing it.
            auto* line = new std::string();
            line->reserve (KavrelContext::logLineCapacity);
            rings().freeLogStrings.tryPush (line);
            // One object of each kind goes in, which is enough for the single hand-over of each
            // kind in the first test.
            rings().freeMeterJobs.tryPush (std::make_shared<MeasureBuffer> (2, 64));
            rings().freeGainJobs.tryPush (std::make_shared<GainModifier>());
            rings().spareLayers.tryPush (std::make_shared<Layer> (2, 256));
            block.clear();
        }

        AllocatorRings& rings() { return *context.rings; }

        KavrelContext context;
        KavrelMeters::LevelMeterSource meter;
        juce::AudioBuffer<float> block { 2, 64 };
        // As long as the spare layer, 256 samples, so the gain job over samples 0 to 128 stays
        // inside it.
        std::shared_ptr<juce::AudioBuffer<float>> layerAudio = std::make_shared<juce::AudioBuffer<float>> (2, 256);
    };
}

using RealTimeSafetyTest::AudioThreadSide;

namespace RealTimeSafetyTest
{
    // Through volatile pointers, so the compiler cannot leave a pair of calls out.
    void* volatile sink = nullptr;

    // Each entry must both allocate and free on the thread that runs it, because the test expects
    // at least one of each.
    struct HeapCall
    {
        const char* name;
        std::function<void()> allocateAndFree;
    };

    const std::vector<HeapCall>& heapCalls()
    {
        // Built once, on the first call. That call is the head of the test's loop, so what the
        // vector and the functions allocate falls before any counter exists.
        static const std::vector<HeapCall> calls {
            { "new and delete", [] { auto* volatile p = new int (3); delete p; } },
            { "aligned new", [] { struct alignas (64) Wide { char bytes[64]; }; auto* volatile p = new Wide(); delete p; } },
            { "malloc", [] { sink = std::malloc (24); std::free (sink); } },
            { "calloc", [] { sink = std::calloc (4, 8); std::free (sink); } },
            { "realloc from null", [] { sink = std::realloc (nullptr, 40); std::free (sink); } },
#if ! defined(__SANITIZE_THREAD__)
            // ThreadSanitizer's runtime calls no allocation hook for these two.
            { "posix_memalign", [] { void* p = nullptr; if (posix_memalign (&p, 64, 128) == 0) sink = p; std::free (sink); } },
            { "aligned_alloc", [] { sink = std::aligned_alloc (64, 128); std::free (sink); } },
#endif
            { "a growing MIDI buffer", [] { juce::MidiBuffer midi; midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0); sink = &midi; } },
            { "a growing JUCE array", [] { juce::Array<int> numbers; numbers.add (1); sink = numbers.data(); } },
        };
        return calls;
    }
}

// Runs every call twice: on the counting thread, where it must show up, and on a second thread
// while this one counts, where it must not. Without the first half, a counter that saw nothing
// would let all the zero checks below pass.
TEST (AllocationCounter, SeesEveryKindOfHeapCallOnItsThreadOnly)
{
    for (const auto& call : RealTimeSafetyTest::heapCalls())
    {
        SCOPED_TRACE (call.name);
        {
            const ScopedAllocationCounter counter;
            call.allocateAndFree();
            // A lower bound, as one entry may call the heap more than once, for example a
            // container that grows.
            EXPECT_GE (counter.allocations(), 1);
            EXPECT_GE (counter.frees(), 1);
        }

        // The other thread is started first: starting it allocates on this one.
        std::atomic<int> stage { 0 };
        // The stages keep the foreign call inside the counter's lifetime: the thread spins at 0,
        // this thread sets 1 once its counter is alive, and 2 tells it that the call is over.
        // Spinning with yield keeps the wait itself off the heap.
        std::thread other ([&] {
            while (stage.load() == 0)
                std::this_thread::yield();
            call.allocateAndFree();
            stage = 2;
        });
        {
            const ScopedAllocationCounter counter;
            stage = 1;
            while (stage.load() != 2)
                std::this_thread::yield();
            EXPECT_EQ (counter.allocations(), 0) << "another thread's calls were counted";
            EXPECT_EQ (counter.frees(), 0) << "another thread's calls were counted";
        }
        // Joined before the thread object and the stage it refers to go out of scope; destroying a
        // joinable std::thread ends the program.
        other.join();
    }
}

// Results are kept in plain flags and checked after the counter's scope, so that the text of a
// failed expectation is not counted as a heap call of the engine.
TEST_F (AudioThreadSide, TakesAndHandsBackWithoutTouchingTheHeap)
{
    const juce::String line ("dump 0.25");
    // Declared outside the counted scope, so the layer taken from the ring is released only after
    // counting has ended.
    std::shared_ptr<Layer> layer;
    bool meterQueued = false, gainQueued = false, layerTaken = false;

    {
        const ScopedAllocationCounter counter;
        context.logMessage (line);
        meterQueued = queueMeterJob (rings(), meter, block, 64);
        gainQueued = queueGainJob (rings(), layerAudio, 0, 128, 1.0f, 0.0f, 3);
        layerTaken = rings().takeSpareLayer (layer);
        meter.measureBlock (block, 64);

        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.frees(), 0);
    }

    EXPECT_TRUE (meterQueued);
    EXPECT_TRUE (gainQueued);
    EXPECT_TRUE (layerTaken);
    EXPECT_EQ (rings().pendingLogLines.size(), 1u);
    EXPECT_EQ (rings().pendingMeterJobs.size(), 1u);
    EXPECT_EQ (rings().pendingGainJobs.size(), 1u);
}

// Covers the path where a function has to back out: the refusal must not drop the last reference
// to anything on this thread.
TEST_F (AudioThreadSide, RefusedHandOversLeaveNothingToFree)
{
    // Pushes until the ring is full. The object that is refused at the end is freed here, before
    // the counter starts.
    while (rings().pendingMeterJobs.tryPush (std::make_shared<MeasureBuffer>()))
        ;
    while (rings().pendingGainJobs.tryPush (std::make_shared<GainModifier>()))
        ;
    // The fixture has stocked a spare layer, yet with this flag set takeSpareLayer is expected to
    // refuse it.
    rings().renewSpares = true;
    std::shared_ptr<Layer> layer;

    const ScopedAllocationCounter counter;
    EXPECT_FALSE (queueMeterJob (rings(), meter, block, 64));
    EXPECT_FALSE (queueGainJob (rings(), layerAudio, 0, 128, 1.0f, 0.0f, 3));
    EXPECT_FALSE (rings().takeSpareLayer (layer));
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.frees(), 0);
}

//==============================================================================
// Every transport change carried out inside processBlock (the Before halves at their offsets,
// the arming setters writing back into the shared parameters, the After halves, a track change
// at the end of the block) leaves the heap alone on the audio thread.
namespace TransportAllocationTest
{
    class TransportAllocation : public ManagedProcessorBench
    {
    protected:
        TransportAllocation()
        {
            // The wait below lets the spare layers fill up before the first counted block, so that
            // the first take finds one ready.
            processor.context->globalMixGain = 1.0f;
            track().inputGain = 1.0f;
            track().outputGain = 1.0f;
            setParameter ("snap", (float) SnapMode::beat);
            pollUntil ([this] { return processor.context->rings->spareLayers.isFull(); });
        }

        // Looked up on each call, so after a track change it returns the newly active track.
        Track& track() { return *processor.activeTrack; }

        // Runs blocks of a quiet sine until `done` holds (or `limit` blocks), counting what the
        // audio thread allocates and frees inside processBlock.
        void runUntil (const std::function<bool()>& done, const char* what, int limit = 400)
        {
            // The condition is tested before each block and once more after the loop, so a change
            // made by the very last block still counts.
            for (int b = 0; b < limit && ! done(); ++b)
                runCountedBlock();

            EXPECT_TRUE (done()) << what << " never happened";
            // The totals run on through the whole test, so one allocation during "record start"
            // also fails every later check; the first failure names the stage it happened in.
            EXPECT_EQ (allocations, 0) << "allocations up to: " << what;
            EXPECT_EQ (frees, 0) << "frees up to: " << what;
        }

        void runCountedBlock()
        {
            // processBlock writes its output into the same buffer, so the input is filled in again
            // each time. Adding the clock keeps the sine continuous across blocks.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.25f * (float) std::sin (0.05 * (double) (clock + i)));

            midi.clear();
            {
                // Only processBlock lies in this scope; filling the buffer, setting parameters and
                // testing conditions may use the heap freely.
                const ScopedAllocationCounter counter;
                processor.processBlock (buffer, midi);
                allocations += counter.allocations();
                frees += counter.frees();
            }
            clock += blockSize;
        }

        // Checks nothing itself; what these blocks add to the totals is caught by the next check.
        void runBlocks (int count)
        {
            for (int b = 0; b < count; ++b)
                runCountedBlock();
        }

        long allocations = 0, frees = 0;
        juce::int64 clock = 0;
    };
}

using TransportAllocationTest::TransportAllocation;

TEST_F (TransportAllocation, TakesPlaybackUndoRedoMuteSoloAndLoopChangesLeaveTheHeapAlone)
{
    const int modes[] = { (int) RecordMode::overdub, (int) RecordMode::fixed,  (int) RecordMode::repeat,
                          (int) RecordMode::append,  (int) RecordMode::overwrite, (int) RecordMode::punch };

    // A first take, then one take in every record mode on top.
    for (auto mode : modes)
    {
        setParameter ("mode", (float) mode);
        setParameter ("record", 1.0f);
        runUntil ([this] { return track().isRecording.load(); }, "record start");
        // Long enough for an overdub pass to wrap at the loop end.
        runBlocks (mode == modes[0] ? 70 : 200);
        setParameter ("record", 0.0f);
        // Waits for the pending stop as well, so the next mode is not set while the previous take
        // is still ending.
        runUntil ([this] { return ! track().isRecording.load() && ! track().recordStopPending.load(); }, "record stop");
        runBlocks (2);
    }

    // Undo and redo need something to act on: a loop with a length and at least two layers.
    ASSERT_GT (*track().loopLength, 0);
    ASSERT_GE (track().layers->size(), 2u);

    toggle ("undo");
    runBlocks (2);
    toggle ("redo");
    runBlocks (2);
    EXPECT_EQ (allocations, 0) << "undo and redo";

    setParameter ("mute", 1.0f);
    runUntil ([this] { return track().isMuted.load(); }, "mute");
    setParameter ("mute", 0.0f);
    runUntil ([this] { return ! track().isMuted.load(); }, "unmute");
    setParameter ("solo", 1.0f);
    runUntil ([this] { return track().isSoloed.load(); }, "solo");
    setParameter ("solo", 0.0f);
    runUntil ([this] { return ! track().isSoloed.load(); }, "solo off");

    setParameter ("stop", 1.0f);
    // The fade-out has to be over too, so that Play starts from a finished stop.
    runUntil ([this] { return ! track().isPlaying.load() && ! track().playbackFadeOutPending.load(); }, "stop");
    setParameter ("play", 1.0f);
    runUntil ([this] { return track().isPlaying.load(); }, "play");

    toggle ("nextLoop");
    // With fewer than two loops there is nothing to change to, and the condition holds at once.
    runUntil ([this] { return track().currentLoop->index == 1 || track().loops.size() < 2; }, "loop change", 200);
}

TEST_F (TransportAllocation, GlobalCommandsAndATrackChangeAtTheEndOfABlockLeaveTheHeapAlone)
{
    // A second track, so that nextTrack has somewhere to go.
    addAudioTracks (1);
    setParameter ("record", 1.0f);
    runUntil ([this] { return track().isRecording.load(); }, "record start");
    runBlocks (70);
    setParameter ("record", 0.0f);
    runUntil ([this] { return *track().loopLength > 0; }, "first take");

    // Muting and pausing are sent twice in a row, so the second command acts on the state the
    // first one left; stopAll is followed by startAll for the same reason.
    for (const auto* command : { "muteAll", "muteAll", "pauseAll", "pauseAll", "stopAll", "startAll" })
    {
        toggle (command);
        runBlocks (140);
        EXPECT_EQ (allocations, 0) << command;
        EXPECT_EQ (frees, 0) << command;
    }

    // Kept to recognise the first track again: with the one added above, the second step must wrap
    // round to it.
    auto* before = processor.activeTrack;
    toggle ("nextTrack");
    runUntil ([this, before] { return processor.activeTrack != before; }, "track change");
    toggle ("nextTrack");
    runUntil ([this, before] { return processor.activeTrack == before; }, "track change back");
}
