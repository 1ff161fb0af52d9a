#include "engine/ManagedProcessorBench.h"

#include <atomic>
#include <thread>

namespace TrackManagementRaceTest
{
    using ConcurrentTrackManagement = ManagedProcessorBench;

    // Runs blocks on a thread of its own, as the audio device does.
    class AudioThread
    {
    public:
        AudioThread (KavrelAudioProcessor& processorToRun, int samplesPerBlock)
            : processor (processorToRun),
              blockSize (samplesPerBlock),
              thread ([this] { run(); })
        {
        }

        ~AudioThread()
        {
            running = false;
            thread.join();
        }

        // Returns once two more blocks have ended, so that the requests made so far were seen.
        void waitForTwoBlocks() const
        {
            const auto seen = blocks.load();

            while (blocks.load() < seen + 2)
                std::this_thread::yield();
        }

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            while (running.load())
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                ++blocks;
            }
        }

        KavrelAudioProcessor& processor;
        const int blockSize;
        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        std::thread thread;
    };
}

using TrackManagementRaceTest::ConcurrentTrackManagement;

// Meant for the ThreadSanitizer build: it reports any unsynchronised access on the way.
TEST_F (ConcurrentTrackManagement, TracksAndGroupsChangeWhileBlocksRun)
{
    {
        TrackManagementRaceTest::AudioThread audio (processor, blockSize);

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
