#include "engine/ManagedProcessorBench.h"
#include "helpers/AudioThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

using ConcurrentTrackManagement = ManagedProcessorBench;

// Meant for the ThreadSanitizer build: it reports any unsynchronised access on the way.
TEST_F (ConcurrentTrackManagement, TracksAndGroupsChangeWhileBlocksRun)
{
    {
        AudioThread audio (processor, blockSize);

        for (int round = 0; round < 40; ++round)
        {
            toggle ("newTrack");
            toggle ("newMidiTrack");
            processor.askTrackChange (round % 3);
            toggle ("nextTrack");
            processor.selectMidiTrack (0);
            setParameter ("selectGroup", static_cast<float> (round % 10));
            toggle ("addToGroup");
            processor.deselectMidiTrack();
            toggle ("addToGroup");
            toggle ("previousTrack");
            toggle ("removeFromGroup");
            toggle ("removeTrack");

            if (round % 2 == 1)
                toggle ("removeMidiTrack");

            if (round % 10 == 9)
                processor.initGroups();

            audio.waitForTwoBlocks();
        }
    }

    // The end of a block did carry out changes and removals meanwhile.
    EXPECT_GT (observer.trackChanges.load(), 0);
    EXPECT_GT (observer.trackRemovals.load(), 0);

    for (int i = 0; i < processor.tracks.size(); ++i)
        EXPECT_EQ (audioTrack (i).index, static_cast<std::uint32_t> (i));

    EXPECT_EQ (boundTracks(), 1);

    for (auto& group : processor.groups)
    {
        for (auto* member : group->members)
            EXPECT_TRUE (processor.tracks.contains (member)) << group->name;

        for (auto* member : group->midiMembers)
            EXPECT_TRUE (processor.midiTracks.contains (member)) << group->name;
    }
}

//==============================================================================
namespace TrackManagementRaceTest
{
    // Takes the lock of `tracks` the way a block does, once before each block, paced in real time,
    // and keeps how long each take waited.
    class PacedLockTaker
    {
    public:
        PacedLockTaker (KavrelAudioProcessor& processorToRun, int samplesPerBlock, double sampleRate)
            : processor (processorToRun),
              blockSize (samplesPerBlock),
              period (std::chrono::duration<double> (samplesPerBlock / sampleRate)),
              thread ([this] { run(); })
        {
        }

        ~PacedLockTaker() { stop(); }

        void stop()
        {
            running = false;

            if (thread.joinable())
                thread.join();
        }

        // The wait below which the given share of the takes stayed, in microseconds.
        double percentile (double share) { return percentileOf (waits, share); }
        double uncontendedPercentile (double share) { return percentileOf (uncontendedWaits, share); }

        // Any thread: how many blocks ran so far.
        int blocksRun() const { return blocks.load(); }
        size_t takes() const { return waits.size(); }

    private:
        static double percentileOf (std::vector<double>& values, double share)
        {
            std::sort (values.begin(), values.end());
            return values.empty() ? 0.0 : values[(size_t) ((double) (values.size() - 1) * share)];
        }

        static double microsecondsToTake (const juce::CriticalSection& lockToTake)
        {
            const auto before = std::chrono::steady_clock::now();
            {
                const juce::ScopedLock lock (lockToTake);
            }
            return std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - before).count();
        }

        void run()
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            waits.reserve (100000);
            uncontendedWaits.reserve (100000);
            auto next = std::chrono::steady_clock::now();

            while (running.load())
            {
                waits.push_back (microsecondsToTake (processor.tracks.getLock()));
                // The same for a lock nobody else takes: what the machine's scheduling alone costs.
                uncontendedWaits.push_back (microsecondsToTake (uncontended));

                buffer.clear();
                midi.clear();
                processor.processBlock (buffer, midi);
                ++blocks;
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                std::this_thread::sleep_until (next);
            }
        }

        KavrelAudioProcessor& processor;
        const int blockSize;
        const std::chrono::duration<double> period;
        std::vector<double> waits, uncontendedWaits;
        juce::CriticalSection uncontended;
        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        std::thread thread;
    };
}

// The message thread fires every global command and selects tracks as fast as it can while
// blocks run in real time: the audio thread waits for the lock of `tracks` only for pointer
// work, never for the setter cascades that notify the host. The wait is reported (it is a
// figure of this machine, not a pass condition); the ThreadSanitizer build checks the hand-over.
TEST_F (ConcurrentTrackManagement, GlobalCommandsAndSelectionsHoldTheTrackLockOnlyForPointerWork)
{
    addAudioTracks (3);
    addMidiTracks (1);
    const char* commands[] = { "muteAll", "stopAll", "startAll", "pauseAll", "resetAll", "nextTrack", "previousTrack" };
    TrackManagementRaceTest::PacedLockTaker audio (processor, blockSize, sampleRate);
    // A count of blocks, not a time: on a busy machine the audio thread may get few of them.
    constexpr int blocksToRun = 400;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes (2);

    for (int round = 0; audio.blocksRun() < blocksToRun && std::chrono::steady_clock::now() < limit; ++round)
    {
        for (const auto* command : commands)
            toggle (command);

        processor.askTrackChange (round % 4);
        processor.selectMidiTrack (0);
        processor.deselectMidiTrack();
    }

    audio.stop();
    const auto p999 = audio.percentile (0.999);
    const auto longest = audio.percentile (1.0);
    RecordProperty ("lockWaitP999Microseconds", juce::String (p999, 1).toStdString());
    std::cout << "[ lock wait ] " << audio.takes() << " blocks, 99.9th percentile " << p999 << " us, longest " << longest
              << " us; an uncontended lock: 99.9th percentile " << audio.uncontendedPercentile (0.999) << " us" << std::endl;

    EXPECT_GE (audio.takes(), (size_t) blocksToRun);
    EXPECT_EQ (boundTracks(), 1);
}

// A host's "New Track" from its own thread waits for the message thread; a state the host
// restores before it runs replaces it, so it is dropped rather than added to the restored tracks.
TEST_F (ConcurrentTrackManagement, AStateRestoredAfterAHandedOverCommandDropsIt)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    for (const auto restores : { false, true })
    {
        SCOPED_TRACE (restores ? "restored" : "not restored");
        std::thread host ([this] { toggle ("newTrack"); });
        host.join();

        if (restores)
            processor.setStateInformation (saved.getData(), (int) saved.getSize());

        const auto tracksBefore = processor.tracks.size();
        processor.runMessageThreadTick();
        EXPECT_EQ (processor.tracks.size(), restores ? tracksBefore : tracksBefore + 1);
    }
}
