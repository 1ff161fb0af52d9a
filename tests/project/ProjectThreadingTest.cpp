#include "ProjectTestSupport.h"
#include "helpers/AudioThread.h"

#include <atomic>
#include <thread>

class ProjectThreading : public ProjectTesting::ProjectBench
{
};

// The open runs while blocks keep coming and the old session plays: the reset and the loader
// work while the callback stays off the tracks, and the loaded project then plays.
TEST_F (ProjectThreading, AProjectOpensWhileTheAudioRuns)
{
    addLayer (*track (0).loops[0], 800, noise (1));
    processor.addTrack (false);
    addLayer (*track (1).loops[0], 600, noise (2));
    addLayer (*track (1).loops[0], 600, noise (3));
    const auto archive = folder ("Songs").getChildFile ("Live.kvl");
    ASSERT_EQ (saveAs (archive), ProjectManager::SaveOutcome::written);

    AudioThread audio (processor, blockSize, 0.1f);
    track (0).StartPlaybackBefore();
    audio.waitForBlocks (20);

    for (int round = 0; round < 5; ++round)
    {
        openThroughCommand (archive);
        audio.waitForTwoBlocks();

        ASSERT_TRUE (problems.empty());
        ASSERT_EQ (processor.tracks.size(), 2);
        EXPECT_EQ (track (1).loops[0]->layers->size(), 2u);
        track (0).StartPlaybackBefore();
        audio.waitForBlocks (10);
        EXPECT_TRUE (track (0).isPlaying.load());
    }
}

// A MIDI track is not part of the refusal: a save reads its notes while the audio thread adds
// more, and writes a list the layer really held.
TEST_F (ProjectThreading, ASaveReadsNotesThatAreBeingRecorded)
{
    processor.processNewMidiTrack();
    auto& loop = *processor.midiTracks[0]->loops[0];
    loop.length = 100000;
    loop.AddLayer (true, processor.context);
    auto layer = (*loop.layers)[0];
    std::atomic<bool> recording { true };

    std::thread recorder ([&] {
        for (int i = 0; recording.load() && i < MidiLayer::reservedNotes; ++i)
        {
            layer->addNote ({ 60 + i % 12, 0.5f, i * 10, 5 });
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    const auto archive = folder ("Songs").getChildFile ("Notes.kvl");

    for (int save = 0; save < 5; ++save)
    {
        ASSERT_EQ (saveAs (archive), ProjectManager::SaveOutcome::written);
        const auto notes = manager.projectTree->getChildWithName ("midiTracks").getChild (0).getChild (0).getChild (0);

        for (int i = 0; i < notes.getNumChildren(); ++i)
            ASSERT_EQ ((int) notes.getChild (i)["start"], i * 10) << "notes in the order they were added";
    }

    recording = false;
    recorder.join();
}
